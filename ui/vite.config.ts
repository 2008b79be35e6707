import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { readFileSync } from 'node:fs';

// The app's one version: the host's build reads it from package.json too.
const { version } = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')) as { version: string };

export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: './',
  define: {
    __NOLT_VERSION__: JSON.stringify(version),
    __NOLT_BUILD_CHANNEL__: JSON.stringify(process.env.NOLT_BUILD_CHANNEL ?? 'dev'),
  },
  build: {
    outDir: 'dist',
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2000,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['./vitest.setup.ts'],
    // Tests over real SQLite run the sqlite3 program once per statement; on a busy machine a
    // dozen of those take longer than vitest's default five seconds.
    testTimeout: 20_000,
  },
});
