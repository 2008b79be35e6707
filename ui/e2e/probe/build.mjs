// Builds a probe (page modules gathered into one classic script) that a test puts into a running
// page, so the real modules run in a real browser or in the real app. Gives the script's text.
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import { build } from 'vite';

export async function buildProbe(entryFile) {
  const outDir = mkdtempSync(join(tmpdir(), 'nolt-probe-'));
  try {
    await build({
      configFile: false,
      logLevel: 'warn',
      root: resolve(import.meta.dirname, '../..'),
      plugins: [react()],
      define: {
        'process.env.NODE_ENV': JSON.stringify('production'),
        // The app's version, from package.json as in the app's own build.
        __NOLT_VERSION__: JSON.stringify(JSON.parse(readFileSync(resolve(import.meta.dirname, '../../package.json'), 'utf8')).version),
      },
      build: {
        outDir,
        emptyOutDir: true,
        minify: false,
        lib: { entry: resolve(import.meta.dirname, entryFile), formats: ['iife'], name: 'NoltProbe', fileName: 'probe' },
      },
    });
    const file = readdirSync(outDir).find((name) => name.endsWith('.js'));
    return readFileSync(join(outDir, file), 'utf8');
  } finally {
    rmSync(outDir, { recursive: true, force: true });
  }
}

export const buildRepoProbe = () => buildProbe('repoProbe.ts');
export const buildToastProbe = () => buildProbe('toastProbe.tsx');
export const buildPlatformProbe = () => buildProbe('platformProbe.ts');
export const buildDraftCardProbe = () => buildProbe('draftCardProbe.tsx');
export const buildMarkdownProbe = () => buildProbe('markdownProbe.tsx');
export const buildBriefCardsProbe = () => buildProbe('briefCardsProbe.tsx');
