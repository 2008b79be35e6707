import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { beforeIdAt, hourRange, timeToY, yToTime } from './geometry';
import { createdSpan, eventDragShift, resizedBox, useDragCreate, useDragShift, useEdgeShift, useEventDrag, useEventResize } from './gridGestures';
import type { Occurrence, ScheduleEvent } from './records';

afterEach(() => cleanup());

const local = (d: number, h: number, mi = 0) => new Date(2026, 11, d, h, mi);
const event = (fields: Partial<ScheduleEvent> = {}): ScheduleEvent => ({
  id: 'e1',
  title: '开会',
  startAt: local(17, 9).toISOString(),
  endAt: local(17, 9, 30).toISOString(),
  remindBeforeMin: 15,
  repeat: 'none',
  activity: [],
  ...fields,
});

describe('geometry', () => {
  it.each<[(string | number | Date | null)[], [number, number]]>([
    [[], [8, 22]],
    [[local(17, 7, 30), local(17, 23, 15)], [7, 24]],
    [[local(17, 22).toISOString()], [8, 22]],
    [[null, local(17, 5).getTime()], [5, 22]],
  ])('hourRange %#', (times, range) => expect(hourRange(times)).toEqual(range));

  it('maps times to offsets and every offset back to a quarter hour, for each form of day', () => {
    expect(timeToY(local(17, 9, 30).toISOString(), 8, 40)).toBe(60);
    for (const day of ['2026-12-17', local(17, 13), local(17, 13).getTime(), local(17, 13).toISOString()]) {
      expect(yToTime(day, 67, 8, 40)).toEqual(local(17, 9, 45));
    }
  });
});

describe('thresholds and snapping', () => {
  const base = { hourHeight: 40, colWidth: 100, repeats: false, moved: false };
  it.each<[string, number, number, Partial<typeof base & { maxDayShift: number }>, { dxDays: number; dyMin: number } | null]>([
    ['3 px is still a click', 3, -3, {}, null],
    ['4 px on both axes is still a click', 4, 4, {}, null],
    ['5 px sideways starts a drag', 5, 0, {}, { dxDays: 0, dyMin: 0 }],
    ['130 px down with 40 px an hour', 0, 130, {}, { dxDays: 0, dyMin: 195 }],
    ['two columns right', 210, 0, {}, { dxDays: 2, dyMin: 0 }],
    ['a repeating event keeps its day', 210, 20, { repeats: true }, { dxDays: 0, dyMin: 30 }],
    ['no columns measured keeps the day', 210, 0, { colWidth: 0 }, { dxDays: 0, dyMin: 0 }],
    ['clamped to the day limit', -350, 0, { maxDayShift: 1 }, { dxDays: -1, dyMin: 0 }],
    ['once moved, small moves count', 1, 2, { moved: true }, { dxDays: 0, dyMin: 0 }],
  ])('%s', (_, dx, dy, change, shift) => expect(eventDragShift(dx, dy, { ...base, ...change })).toEqual(shift));

  it.each<['start' | 'end', number, { top: number; height: number }]>([
    ['start', 40, { top: 90, height: 10 }],
    ['end', -60, { top: 80, height: 10 }],
    ['end', 30, { top: 80, height: 40 }],
    ['start', -15, { top: 70, height: 30 }],
  ])('a 30-minute block at 80 px: %s edge by %i minutes', (edge, dMin, box) => expect(resizedBox(edge, dMin, 80, 20, 40)).toEqual(box));

  it.each([
    [60, 60, { start: 60, length: 60 }],
    [60, 70, { start: 60, length: 60 }],
    [60, 75, { start: 60, length: 15 }],
    [120, 75, { start: 75, length: 45 }],
  ])('pressing at minute %i and letting go at %i', (a, b, span) => expect(createdSpan(a, b)).toEqual(span));
});

describe('beforeIdAt', () => {
  function bucket() {
    const zone = document.createElement('section');
    zone.setAttribute('data-drop-bucket', 'open');
    const body = document.createElement('div');
    zone.appendChild(body);
    document.body.appendChild(zone);
    const rows = ['A', 'B'].map((id, i) => {
      const row = document.createElement('div');
      row.dataset.row = id;
      Object.defineProperties(row, {
        offsetTop: { value: i * 40 },
        offsetHeight: { value: 40 },
        offsetParent: { value: body },
      });
      body.appendChild(row);
      return row;
    });
    Object.defineProperty(body, 'offsetParent', { value: null });
    body.getBoundingClientRect = () => ({ top: 0 }) as DOMRect;
    return { zone, rows };
  }

  it.each([
    [10, null, 'A'],
    [30, null, 'B'],
    [70, null, null],
    [90, null, null],
    [30, 'B', null],
    [10, 'A', 'B'],
  ])('at y %i with %s dragged gives %s', (y, dragged, id) => {
    const { zone, rows } = bucket();
    expect(beforeIdAt(zone, y, dragged ? rows.find((r) => r.dataset.row === dragged)! : null)).toBe(id);
    zone.remove();
  });
});

describe('the gesture hooks', () => {
  const item: Occurrence = { event: event(), startAt: event().startAt, endAt: event().endAt };
  const pointer = (el: Element, type: 'pointerDown' | 'pointerMove' | 'pointerUp', x: number, y: number, buttons = 1) =>
    fireEvent[type](el, { clientX: x, clientY: y, button: 0, buttons, pointerId: 1 });

  it('moves an event by whole quarter hours, drawing only its offset, and takes a still press for a click', () => {
    const onDrop = vi.fn();
    const onClick = vi.fn();
    let renders = 0;
    let blockRenders = 0;
    function Harness() {
      renders++;
      const drag = useEventDrag({ hourHeight: 40, colWidth: () => 100, onDrop, onClick });
      return <Block drag={drag} />;
    }
    // The block reads its own shift: the view that holds the drag is not drawn again per move.
    function Block({ drag }: { drag: ReturnType<typeof useEventDrag> }) {
      blockRenders++;
      return <div data-testid="block" {...drag.handlers(item, 'k')} style={drag.offset(useDragShift(drag, 'k'))} />;
    }
    const { getByTestId } = render(<Harness />);
    const block = getByTestId('block');
    pointer(block, 'pointerDown', 0, 0);
    pointer(block, 'pointerMove', 2, 130);
    expect(block.style.transform).toBe('translate(0px, 130px)');
    pointer(block, 'pointerUp', 2, 130, 0);
    expect(onDrop).toHaveBeenCalledWith(item, 0, 195);
    expect(block.style.transform).toBe('');

    pointer(block, 'pointerDown', 0, 0);
    pointer(block, 'pointerMove', 3, 3);
    pointer(block, 'pointerUp', 3, 3, 0);
    expect(onClick).toHaveBeenCalledWith(item.event, item);
    expect(onDrop).toHaveBeenCalledTimes(1);

    // Letting go outside the window: the next move has no button held and drops the gesture.
    pointer(block, 'pointerDown', 0, 0);
    pointer(block, 'pointerMove', 0, 80);
    pointer(block, 'pointerMove', 0, 120, 0);
    expect(block.style.transform).toBe('');
    expect(renders).toBe(1);
    expect(blockRenders).toBeLessThan(12);
  });

  it('moves an edge and commits the change in minutes', () => {
    const onCommit = vi.fn();
    function Harness() {
      const resize = useEventResize({ hourHeight: 40, onCommit });
      const box = resize.adjust(useEdgeShift(resize, 'k'), 40, 20);
      return <div data-testid="edge" {...resize.handlers(item, 'k', 'start')} data-top={box.top} data-height={box.height} />;
    }
    const { getByTestId } = render(<Harness />);
    const edge = getByTestId('edge');
    pointer(edge, 'pointerDown', 0, 100);
    pointer(edge, 'pointerMove', 0, 127);
    expect([edge.dataset.top, edge.dataset.height]).toEqual(['50', '10']);
    pointer(edge, 'pointerUp', 0, 127, 0);
    // 27 px at 10 px a quarter hour is three quarters.
    expect(onCommit).toHaveBeenCalledWith(item, 'start', 45);
  });

  it('proposes an hour for a plain click on the grid and previews a drawn range', () => {
    const onCreate = vi.fn();
    function Harness() {
      const create = useDragCreate({ hourH: 40, from: 8, dayAt: () => '2026-12-17', onCreate });
      return (
        <div data-testid="grid" {...create.handlers}>
          {create.preview && <span data-testid="preview">{create.preview.label}</span>}
        </div>
      );
    }
    const { getByTestId, queryByTestId } = render(<Harness />);
    const grid = getByTestId('grid');
    grid.getBoundingClientRect = () => ({ top: 0 }) as DOMRect;
    pointer(grid, 'pointerDown', 5, 44);
    pointer(grid, 'pointerUp', 5, 44, 0);
    expect(onCreate).toHaveBeenLastCalledWith(local(17, 9).toISOString(), local(17, 10).toISOString());

    pointer(grid, 'pointerDown', 5, 40);
    pointer(grid, 'pointerMove', 5, 72);
    expect(queryByTestId('preview')?.textContent).toBe('09:00 – 09:45');
    pointer(grid, 'pointerUp', 5, 72, 0);
    expect(onCreate).toHaveBeenLastCalledWith(local(17, 9).toISOString(), local(17, 9, 45).toISOString());
  });

  it('draws by the clock on the day summer time starts: the 01 line to the 04 line is 01:00 – 04:00', () => {
    const zone = process.env.TZ;
    process.env.TZ = 'America/New_York';
    try {
      const onCreate = vi.fn();
      function Harness() {
        const create = useDragCreate({ hourH: 40, from: 0, dayAt: () => '2027-03-14', onCreate });
        return (
          <div data-testid="grid" {...create.handlers}>
            {create.preview && <span data-testid="preview">{create.preview.label}</span>}
          </div>
        );
      }
      const { getByTestId, queryByTestId } = render(<Harness />);
      const grid = getByTestId('grid');
      grid.getBoundingClientRect = () => ({ top: 0 }) as DOMRect;
      pointer(grid, 'pointerDown', 5, 40);
      pointer(grid, 'pointerMove', 5, 160);
      expect(queryByTestId('preview')?.textContent).toBe('01:00 – 04:00');
      pointer(grid, 'pointerUp', 5, 160, 0);
      // 01:00 EST and 04:00 EDT
      expect(onCreate).toHaveBeenLastCalledWith('2027-03-14T06:00:00.000Z', '2027-03-14T08:00:00.000Z');
    } finally {
      process.env.TZ = zone;
    }
  });
});
