import { describe, expect, it } from 'vitest';

import { markWindowKind, windowKindOf } from './windowKind';

describe('window kind', () => {
  it.each([
    ['#/mini', 'mini'],
    ['#/mini/anything-longer', 'mini'],
    ['#/minibar', 'mini'],
    ['', 'main'],
    ['#/', 'main'],
    ['#/today', 'main'],
    ['#mini', 'main'],
    ['#/Mini', 'main'],
    [undefined, 'main'],
  ] as const)('%j is the %s window', (hash, kind) => {
    expect(windowKindOf(hash)).toBe(kind);
  });

  it('marks the document root before the first render', () => {
    const root = document.createElement('html');
    expect(markWindowKind(root, '#/mini')).toBe('mini');
    expect(root.getAttribute('data-window')).toBe('mini');
    markWindowKind(root, '');
    expect(root.getAttribute('data-window')).toBe('main');
  });
});
