import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { useRef } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useCardsInView } from './virtualRows';

// Forty cards of 50 px in a box whose view is 100 px high (0 when the box has no layout); the
// page lays cards out from the box's scroll position.
const ROW = 50;
let viewHeight = 100;

function List() {
  const box = useRef<HTMLDivElement>(null);
  const drawn = useCardsInView(box, 'data-card');
  return (
    <div ref={box} data-testid="box">
      {Array.from({ length: 40 }, (_, i) =>
        drawn(String(i)) ? <div key={i} data-card={i} data-full="" /> : <div key={i} data-card={i} data-shell="" />,
      )}
    </div>
  );
}

function layOut() {
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
    return this.dataset.testid === 'box' ? viewHeight : 0;
  });
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    const el = this as HTMLElement;
    if (el.dataset.testid === 'box') return DOMRect.fromRect({ x: 0, y: 0, width: 300, height: viewHeight });
    const box = el.closest('[data-testid="box"]') as HTMLElement;
    return DOMRect.fromRect({ x: 0, y: Number(el.dataset.card) * ROW - box.scrollTop, width: 300, height: ROW });
  });
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((run) => {
    run(0);
    return 1;
  });
}

const full = () => [...document.querySelectorAll('[data-full]')].map((el) => Number((el as HTMLElement).dataset.card));
const upTo = (n: number) => Array.from({ length: n + 1 }, (_, i) => i);

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  viewHeight = 100;
});

describe('useCardsInView', () => {
  it('draws the cards within a view of the view before the frame, more as it scrolls, and keeps what it drew', () => {
    layOut();
    render(<List />);
    // The view is 0–100 px; one view's height beyond it reaches 200 px: cards 0 to 4.
    expect(full()).toEqual(upTo(4));
    const box = document.querySelector('[data-testid="box"]') as HTMLElement;
    box.scrollTop = 500;
    act(() => {
      fireEvent.scroll(box);
    });
    // The view is 500–600 px, with its margins 400–700 px: cards 7 (ending at 400) to 14; the
    // first five stay drawn.
    expect(full()).toEqual([...upTo(4), ...upTo(14).slice(7)]);
  });

  it('draws every card when the box has no layout', () => {
    viewHeight = 0;
    layOut();
    render(<List />);
    expect(full()).toEqual(upTo(39));
  });
});
