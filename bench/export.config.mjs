// Runs the export benchmark with the interface's own modules and packages (see ui-core.sh).
import { APP_DEFINE } from './appDefine.mjs';

export default {
  define: APP_DEFINE,
  test: {
    environment: 'node',
    globals: true,
    include: ['bench/export.run.ts'],
    testTimeout: 600_000,
    reporters: ['dot'],
  },
};
