import { afterEach, describe, expect, it, vi } from 'vitest';
import { detectOs, layoutMode, windowKindOf } from './env';

function fakeMedia(coarse: boolean) {
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: query === '(pointer: coarse)' ? coarse : false,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
  }));
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('windowKindOf', () => {
  it.each([
    ['#/mini', 'mini'],
    ['#/mini/anything-longer', 'mini'],
    ['#/minibar', 'mini'],
    ['#/miniature', 'mini'],
    ['', 'main'],
    ['#/', 'main'],
    ['#/today', 'main'],
    ['#mini', 'main'],
    ['#/Mini', 'main'],
    [undefined, 'main'],
  ] as const)('%j is the %s window', (hash, kind) => {
    expect(windowKindOf(hash)).toBe(kind);
  });
});

describe('layoutMode', () => {
  it.each([
    ['a desktop window 700 px wide with a mouse', 700, false, 'desktop'],
    ['a 700 px window with a coarse pointer', 700, true, 'mobile'],
    ['a 768 px window with a coarse pointer', 768, true, 'mobile'],
    ['a wide touch screen', 1280, true, 'desktop'],
  ])('%s gives %s', (_name, width, coarse, mode) => {
    vi.spyOn(window, 'innerWidth', 'get').mockReturnValue(width);
    fakeMedia(coarse);
    expect(layoutMode()).toBe(mode);
  });

  it('counts as desktop where media queries cannot be asked', () => {
    vi.spyOn(window, 'innerWidth', 'get').mockReturnValue(500);
    vi.stubGlobal('matchMedia', undefined);
    expect(layoutMode()).toBe('desktop');
  });
});

describe('detectOs', () => {
  it.each([
    ['Mozilla/5.0 (Linux; Android 14; Pixel 8)', 'android'],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', 'ios'],
    ['Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', 'ios'],
    ['Mozilla/5.0 (X11; Linux x86_64)', undefined],
  ])('user agent %j gives %j', (agent, os) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(agent);
    expect(detectOs()).toBe(os);
  });

  it('prefers what the shell reports', () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Android');
    window.__NOLT_INTERNALS__ = { os: 'linux' } as never;
    try {
      expect(detectOs()).toBe('linux');
    } finally {
      delete window.__NOLT_INTERNALS__;
    }
  });
});
