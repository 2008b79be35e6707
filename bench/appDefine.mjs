// What the app's own build defines and the benchmarks' modules read: the version, from package.json.
import { readFileSync } from 'node:fs';

const { version } = JSON.parse(readFileSync(new URL('../ui/package.json', import.meta.url), 'utf8'));

export const APP_DEFINE = { __NOLT_VERSION__: JSON.stringify(version) };
