// Runs the UI-core benchmark with the interface's own modules and packages (see ui-core.sh).
import { readFileSync } from 'node:fs';

// The app's version, from package.json as in the app's own build.
const { version } = JSON.parse(readFileSync(new URL('../ui/package.json', import.meta.url), 'utf8'));

export default {
  define: { __NOLT_VERSION__: JSON.stringify(version) },
  test: {
    environment: 'node',
    globals: true,
    include: ['bench/ui-core.run.ts'],
    testTimeout: 600_000,
    reporters: ['dot'],
  },
};
