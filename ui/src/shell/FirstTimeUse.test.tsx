import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { usePrefs } from '../prefs/usePrefs';
import { setClock } from '../schedule/clock';
import { useSchedule } from '../schedule/useSchedule';
import { setRepoForTests } from '../storage/openRepo';
import { MemoryRepo } from '../storage/testing';
import { resetToastsForTests, useToasts } from '../undo/toasts';
import { FirstTimeUse, ftuHotkey, matchesHotkey } from './FirstTimeUse';

/** Thursday 17 December 2026, 10:00 in Shanghai. */
const NOW = new Date(2026, 11, 17, 10, 0);
let repo: MemoryRepo;
const toastTexts = () => useToasts.getState().toasts.map((t) => t.text);

beforeEach(() => {
  setClock(NOW);
  repo = new MemoryRepo();
  setRepoForTests(repo);
  resetToastsForTests();
  localStorage.clear();
  useSchedule.setState({ events: [], todos: [], trash: [], slots: [], hydrated: true, readOnly: false });
  usePrefs.setState({ ftuDone: false, nickname: '', hotkey: 'Alt+Space', activeHotkey: 'Alt+Space' });
});
afterEach(() => {
  cleanup();
  setClock(null);
});

const type = (testid: string, value: string) => fireEvent.change(screen.getByTestId(testid), { target: { value } });
const toFirstItem = () => {
  fireEvent.click(screen.getByTestId('ftu-next'));
  fireEvent.click(screen.getByText('按不出来,先跳过'));
};

describe('first-time use', () => {
  it('cuts the name to 12 characters and finishes with it', async () => {
    render(<FirstTimeUse />);
    type('ftu-name', '一二三四五六七八九十abcde');
    expect((screen.getByTestId('ftu-name') as HTMLInputElement).value).toBe('一二三四五六七八九十ab');
    toFirstItem();
    await act(async () => fireEvent.click(screen.getByTestId('ftu-skip')));
    expect(usePrefs.getState()).toMatchObject({ ftuDone: true, nickname: '一二三四五六七八九十ab' });
    expect(screen.queryByTestId('ftu')).toBeNull();
  });

  it('asks for the combination the host registered when the default was taken', () => {
    expect(ftuHotkey('Alt+Space', 'Ctrl+Alt+Space')).toBe('Ctrl+Alt+Space');
    expect(ftuHotkey('Alt+Space', '')).toBe('Alt+Space');
    expect(ftuHotkey('Ctrl+Shift+K', 'Ctrl+Alt+Space')).toBe('Ctrl+Shift+K');
    usePrefs.setState({ activeHotkey: 'Ctrl+Alt+Space' });
    render(<FirstTimeUse />);
    fireEvent.click(screen.getByTestId('ftu-next'));
    expect(screen.getByTestId('ftu-hotkey-title').textContent).toBe('按一下 Ctrl + Alt+Space 试试');
    expect(screen.getByTestId('ftu-caps').querySelectorAll('kbd')).toHaveLength(3);
    expect((screen.getByTestId('ftu-next2') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(window, { key: ' ', altKey: true });
    expect(screen.getByTestId('ftu-hotkey-title').textContent).not.toBe('按到了');
    fireEvent.keyDown(window, { key: ' ', altKey: true, ctrlKey: true });
    expect(screen.getByTestId('ftu-hotkey-title').textContent).toBe('按到了');
    expect((screen.getByTestId('ftu-next2') as HTMLButtonElement).disabled).toBe(false);
  });

  it.each([
    [{ key: 'k', ctrlKey: true, altKey: true, shiftKey: false }, true],
    [{ key: 'K', ctrlKey: true, altKey: true, shiftKey: false }, true],
    [{ key: 'k', ctrlKey: true, altKey: true, shiftKey: true }, false],
    [{ key: 'k', ctrlKey: true, altKey: false, shiftKey: false }, false],
    [{ key: 'j', ctrlKey: true, altKey: true, shiftKey: false }, false],
  ])('a three-key combination matches only exactly: %o', (event, expected) => {
    expect(matchesHotkey(event, 'Ctrl+Alt+K')).toBe(expected);
  });

  it('a chip fills the field without sending; the first item is saved with its time in the toast', async () => {
    render(<FirstTimeUse />);
    toFirstItem();
    fireEvent.click(screen.getByText('明天早上 9 点开周会'));
    expect((screen.getByTestId('ftu-first') as HTMLInputElement).value).toBe('明天早上 9 点开周会');
    expect(useSchedule.getState().events).toEqual([]);
    await act(async () => fireEvent.click(screen.getByTestId('ftu-done')));
    const [event] = useSchedule.getState().events;
    expect(event).toMatchObject({ title: '开周会', source: { kind: 'chat', text: '明天早上 9 点开周会' } });
    expect(toastTexts()).toEqual(['记下了 · 12月18日 09:00 开周会']);
    expect(JSON.parse(repo.data.get('events') ?? '[]')).toHaveLength(1);
    expect(usePrefs.getState().ftuDone).toBe(true);
  });

  it('"以后再说" with text adds nothing', async () => {
    render(<FirstTimeUse />);
    toFirstItem();
    type('ftu-first', '明天下午3点交报告');
    await act(async () => fireEvent.click(screen.getByTestId('ftu-skip')));
    expect(useSchedule.getState().events).toEqual([]);
    expect(useSchedule.getState().todos).toEqual([]);
    expect(usePrefs.getState().ftuDone).toBe(true);
  });

  it('a store that cannot save shows its failure and keeps the text and the step', async () => {
    useSchedule.setState({ hydrated: false, readOnly: true });
    render(<FirstTimeUse />);
    toFirstItem();
    type('ftu-first', '明天下午3点交报告');
    await act(async () => fireEvent.click(screen.getByTestId('ftu-done')));
    expect(toastTexts()).toEqual(['读取本地数据失败,这次不会保存改动,请重启看看']);
    expect(usePrefs.getState().ftuDone).toBe(false);
    expect((screen.getByTestId('ftu-first') as HTMLInputElement).value).toBe('明天下午3点交报告');
  });

  it('a save that fails after the store took the item finishes without "记下了" and adds nothing twice', async () => {
    repo.failSet = new Error('磁盘满了');
    render(<FirstTimeUse />);
    toFirstItem();
    type('ftu-first', '明天下午3点交报告');
    await act(async () => fireEvent.click(screen.getByTestId('ftu-done')));
    expect(toastTexts().some((text) => text.startsWith('记下了'))).toBe(false);
    expect(useSchedule.getState().events.length + useSchedule.getState().todos.length).toBe(1);
    expect(screen.queryByTestId('ftu')).toBeNull();
  });
});
