// A message's text as React nodes: bullets for "-" and "*" lines, `code` and **bold** spans, and a
// long text folded to its first lines.
import { useState, type ReactNode } from 'react';

export const FOLD_ABOVE_LINES = 14;
export const FOLDED_LINES = 8;

const SPAN = /`([^`\n]+)`|\*\*(.+?)\*\*/g;

function inline(line: string): ReactNode[] {
  const out: ReactNode[] = [];
  let last = 0;
  for (const m of line.matchAll(SPAN)) {
    if (m.index > last) out.push(line.slice(last, m.index));
    if (m[1] !== undefined) out.push(<code key={m.index} className="rounded bg-raised px-1 font-mono text-[12px]">{m[1]}</code>);
    else out.push(<strong key={m.index} className="font-semibold">{m[2]}</strong>);
    last = m.index + m[0].length;
  }
  if (last < line.length) out.push(line.slice(last));
  return out;
}

const BULLET = /^\s*[-*]\s+/;

// The texts opened by the user, by their key: a row drawn again after scrolling away keeps it open.
const opened = new Set<string>();

export function MessageText({ text, foldKey }: { text: string; foldKey?: string }) {
  const [expanded, setOpen] = useState(() => foldKey !== undefined && opened.has(foldKey));
  const setExpanded = (open: boolean) => {
    if (foldKey !== undefined) {
      if (open) opened.add(foldKey);
      else opened.delete(foldKey);
    }
    setOpen(open);
  };
  const lines = text.split('\n');
  const folds = lines.length > FOLD_ABOVE_LINES;
  const shown = folds && !expanded ? lines.slice(0, FOLDED_LINES) : lines;
  return (
    <div data-testid="message-text" className="whitespace-pre-wrap break-words">
      <div className={folds && !expanded ? 'relative' : undefined}>
        {shown.map((line, i) =>
          BULLET.test(line) ? (
            <div key={i} className="flex gap-1.5">
              <span aria-hidden="true">·</span>
              <span>{inline(line.replace(BULLET, ''))}</span>
            </div>
          ) : (
            <div key={i}>{line === '' ? '\u00a0' : inline(line)}</div>
          ),
        )}
        {folds && !expanded && <div aria-hidden="true" className="pointer-events-none absolute inset-x-0 bottom-0 h-8 bg-gradient-to-t from-bg to-transparent" />}
      </div>
      {folds && (
        <button type="button" data-testid="message-fold" onClick={() => setExpanded(!expanded)} className="mt-1 text-[12px] text-accent hover:underline">
          {expanded ? '收起' : `共 ${lines.length} 行`}
        </button>
      )}
    </div>
  );
}
