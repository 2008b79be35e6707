// Runs the assistant benchmark with the interface's own modules and packages (see agent.sh).
import { APP_DEFINE } from './appDefine.mjs';

export default {
  define: APP_DEFINE,
  test: {
    environment: 'node',
    globals: true,
    include: ['bench/agent.run.ts'],
    testTimeout: 600_000,
    reporters: ['dot'],
  },
};
