import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

const css = readFileSync(join(__dirname, 'theme.css'), 'utf8');

function tokens(block: string): Map<string, string> {
  const found = new Map<string, string>();
  for (const match of block.matchAll(/--((?:color|shadow)-[a-z-]+):\s*([^;]+);/g)) found.set(match[1], match[2].trim());
  return found;
}

const light = tokens(css.slice(css.indexOf('@theme'), css.indexOf(':root[data-theme="dark"]')));
const dark = tokens(css.slice(css.indexOf(':root[data-theme="dark"]')));
// Utility colours with no dark meaning of their own.
const THEME_NEUTRAL = new Set(['color-transparent', 'color-current', 'color-white']);

describe('theme tokens', () => {
  it('every colour and shadow token has a dark value, and dark names no token that light lacks', () => {
    const themed = [...light.keys()].filter((k) => !THEME_NEUTRAL.has(k));
    expect(themed.filter((k) => !dark.has(k))).toEqual([]);
    expect([...dark.keys()].filter((k) => !light.has(k))).toEqual([]);
  });

  it.each([
    ['color-bg', '#fff', '#1d2129'],
    ['color-canvas', '#eef1f6', '#14171d'],
    ['color-accent-deep', '#3d5bc4', '#8b98ff'],
    ['color-scrim', '#0f121a59', '#0000008c'],
    ['color-slot-line', '#c9b8f0', '#4a3f75'],
    ['shadow-live', '0 2px 8px #4e6fe329', '0 2px 10px #0006'],
  ])('%s is %s in light and %s in dark', (token, lightValue, darkValue) => {
    expect(light.get(token)).toBe(lightValue);
    expect(dark.get(token)).toBe(darkValue);
  });
});
