// The overlay behind a one-line input that softly marks the day, clock and repetition phrases
// the parsers recognised, so the user sees what will be read as a time while typing.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { timeMarks, type EntryKind } from './quickEntry';

export interface TimeMirrorProps {
  value: string;
  entry: EntryKind;
  inputRef: RefObject<HTMLInputElement | HTMLTextAreaElement | null>;
  className?: string;
}

export function TimeMirror({ value, entry, inputRef, className = '' }: TimeMirrorProps) {
  const mirrorRef = useRef<HTMLDivElement>(null);
  const [composing, setComposing] = useState(false);
  // The text drawn now, for the scroll listener added at the first render.
  const shown = useRef(value);
  shown.current = value;

  const follow = () => {
    const input = inputRef.current;
    const mirror = mirrorRef.current;
    if (!input || !mirror) return;
    // An empty line has nothing to line up (the mirror's own scroll falls back to the start with
    // its text), and reading the input's scroll here would lay the page out in the middle of the
    // change that emptied it: the quick add's Enter, with the new to-do's row.
    if (shown.current === '') return;
    mirror.scrollTop = input.scrollTop;
    mirror.scrollLeft = input.scrollLeft;
    mirror.style.paddingRight = `${Math.max(0, input.offsetWidth - input.clientWidth)}px`;
  };

  // Copy the input's scroll position whenever the text or its marks change; the input's own
  // scrolling is followed by the listener below. Not after every render: a parent drawn again
  // (the to-do list after each change) would lay the page out once more for nothing.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useLayoutEffect(follow, [value, composing]);

  useEffect(() => {
    const input = inputRef.current;
    if (!input) return;
    const start = () => setComposing(true);
    const end = () => setComposing(false);
    input.addEventListener('scroll', follow);
    input.addEventListener('compositionstart', start);
    input.addEventListener('compositionend', end);
    return () => {
      input.removeEventListener('scroll', follow);
      input.removeEventListener('compositionstart', start);
      input.removeEventListener('compositionend', end);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [inputRef]);

  const parts: ReactNode[] = [];
  let at = 0;
  if (!composing) {
    for (const mark of timeMarks(value, entry)) {
      if (mark.start < at) continue;
      parts.push(value.slice(at, mark.start));
      parts.push(
        <mark key={mark.start} data-kind={mark.kind} className="rounded-[3px] bg-accent-soft py-[2px] text-transparent">
          {value.slice(mark.start, mark.end)}
        </mark>,
      );
      at = mark.end;
    }
  }
  parts.push(value.slice(at));

  return (
    <div
      ref={mirrorRef}
      aria-hidden="true"
      data-testid="time-mirror"
      className={`pointer-events-none absolute inset-0 select-none overflow-hidden whitespace-pre text-transparent ${className}`}
    >
      {parts}
    </div>
  );
}
