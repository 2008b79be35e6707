// Runs the reminder-store benchmark with the interface's own modules and packages (see
// reminders-store.sh); the store reads the page's local storage, so it runs in jsdom.
import { APP_DEFINE } from './appDefine.mjs';

export default {
  define: APP_DEFINE,
  test: {
    environment: 'jsdom',
    globals: true,
    include: ['bench/reminders-store.run.ts'],
    testTimeout: 600_000,
    reporters: ['dot'],
  },
};
