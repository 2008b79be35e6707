// The small drawn parts of the time grids: hour lines with their labels, the current-time line,
// the preview of a block being drawn, and the edge strips that move a block's start or end.
import type { CreatePreview, GestureHandlers } from './gridGestures';

type EdgeHandlers = (edge: 'start' | 'end') => GestureHandlers;

export function NowLine({ top, left = 0 }: { top: number; left?: number }) {
  return (
    <div data-now-line="" aria-hidden="true" className="pointer-events-none absolute right-0 z-[5] h-0.5 bg-danger" style={{ top, left }}>
      <span className="absolute -top-[3px] -left-1 h-2 w-2 rounded-full bg-danger" />
    </div>
  );
}

export function HourGrid({ from, to, hourH, labelW, fontSize = 11 }: { from: number; to: number; hourH: number; labelW: number; fontSize?: number }) {
  const hours = Array.from({ length: Math.max(0, to - from + 1) }, (_, i) => from + i);
  return (
    <div aria-hidden="true" className="pointer-events-none absolute inset-0">
      {hours.map((hour) => (
        <div key={hour} data-hour={hour} className="absolute right-0 left-0 border-t border-line" style={{ top: (hour - from) * hourH }}>
          <span className="absolute -top-2 left-0 text-right text-faint tabular-nums" style={{ width: labelW - 6, fontSize }}>
            {String(hour).padStart(2, '0')}
          </span>
        </div>
      ))}
    </div>
  );
}

/** The row of a clock hour the day does not have: nothing can be at that time. */
export function SkippedHours({ hours, from, hourH }: { hours: readonly number[]; from: number; hourH: number }) {
  return hours.map((hour) => (
    <div
      key={hour}
      data-skipped-hour={hour}
      title="这一小时因夏令时跳过,不会有安排落在这里"
      className="pointer-events-none absolute right-0 left-0 flex items-center justify-end overflow-hidden bg-soft px-1 text-[10px] text-faint"
      style={{ top: (hour - from) * hourH, height: hourH }}
    >
      夏令时跳过
    </div>
  ));
}

export function DragCreatePreview({ preview }: { preview: CreatePreview | null }) {
  if (!preview) return null;
  return (
    <div
      data-create-preview=""
      className="pointer-events-none absolute right-1 left-1 z-[6] rounded-md border border-dashed border-accent bg-accent-ghost px-1.5 text-[11px] text-accent-deep"
      style={{ top: preview.top, height: preview.height }}
    >
      {preview.label}
    </div>
  );
}

/** The edge strips; `edges` leaves one out (the top of a block that began the day before is midnight, not its start). */
export function ResizeHandles({ handlers, edges = ['start', 'end'] }: { handlers: EdgeHandlers; edges?: readonly ('start' | 'end')[] }) {
  return (
    <>
      {edges.includes('start') && <div data-edge="start" {...handlers('start')} className="absolute top-0 right-0 left-0 h-1.5 cursor-ns-resize" />}
      {edges.includes('end') && <div data-edge="end" {...handlers('end')} className="absolute right-0 bottom-0 left-0 h-1.5 cursor-ns-resize" />}
    </>
  );
}
