import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { useAccount } from '../account/useAccount';
import { usePrefs } from '../prefs';
import { useToasts } from '../undo/toasts';
import { initialSyncStatus } from './engine';
import { SyncSettings } from './SyncSettings';
import { useSyncStatus } from './wiring';

beforeEach(() => {
  usePrefs.setState({ syncEnabled: true, offline: false, privacyMode: false, settingsFocus: null });
  useSyncStatus.setState(initialSyncStatus(), true);
  useToasts.setState({ toasts: [] });
});

afterEach(cleanup);

describe('the sync panel', () => {
  it('logged out offers the login instead of the switch', () => {
    render(<SyncSettings authed={false} />);
    fireEvent.click(screen.getByTestId('sync-go-login'));
    expect(useAccount.getState().showLogin).toBe(true);
    expect(screen.queryByTestId('sync-status')).toBeNull();
    act(() => useAccount.getState().closeLogin());
  });

  it('asks the ownership question with the counts, and shows no status line meanwhile', () => {
    useSyncStatus.setState({ ...initialSyncStatus(), phase: 'needs-choice', choice: { event: 3, todo: 0, slot: 0, memory: 2, goal: 0, habit: 0, focus: 0 } });
    render(<SyncSettings authed />);
    expect(screen.getByTestId('sync-choice').textContent).toContain('这台电脑上已有 3 条日程 / 2 条记忆,要带到这个账号吗?');
    expect(screen.queryByTestId('sync-status')).toBeNull();
  });

  it('a manual sync that cannot run explains why, and its toasts replace each other', () => {
    useSyncStatus.setState({ ...initialSyncStatus(), phase: 'idle', lastOkAt: Date.now(), leftBehind: 2, leftBehindBy: { event: 2, todo: 0, slot: 0, memory: 0, goal: 0, habit: 0, focus: 0 } });
    usePrefs.setState({ offline: true });
    render(<SyncSettings authed />);
    expect(screen.getByTestId('sync-status').textContent).toBe('等联网');
    expect(screen.getByTestId('sync-bring-rest').textContent).toContain('把本机剩下的也带上:2 条日程');
    fireEvent.click(screen.getByTestId('sync-now'));
    fireEvent.click(screen.getByTestId('sync-now'));
    const toasts = useToasts.getState().toasts;
    expect(toasts).toHaveLength(1);
    expect(toasts[0].text).toBe('现在同步不了:还没联网。改动都留在本机,联网后自动接着传。');
  });

  it('tells how many pulled records were set aside, and only while there are some', () => {
    useSyncStatus.setState({ ...initialSyncStatus(), phase: 'idle', lastOkAt: Date.now(), setAside: 2 });
    render(<SyncSettings authed />);
    expect(screen.getByTestId('sync-set-aside').textContent).toBe('云端有 2 条记录内容不全或格式不对,已经放在一边,没有存进这台电脑。');
    act(() => useSyncStatus.setState({ setAside: 0 }));
    expect(screen.queryByTestId('sync-set-aside')).toBeNull();
  });

  it('with sync off offers to delete the cloud copy after a second press', () => {
    usePrefs.setState({ syncEnabled: false });
    render(<SyncSettings authed />);
    const del = screen.getByTestId('sync-delete-cloud');
    expect(del.textContent).toBe('删除云端副本');
    fireEvent.click(del);
    expect(del.textContent).toBe('确认删除');
  });

  it('a focus request rings the panel for 2 s and clears itself', async () => {
    render(<SyncSettings authed />);
    act(() => usePrefs.setState({ settingsFocus: 'sync' }));
    expect(document.querySelector('[data-sync-focus="1"]')).not.toBeNull();
    await act(() => new Promise((r) => setTimeout(r, 2100)));
    expect(document.querySelector('[data-sync-focus="1"]')).toBeNull();
    expect(usePrefs.getState().settingsFocus).toBeNull();
  });
});
