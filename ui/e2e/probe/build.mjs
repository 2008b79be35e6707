// Builds the repository probe into one classic script and gives its text.
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { build } from 'vite';

export async function buildRepoProbe() {
  const outDir = mkdtempSync(join(tmpdir(), 'nolt-probe-'));
  try {
    await build({
      configFile: false,
      logLevel: 'warn',
      root: resolve(import.meta.dirname, '../..'),
      build: {
        outDir,
        emptyOutDir: true,
        minify: false,
        lib: { entry: resolve(import.meta.dirname, 'repoProbe.ts'), formats: ['iife'], name: 'NoltRepoProbe', fileName: 'probe' },
      },
    });
    const file = readdirSync(outDir).find((name) => name.endsWith('.js'));
    return readFileSync(join(outDir, file), 'utf8');
  } finally {
    rmSync(outDir, { recursive: true, force: true });
  }
}
