import { describe, expect, it } from 'vitest';
import { EDGE_SHAPES, edgeGeometry, parseShadow, splitCardShadow } from './cardEdge';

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

  it.each([
    // 2 px of blur reach 2 px, plus 1 px of offset; 12-px corners; the layer 1 px down
    ['card', EDGE_SHAPES.card.radii, { out: 3, slices: [18, 17, 16, 17], width: 36, height: 36 }],
    // a 16-px corner on every side
    ['bubble', EDGE_SHAPES.bubble.radii, { out: 3, slices: [22, 21, 20, 21], width: 44, height: 44 }],
  ])('cuts the %s picture where each edge runs straight, clear of the corners and their blur', (_, radii, geometry) => {
    const thin = splitCardShadow(parseShadow('0 1px 2px #000, 0 4px 16px #000')!).thin;
    expect(edgeGeometry(thin, radii)).toEqual(geometry);
  });

  it('leaves the parts of a one-line reply bubble apart: its picture is no taller than the bubble and its reach', () => {
    // 8 px above and below 13.5 px text at 1.625 line height: 37.9 px.
    const { out, slices } = edgeGeometry(splitCardShadow(parseShadow('0 1px 2px #000')!).thin, EDGE_SHAPES.bubble.radii);
    expect(slices[0] + slices[2]).toBeLessThanOrEqual(16 + 13.5 * 1.625 + 2 * out);
  });
});
