import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useRef, useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useDismiss } from './AnchoredPopover';
import { ModalDialog } from './ModalDialog';

afterEach(cleanup);

/** A field whose picker opens on focus and closes once the focus leaves the field. */
function Field({ onEnter }: { onEnter: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <input aria-label="时刻" onFocus={() => setOpen(true)} onBlur={() => setOpen(false)} onKeyDown={(e) => e.key === 'Enter' && onEnter()} />
      {open && <Picker onClose={() => setOpen(false)} />}
    </>
  );
}
function Picker({ onClose }: { onClose: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  useDismiss((t) => !!box.current?.contains(t), onClose, undefined, { onEnter: 'pass' });
  return <div ref={box} data-testid="picker" />;
}

/** A dialog with a field and a button that opens a second dialog over it. */
function Stack({ log }: { log: (what: string) => void }) {
  const [outer, setOuter] = useState(true);
  const [inner, setInner] = useState(false);
  return (
    <>
      <button type="button">页面</button>
      {outer && (
        <ModalDialog title="外层" width={300} onClose={() => (log('outer closed'), setOuter(false))} onEnter={() => log('outer enter')}>
          <Field onEnter={() => log('field enter')} />
          <button type="button" onClick={() => setInner(true)}>
            打开
          </button>
          {inner && (
            <ModalDialog title="内层" width={200} onClose={() => (log('inner closed'), setInner(false))} onEnter={() => log('inner enter')}>
              <button type="button">用这个</button>
            </ModalDialog>
          )}
        </ModalDialog>
      )}
    </>
  );
}

const press = (key: string, on: Element = document.activeElement ?? document.body) => fireEvent.keyDown(on, { key });

describe('the pop-up stack', () => {
  it.each([
    // where the key goes, which key, what must have happened
    ['the inner dialog, focus inside it', 'inside', 'Escape', ['inner closed']],
    ['the inner dialog, focus inside it', 'inside', 'Enter', ['inner enter']],
    ['the inner dialog, focus left on its opener', 'opener', 'Escape', ['inner closed']],
    ['the inner dialog, focus left on its opener', 'opener', 'Enter', ['inner enter']],
    ['the inner dialog, focus on the page body', 'body', 'Escape', ['inner closed']],
    ['the inner dialog, focus on the page body', 'body', 'Enter', ['inner enter']],
  ])('%s: %s → only the top one answers', (_name, where, key, expected) => {
    const log = vi.fn();
    render(<Stack log={log} />);
    fireEvent.click(screen.getByText('打开'));
    const target = where === 'inside' ? (document.activeElement as Element) : where === 'opener' ? screen.getByText('打开') : document.body;
    press(key, target);
    expect(log.mock.calls.map((c) => c[0])).toEqual(expected);
  });

  it('a dialog takes the focus when it opens and gives it back to its opener when it closes', async () => {
    const log = vi.fn();
    render(<Stack log={log} />);
    const opener = screen.getByText('打开');
    opener.focus();
    fireEvent.click(opener);
    expect(screen.getByRole('dialog', { name: '内层' }).contains(document.activeElement)).toBe(true);
    press('Escape');
    await act(async () => {});
    expect(document.activeElement).toBe(opener);
    press('Escape');
    expect(log.mock.calls.map((c) => c[0])).toEqual(['inner closed', 'outer closed']);
  });

  it('a field’s picker closes on Escape alone, and leaves Enter to its field and the dialog', () => {
    const log = vi.fn();
    render(<Stack log={log} />);
    const field = screen.getByLabelText('时刻');
    field.focus();
    expect(screen.queryByTestId('picker')).not.toBeNull();
    press('Enter');
    expect(log.mock.calls.map((c) => c[0])).toEqual(['field enter', 'outer enter']);
    press('Escape');
    expect(screen.queryByTestId('picker')).toBeNull();
    expect(screen.queryByRole('dialog', { name: '外层' })).not.toBeNull();
  });
});
