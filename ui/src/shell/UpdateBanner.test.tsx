import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { resetToastsForTests, useToasts } from '../undo/toasts';
import { UpdateBanner } from './UpdateBanner';
import { deferred } from '../testing/deferred';
import { serialWriter } from '../storage/serialWriter';
import { resetWriteFailuresForTests } from '../storage/writeFailure';
import { offerUpdate, restartHeldText, RESTART_FAILED_TEXT, UPDATE_FAILED_TEXT, useUpdateOffer, wrapApply } from './updateOffer';

beforeEach(() => {
  useUpdateOffer.setState({ version: null, apply: null, dismissed: false });
  resetToastsForTests();
});
afterEach(() => cleanup());

describe('update offer', () => {
  it.each(['latest', 'unavailable', 'failed'] as const)('"%s" shows no banner and no message', async (answer) => {
    render(<UpdateBanner />);
    await act(() => offerUpdate(async () => answer));
    expect(screen.queryByTestId('update-banner')).toBeNull();
    expect(useToasts.getState().toasts).toEqual([]);
  });

  it('a check that throws is silent', async () => {
    await offerUpdate(async () => {
      throw new Error('offline');
    });
    expect(useUpdateOffer.getState().version).toBeNull();
  });

  it('an offer shows the banner; applying runs the update, putting it off hides it until a new offer', async () => {
    const apply = vi.fn(async () => {});
    render(<UpdateBanner />);
    await act(() => offerUpdate(async () => ({ version: '0.3.0', apply })));
    expect(screen.getByTestId('update-banner').textContent).toContain('0.3.0 可以更新了');
    expect(screen.getByText('点右边下载,装好后重启生效 —— 现在不打断你。')).toBeTruthy();

    await act(async () => fireEvent.click(screen.getByText('下载并重启装上')));
    expect(apply).toHaveBeenCalledTimes(1);

    fireEvent.click(screen.getByText('下次再说'));
    expect(screen.queryByTestId('update-banner')).toBeNull();
    act(() => useUpdateOffer.getState().offer('0.3.1', apply));
    fireEvent.click(screen.getByRole('button', { name: '关掉' }));
    expect(screen.queryByTestId('update-banner')).toBeNull();
  });

  it('a failed apply toasts for 15 s and keeps the banner for another try', async () => {
    const apply = vi.fn(async () => {
      throw '更新没装上: 更新包的签名校验不过';
    });
    render(<UpdateBanner />);
    await act(() => offerUpdate(async () => ({ version: '0.3.0', apply })));
    await act(async () => fireEvent.click(screen.getByText('下载并重启装上')));
    const toasts = useToasts.getState().toasts;
    expect(toasts).toHaveLength(1);
    expect(toasts[0]).toMatchObject({ text: UPDATE_FAILED_TEXT, icon: 'bell', ttl: 15000 });
    expect(screen.getByTestId('update-banner')).toBeTruthy();
  });

  // The bridge's apply: install, the hook before the restart, restart. Each step that fails says
  // what happened: nothing installed, installed but held back for unsaved changes, or installed
  // and not restarted (the next start runs the new version).
  it.each([
    ['the install fails', 'install', [], ['install'], UPDATE_FAILED_TEXT],
    ['a change is not stored', null, ['日程与待办', '记忆'], ['install', 'settle'], restartHeldText(['日程与待办', '记忆'])],
    ['the restart fails', 'restart', [], ['install', 'settle', 'restart'], RESTART_FAILED_TEXT],
    ['nothing fails', null, [], ['install', 'settle', 'restart'], null],
  ] as const)('%s', async (_name, failing, unsaved, steps, toast) => {
    const done: string[] = [];
    const apply = async (beforeRestart?: () => Promise<void>) => {
      done.push('install');
      if (failing === 'install') throw '更新没装上: 下载失败';
      await beforeRestart?.();
      done.push('restart');
      if (failing === 'restart') throw '重启失败: Permission denied';
    };
    const settle = async () => {
      done.push('settle');
      return [...unsaved];
    };
    await wrapApply(apply, settle)();
    expect(done).toEqual(steps);
    expect(useToasts.getState().toasts.map((t) => [t.text, t.ttl])).toEqual(toast ? [[toast, 15000]] : []);
  });

  it('restarts only after a save still running has been written', async () => {
    resetWriteFailuresForTests();
    const disk = deferred();
    const writer = serialWriter(async () => disk.promise, '日程与待办');
    void writer.run();
    let restarted = false;
    const applying = wrapApply(async (beforeRestart) => {
      await beforeRestart?.();
      restarted = true;
    })();
    await new Promise((r) => setTimeout(r, 0));
    expect(restarted).toBe(false);
    disk.resolve();
    await applying;
    expect(restarted).toBe(true);
  });
});
