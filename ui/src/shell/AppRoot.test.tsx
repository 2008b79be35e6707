import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { useAccount } from '../account/useAccount';
import { resetLocalAiForTests, useLocalAi } from '../assistant/turn/localAi';
import { useChat } from '../assistant';
import { usePrefs } from '../prefs';
import { useSchedule } from '../schedule/useSchedule';
import { AppRoot, windowPartLoaded } from './AppRoot';

// The bridge of the main window, keeping the handlers the root installs.
const bridge = vi.hoisted(() => {
  const handlers: Record<string, (...args: never[]) => unknown> = {};
  const unsubscribed: string[] = [];
  const on = (name: string) =>
    vi.fn((handler: (...args: never[]) => unknown) => {
      handlers[name] = handler;
      return () => unsubscribed.push(name);
    });
  return {
    handlers,
    unsubscribed,
    kind: 'nolt-shell',
    capabilities: {},
    onSayFromMini: on('say'),
    onAddDraftFromMini: on('addDraft'),
    onRemoveFromMini: on('remove'),
    onOpenSettings: on('openSettings'),
    onMiniToggled: on('miniToggled'),
    onQuitRequested: on('quit'),
    scheduleFocusToast: vi.fn(async () => true),
    cancelFocusToast: vi.fn(async () => undefined),
    notifyReminder: vi.fn(async () => undefined),
    checkUpdate: vi.fn(async () => 'latest'),
    processMemoryMb: vi.fn(async () => 0),
    localAi: { status: vi.fn(async () => ({ runtime_ready: false, model_ready: false, running: false, base_url: '' })) },
  };
});

vi.mock('../platform', async (original) => ({
  ...(await original<typeof import('../platform')>()),
  platform: bridge,
}));

const call = <T,>(name: string, ...args: unknown[]) => (bridge.handlers[name] as (...a: unknown[]) => T)(...args);

// The main window's part comes in a chunk of its own; the page renders the root once it is there.
beforeAll(() => windowPartLoaded);

beforeEach(() => {
  localStorage.clear();
  bridge.unsubscribed.length = 0;
  usePrefs.setState({ view: 'reminders' });
});

afterEach(() => cleanup());

describe('AppRoot in the main window', () => {
  it('creates a to-do asked for by the mini bar once per request, on disk before it answers', async () => {
    render(<AppRoot />);
    await vi.waitFor(() => expect(useSchedule.getState().hydrated).toBe(true));
    const draft = { kind: 'todo', title: '交周报', dueAt: '2026-12-18T07:00:00.000Z' };
    const id = await call<Promise<string>>('addDraft', draft, { kind: 'mini', at: 'x' }, 'req-1');
    expect(await call<Promise<string>>('addDraft', draft, { kind: 'mini', at: 'x' }, 'req-1')).toBe(id);
    expect(useSchedule.getState().todos.filter((t) => t.title === '交周报')).toHaveLength(1);
    const onDisk = JSON.parse(localStorage.getItem('nolt:todos') ?? '[]') as { id: string; source: { kind: string } }[];
    expect(onDisk.find((t) => t.id === id)?.source.kind).toBe('mini');

    // A draft the schema refuses creates nothing.
    await expect(call<Promise<string>>('addDraft', { kind: 'todo', title: '' }, undefined, 'req-2')).rejects.toThrow('标题不能为空');

    act(() => void call('remove', 'todo', id));
    expect(useSchedule.getState().trash.map((t) => t.id)).toContain(id);
  });

  it('brings the today view forward for a line said in the mini bar, and ignores a blank one', async () => {
    render(<AppRoot />);
    act(() => void call('say', '   '));
    expect(usePrefs.getState().view).toBe('reminders');
    act(() => void call('say', ' 明天开会 '));
    expect(usePrefs.getState().view).toBe('today');
  });

  it('sends a line said in the mini bar, or puts it into the chat input while the user must log in first', () => {
    const send = vi.fn(async () => false);
    useChat.setState({ send, draft: '' });
    render(<AppRoot />);
    act(() => void call('say', ' 明天开会 '));
    expect(send).toHaveBeenCalledWith('明天开会');
    useAccount.setState({ enabled: true, authed: false });
    act(() => void call('say', '后天交稿'));
    expect(useChat.getState().draft).toBe('后天交稿');
    expect(send).toHaveBeenCalledTimes(1);
    useAccount.setState({ enabled: false });
  });

  it('reads at start whether the local engine is installed, so a line from the mini bar goes to it without an account', async () => {
    resetLocalAiForTests();
    const installed = { runtime_ready: true, model_ready: true, running: false, base_url: 'http://127.0.0.1:18081' };
    bridge.localAi.status.mockResolvedValueOnce(installed);
    const send = vi.fn(async () => true);
    useChat.setState({ send, draft: '' });
    useAccount.setState({ enabled: true, authed: false });
    render(<AppRoot />);
    await vi.waitFor(() => expect(useLocalAi.getState().ready).toBe(true));
    act(() => void call('say', '后天交稿'));
    expect(send).toHaveBeenCalledWith('后天交稿');
    expect(useChat.getState().draft).toBe('');
    useAccount.setState({ enabled: false });
    resetLocalAiForTests();
  });

  it('opens the settings from the tray and starts over on Ctrl+N, but not on Command+N', () => {
    render(<AppRoot />);
    act(() => void call('openSettings'));
    expect(usePrefs.getState().view).toBe('settings');
    const meta = new KeyboardEvent('keydown', { key: 'n', metaKey: true, cancelable: true });
    act(() => void window.dispatchEvent(meta));
    expect([usePrefs.getState().view, meta.defaultPrevented]).toEqual(['settings', false]);
    const sessions = useChat.getState().sessions.length;
    const ctrl = new KeyboardEvent('keydown', { key: 'N', ctrlKey: true, cancelable: true });
    act(() => void window.dispatchEvent(ctrl));
    expect([usePrefs.getState().view, ctrl.defaultPrevented]).toEqual(['today', true]);
    expect(useChat.getState().sessions).toHaveLength(sessions + 1);
    expect(useChat.getState().activeId).toBe(useChat.getState().sessions[0].id);
  });

  it('follows the network state', () => {
    render(<AppRoot />);
    const online = vi.spyOn(navigator, 'onLine', 'get');
    online.mockReturnValue(false);
    act(() => void window.dispatchEvent(new Event('offline')));
    expect(usePrefs.getState().offline).toBe(true);
    online.mockReturnValue(true);
    act(() => void window.dispatchEvent(new Event('online')));
    expect(usePrefs.getState().offline).toBe(false);
    online.mockRestore();
  });

  it('removes its listeners when it unmounts', () => {
    const { unmount } = render(<AppRoot />);
    unmount();
    expect([...bridge.unsubscribed].sort()).toEqual(['addDraft', 'openSettings', 'quit', 'quit', 'remove', 'say']);
    usePrefs.setState({ view: 'reminders' });
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'n', ctrlKey: true }));
    expect(usePrefs.getState().view).toBe('reminders');
  });
});
