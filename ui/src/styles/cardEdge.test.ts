import { describe, expect, it } from 'vitest';
import { edgeGeometry, parseShadow, splitCardShadow } from './cardEdge';

describe('the card shadow split for its picture', () => {
  it.each([
    // the theme's own card values, light and dark: the 2-px layer is drawn, the 16-px one stays
    ['0 1px 2px #1b1f260a, 0 4px 16px #1b1f260d', ['#1b1f260a'], '0 4px 16px #1b1f260d'],
    ['0 1px 2px #00000040, 0 4px 16px #00000038', ['#00000040'], '0 4px 16px #00000038'],
    // as a computed style may give it back: colour first, commas inside the colour
    ['rgba(27, 31, 38, 0.04) 0px 1px 2px 0px, rgba(27, 31, 38, 0.05) 0px 4px 16px 0px', ['rgba(27, 31, 38, 0.04)'], 'rgba(27, 31, 38, 0.05) 0px 4px 16px 0px'],
    // spread, inset and unblurred layers are never drawn
    ['0 1px 2px 1px #000, inset 0 1px 2px #111, 0 0 0 3px #222', [], '0 1px 2px 1px #000, inset 0 1px 2px #111, 0 0 0 3px #222'],
    ['0 1px 2px #000', ['#000'], 'none'],
  ])('%s', (value, thin, soft) => {
    const layers = parseShadow(value);
    expect(layers).not.toBeNull();
    const split = splitCardShadow(layers!);
    expect(split.thin.map((l) => l.color)).toEqual(thin);
    expect(split.soft).toBe(soft);
  });

  it('reads each layer’s lengths', () => {
    expect(parseShadow('0 1px 2px #1b1f260a')).toEqual([{ x: 0, y: 1, blur: 2, spread: 0, inset: false, color: '#1b1f260a', text: '0 1px 2px #1b1f260a' }]);
  });

  it.each(['', 'none', '0 1em 2px #000', '1px #000', '0 1px 2px red blue', 'var(--x)'])('leaves %j to the box shadow', (value) => {
    expect(parseShadow(value)).toBeNull();
  });

  it('keeps the straight middle of each edge clear of the corner and its blur', () => {
    const thin = splitCardShadow(parseShadow('0 1px 2px #000, 0 4px 16px #000')!).thin;
    // 2 px of blur reach 3 px, plus 1 px of offset; a 12-px corner
    expect(edgeGeometry(thin, 12)).toEqual({ out: 4, slice: 20, box: 34, side: 42 });
  });
});
