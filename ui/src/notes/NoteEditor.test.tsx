import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { createRef, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MarkdownView } from './MarkdownView';
import { NoteEditor, type NoteEditorApi } from './NoteEditor';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const field = () => screen.getByTestId('detail-note') as HTMLTextAreaElement;
const type = (text: string) => fireEvent.change(field(), { target: { value: text } });

/** A note stored the way the detail panel stores it: trimmed, written back as the value. */
function Stored({ onSave }: { onSave: (text: string) => void }) {
  const [note, setNote] = useState('');
  return (
    <NoteEditor
      value={note}
      onSave={(text) => {
        onSave(text);
        setNote(text.trim());
      }}
    />
  );
}

describe('NoteEditor', () => {
  it('saves 600 ms after the last edit, and at once on leaving the field', () => {
    const onSave = vi.fn();
    render(<NoteEditor value="" onSave={onSave} />);
    fireEvent.focus(field());
    type('a');
    act(() => vi.advanceTimersByTime(400));
    type('ab');
    act(() => vi.advanceTimersByTime(599));
    expect(onSave).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onSave).toHaveBeenLastCalledWith('ab');
    type('abc');
    fireEvent.blur(field());
    expect(onSave).toHaveBeenLastCalledWith('abc');
    act(() => vi.advanceTimersByTime(1000));
    expect(onSave).toHaveBeenCalledTimes(2);
  });

  it('saves what is still waiting when it goes away', () => {
    const onSave = vi.fn();
    const { unmount } = render(<NoteEditor value="" onSave={onSave} />);
    type('写到一半');
    unmount();
    expect(onSave).toHaveBeenCalledWith('写到一半');
  });

  it('never saves past 2,000 characters, and says so', () => {
    const onSave = vi.fn();
    render(<NoteEditor value="" onSave={onSave} />);
    type('字'.repeat(1801));
    expect(screen.getByTestId('detail-note-count').textContent).toBe('1801 / 2,000');
    act(() => vi.advanceTimersByTime(600));
    expect(onSave).toHaveBeenLastCalledWith('字'.repeat(1801));
    type('字'.repeat(2003));
    fireEvent.blur(field());
    act(() => vi.advanceTimersByTime(600));
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('detail-note-unsaved').textContent).toBe(' 超出 3 字 · 这些字还没保存');
    type('字'.repeat(2000));
    act(() => vi.advanceTimersByTime(600));
    expect(onSave).toHaveBeenLastCalledWith('字'.repeat(2000));
  });

  it('keeps a trailing space or line break while typing when its trimmed save comes back', () => {
    const onSave = vi.fn();
    render(<Stored onSave={onSave} />);
    fireEvent.focus(field());
    type('第一行\n');
    act(() => vi.advanceTimersByTime(600));
    expect(onSave).toHaveBeenLastCalledWith('第一行\n');
    expect(field().value).toBe('第一行\n');
    type('第一行\n第二行 ');
    act(() => vi.advanceTimersByTime(600));
    expect(field().value).toBe('第一行\n第二行 ');
  });

  it('takes a new value from outside, and shows the rendered note only while idle', () => {
    const { rerender } = render(<NoteEditor value="**旧**" onSave={() => undefined} />);
    expect(screen.getByTestId('detail-note-render').textContent).toBe('旧');
    rerender(<NoteEditor value="新的" onSave={() => undefined} />);
    expect(field().value).toBe('新的');
    fireEvent.focus(field());
    expect(screen.queryByTestId('detail-note-render')).toBeNull();
    type('# 标题');
    act(() => vi.advanceTimersByTime(200));
    expect(screen.getByTestId('note-live-preview').querySelector('[data-md="h"]')?.textContent).toBe('标题');
  });

  it('inserts at the end when the field has no focus, and arms the save', () => {
    const onSave = vi.fn();
    const api = createRef<NoteEditorApi>();
    render(<NoteEditor value="备注" onSave={onSave} apiRef={api} />);
    act(() => api.current!.insertAtCursor('[附件:a.pdf](attach:a1)'));
    expect(field().value).toBe('备注[附件:a.pdf](attach:a1)');
    act(() => vi.advanceTimersByTime(600));
    expect(onSave).toHaveBeenCalledWith('备注[附件:a.pdf](attach:a1)');
  });
});

describe('MarkdownView', () => {
  it('shows markup typed in a note as text and a link as its label and address, never an anchor', () => {
    const { container } = render(<MarkdownView text={'<img src=x onerror=alert(1)> [站](https://a.cn) [](https://b.cn)'} />);
    expect(container.querySelector('img, a, script')).toBeNull();
    expect(container.textContent).toBe('<img src=x onerror=alert(1)> 站(https://a.cn) https://b.cn');
  });

  it('groups list items by kind and numbers a list from its first item', () => {
    const { container } = render(<MarkdownView text={'3. 三\n4. 四\n- 甲\n1. 一'} />);
    const lists = [...container.querySelectorAll('[data-md="list"]')];
    expect(lists.map((l) => [l.getAttribute('data-ordered'), l.getAttribute('start'), l.querySelectorAll('li').length])).toEqual([
      ['1', '3', 2],
      [null, null, 1],
      ['1', '1', 1],
    ]);
  });

  it('reads a missing attachment as no longer in the attachments', () => {
    const { container } = render(<MarkdownView text="[附件:报价单.pdf](attach:a1)" />);
    expect(container.querySelector('[data-md="attach"]')?.textContent).toBe('报价单.pdf(已不在附件区)');
    const found = render(<MarkdownView text="[附件:x](attach:a1)" lookup={() => ({ name: '报价单.pdf', size: 2049 })} />);
    expect(found.container.querySelector('[data-md="attach"]')?.textContent).toBe('报价单.pdf3 KB');
  });
});
