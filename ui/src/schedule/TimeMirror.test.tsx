import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createRef } from 'react';
import { act, fireEvent, render, cleanup } from '@testing-library/react';
import { setClock } from './clock';
import { TimeMirror } from './TimeMirror';

beforeEach(() => setClock(new Date(2026, 2, 4, 9, 0))); // Wednesday 4 March 2026, 09:00
afterEach(() => {
  setClock(null);
  cleanup();
});

describe('TimeMirror', () => {
  it('wraps each mark and hides marks while an input method composes', () => {
    const inputRef = createRef<HTMLInputElement>();
    const view = (value: string) => (
      <div>
        <input ref={inputRef} defaultValue={value} />
        <TimeMirror value={value} entry="chat" inputRef={inputRef} className="text-sm" />
      </div>
    );
    const { getByTestId, rerender } = render(view('明天下午3点开会'));
    const mirror = getByTestId('time-mirror');
    expect(mirror.getAttribute('aria-hidden')).toBe('true');
    expect(mirror.className).toContain('text-sm');
    const marks = () => [...mirror.querySelectorAll('mark')].map((m) => [m.dataset.kind, m.textContent]);
    expect(marks()).toEqual([
      ['date', '明天'],
      ['clock', '下午3点'],
    ]);
    expect(mirror.textContent).toBe('明天下午3点开会');

    act(() => {
      fireEvent.compositionStart(inputRef.current!);
    });
    rerender(view('明天下午3点开会 k'));
    expect(marks()).toEqual([]);
    expect(mirror.textContent).toBe('明天下午3点开会 k');
    act(() => {
      fireEvent.compositionEnd(inputRef.current!);
    });
    expect(marks()).toEqual([
      ['date', '明天'],
      ['clock', '下午3点'],
    ]);
  });

  it('follows the input scroll', () => {
    const inputRef = createRef<HTMLInputElement>();
    const { getByTestId } = render(
      <div>
        <input ref={inputRef} />
        <TimeMirror value="明天" entry="list" inputRef={inputRef} />
      </div>,
    );
    inputRef.current!.scrollLeft = 40;
    act(() => {
      fireEvent.scroll(inputRef.current!);
    });
    // jsdom keeps the scroll offsets it is given, so the copy shows up on the overlay.
    expect(getByTestId('time-mirror').scrollLeft).toBe(40);
  });
});
