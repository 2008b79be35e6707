import { describe, expect, it } from 'vitest';
import { OVERSCAN_ROWS, rowsToDraw, rowTops } from './virtualRows';

const H = 34;
const O = OVERSCAN_ROWS;

describe('rowsToDraw', () => {
  it.each([
    {
      case: 'no viewport yet: every row',
      args: [100, 0, null, []] as const,
      runs: [[0, 100, 0]],
      after: 0,
    },
    {
      case: 'a box of no height (not laid out): every row',
      args: [100, 0, { top: 0, height: 0 }, []] as const,
      runs: [[0, 100, 0]],
      after: 0,
    },
    {
      case: 'top of a long list: the rows in view and the overscan below',
      args: [10_000, 0, { top: 0, height: 340 }, []] as const,
      runs: [[0, 10 + O, 0]],
      after: (10_000 - 10 - O) * H,
    },
    {
      case: 'scrolled into the middle, list starting 100 px down',
      args: [10_000, 100, { top: 100 + 500 * H + 5, height: 340 }, []] as const,
      runs: [[500 - O, 511 + O, (500 - O) * H]],
      after: (10_000 - 511 - O) * H,
    },
    {
      case: 'the list wholly above the view: only the kept row',
      args: [50, 0, { top: 100 * H, height: 340 }, [7]] as const,
      runs: [[7, 8, 7 * H]],
      after: 42 * H,
    },
    {
      case: 'a kept row far below the view gets its own run between gaps',
      args: [1000, 0, { top: 0, height: 340 }, [900]] as const,
      runs: [
        [0, 10 + O, 0],
        [900, 901, (900 - 10 - O) * H],
      ],
      after: 99 * H,
    },
    {
      case: 'kept rows inside or next to the drawn run join it; ones out of range are ignored',
      args: [1000, 0, { top: 0, height: 340 }, [3, 10 + O, -1, 5000]] as const,
      runs: [[0, 11 + O, 0]],
      after: (1000 - 11 - O) * H,
    },
    {
      case: 'the end of the list: no gap after',
      args: [30, 0, { top: 25 * H, height: 340 }, []] as const,
      runs: [[25 - O, 30, (25 - O) * H]],
      after: 0,
    },
  ])('$case', ({ args, runs, after }) => {
    const [count, offset, viewport, keep] = args;
    const drawn = rowsToDraw(count, H, offset, viewport, keep);
    expect(drawn.runs.map((r) => [r.from, r.to, r.gapBefore])).toEqual(runs);
    expect(drawn.gapAfter).toBe(after);
    // Drawn rows and gaps always add up to the whole list's height.
    const total = drawn.runs.reduce((sum, r) => sum + r.gapBefore + (r.to - r.from) * H, drawn.gapAfter);
    expect(total).toBe(count * H);
  });

  it('draws nothing for an empty list', () => {
    expect(rowsToDraw(0, H, 0, { top: 0, height: 500 }, [0])).toEqual({ runs: [], gapAfter: 0 });
  });
});

describe('rowsToDraw with rows of their own heights', () => {
  // Ten rows of 10, then one of 1000, then ten of 10: 1200 px in all.
  const heights = [...Array(10).fill(10), 1000, ...Array(10).fill(10)];
  const tops = rowTops(heights);

  it.each([
    { case: 'no viewport yet: every row', viewport: null, runs: [[0, 21, 0]], after: 0 },
    { case: 'the top: the rows in view and the overscan below', viewport: { top: 0, height: 50 }, runs: [[0, 5 + O, 0]], after: 1200 - tops[5 + O] },
    { case: 'inside the tall row: it, and the overscan on both sides', viewport: { top: 300, height: 50 }, runs: [[10 - O, 11 + O, tops[10 - O]]], after: 1200 - tops[11 + O] },
    { case: 'the end: no gap after', viewport: { top: 1150, height: 50 }, runs: [[16 - O, 21, tops[16 - O]]], after: 0 },
    { case: 'a view past the end still draws the last rows', viewport: { top: 5000, height: 50 }, runs: [[20 - O, 21, tops[20 - O]]], after: 0 },
  ])('$case', ({ viewport, runs, after }) => {
    const drawn = rowsToDraw(heights.length, tops, 0, viewport);
    expect(drawn.runs.map((r) => [r.from, r.to, r.gapBefore])).toEqual(runs);
    expect(drawn.gapAfter).toBe(after);
    const total = drawn.runs.reduce((sum, r) => sum + r.gapBefore + tops[r.to] - tops[r.from], drawn.gapAfter);
    expect(total).toBe(1200);
  });

  it('gives the same rows as one height for all when the tops are evenly spaced', () => {
    const even = rowTops(Array(1000).fill(H));
    for (const top of [0, 5, H * 100 + 3, H * 990]) {
      const viewport = { top, height: 340 };
      expect(rowsToDraw(1000, even, 100, viewport, [3, 700])).toEqual(rowsToDraw(1000, H, 100, viewport, [3, 700]));
    }
  });
});
