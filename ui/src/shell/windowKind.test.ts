import { describe, expect, it } from 'vitest';

import { markWindowKind } from './windowKind';

describe('markWindowKind', () => {
  it('marks the document root before the first render', () => {
    const root = document.createElement('html');
    expect(markWindowKind(root, '#/mini')).toBe('mini');
    expect(root.getAttribute('data-window')).toBe('mini');
    markWindowKind(root, '');
    expect(root.getAttribute('data-window')).toBe('main');
  });
});
