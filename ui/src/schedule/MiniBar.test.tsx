import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { usePrefs } from '../prefs';
import { setClock } from './clock';
import { DraftRefused } from '../platform/handoff';
import { MINI_ADD_FAILED_TEXT, MiniBar } from './MiniBar';

// The bridge as the mini window sees it inside the desktop shell.
const bridge = vi.hoisted(() => ({
  kind: 'nolt-shell',
  addDraftInMain: vi.fn(),
  removeInMain: vi.fn(async () => undefined),
  sayInMain: vi.fn(async () => undefined),
  showMain: vi.fn(async () => undefined),
  hideWindow: vi.fn(async () => undefined),
  onMiniToggled: vi.fn((_cb: () => void) => () => undefined),
  focusLost: null as null | (() => void),
  onFocusLost: vi.fn((cb: () => void) => {
    bridge.focusLost = cb;
    return () => (bridge.focusLost = null);
  }),
}));

vi.mock('../platform', async (original) => ({
  ...(await original<typeof import('../platform')>()),
  platform: bridge,
  SHELL_KIND: 'nolt-shell',
}));

const input = () => screen.getByTestId('mini-input') as HTMLInputElement;

async function type(text: string) {
  fireEvent.change(input(), { target: { value: text } });
}

async function press(key: string, init: Partial<KeyboardEventInit> = {}) {
  await act(async () => {
    fireEvent.keyDown(input(), { key, ...init });
  });
}

function local(y: number, mo: number, d: number, h = 0, mi = 0): string {
  return new Date(y, mo - 1, d, h, mi, 0, 0).toISOString();
}

beforeEach(() => {
  setClock(new Date(2026, 11, 17, 10, 0)); // Thursday 17 December 2026, 10:00
  vi.clearAllMocks();
  bridge.addDraftInMain.mockResolvedValue('i101');
  usePrefs.setState({ miniAutoHide: true, offline: false });
});

afterEach(() => {
  setClock(null);
  cleanup();
});

describe('MiniBar', () => {
  it('turns a line into a to-do in the main window and confirms it with its time and title', async () => {
    render(<MiniBar />);
    expect(document.activeElement).toBe(input());
    await type('明天3点交周报');
    await press('Enter');
    expect(bridge.addDraftInMain).toHaveBeenCalledWith(
      { kind: 'todo', title: '交周报', dueAt: local(2026, 12, 18, 15) },
      { kind: 'mini', at: new Date(2026, 11, 17, 10, 0).toISOString() },
      { reqId: expect.stringMatching(/^req-\d+-[0-9a-z]{1,6}$/) },
    );
    expect(screen.getByTestId('mini-added-text').textContent).toBe('加好了 —— 12月18日 15:00 交周报');
    expect(screen.getByText('Nolt · 刚刚')).toBeTruthy();
    expect(input().value).toBe('');
  });

  it('says "未安排" for a to-do without a time', async () => {
    render(<MiniBar />);
    await type('买牛奶');
    await press('Enter');
    expect(screen.getByTestId('mini-added-text').textContent).toBe('加好了 —— 未安排 买牛奶');
  });

  it.each([
    ['明天3点', '这条只有时间,没说要做什么'],
    ['每天', '这条只有时间,没说要做什么'],
  ])('refuses %s, which holds only a time', async (line, notice) => {
    render(<MiniBar />);
    await type(line);
    await press('Enter');
    expect(screen.getByTestId('mini-reject').textContent).toBe(notice);
    expect(bridge.addDraftInMain).not.toHaveBeenCalled();
    expect(input().value).toBe(line);
    // Typing clears the notice.
    await type(line + '交周报');
    expect(screen.queryByTestId('mini-reject')).toBeNull();
  });

  it.each([
    ['：明天开会', '明天开会'],
    [':  问问今天的安排', '问问今天的安排'],
  ])('hands %s to the main window\'s chat and empties the line', async (line, said) => {
    render(<MiniBar />);
    await type(line);
    await press('Enter');
    expect(bridge.sayInMain).toHaveBeenCalledWith(said);
    await vi.waitFor(() => expect(input().value).toBe(''));
    expect(bridge.addDraftInMain).not.toHaveBeenCalled();
  });

  it('does nothing for an empty line or a colon alone', async () => {
    render(<MiniBar />);
    for (const line of ['', '   ', ':']) {
      await type(line);
      await press('Enter');
    }
    expect(bridge.sayInMain).not.toHaveBeenCalled();
    expect(bridge.addDraftInMain).not.toHaveBeenCalled();
  });

  it('never submits while an input method is composing or with Shift held', async () => {
    render(<MiniBar />);
    await type('买牛奶');
    await press('Enter', { isComposing: true } as never);
    await press('Enter', { keyCode: 229 });
    await press('Enter', { shiftKey: true });
    expect(bridge.addDraftInMain).not.toHaveBeenCalled();
  });

  it('shows the failure, keeps the line, and retries as the same capture', async () => {
    bridge.addDraftInMain.mockRejectedValueOnce(new Error('MINI_ADD_TIMEOUT'));
    render(<MiniBar />);
    await type('交周报');
    await press('Enter');
    expect(screen.getByTestId('mini-reject').textContent).toBe(MINI_ADD_FAILED_TEXT);
    expect(screen.queryByTestId('mini-added')).toBeNull();
    expect(input().value).toBe('交周报');

    await press('Enter');
    const [first, second] = bridge.addDraftInMain.mock.calls.map((c) => (c[2] as { reqId: string }).reqId);
    expect(second).toBe(first);
    expect(screen.getByTestId('mini-added-text').textContent).toBe('加好了 —— 未安排 交周报');

    // A new line is a new capture.
    await type('买牛奶');
    await press('Enter');
    expect((bridge.addDraftInMain.mock.calls[2][2] as { reqId: string }).reqId).not.toBe(first);
  });

  it('shows the reason of a refused line without the advice to retry, keeping the line', async () => {
    const line = '交' + '周报'.repeat(110);
    bridge.addDraftInMain.mockRejectedValueOnce(new DraftRefused('标题太长了,最多 200 字'));
    render(<MiniBar />);
    await type(line);
    await press('Enter');
    const notice = screen.getByTestId('mini-reject').textContent;
    expect(notice).toBe('没记上 —— 标题太长了,最多 200 字');
    expect(notice).not.toContain('再按一次回车');
    expect(input().value).toBe(line);
    expect(screen.queryByTestId('mini-added')).toBeNull();
  });

  const SHORTER = '交周报'.repeat(10);
  let toggled: () => void = () => undefined;
  it.each<[string, () => Promise<void>]>([
    ['the line is emptied', async () => type('')],
    [
      'a talk line is entered',
      async () => {
        await type(':问一下');
        await press('Enter');
      },
    ],
    ['the bar hides on focus loss', async () => act(() => bridge.focusLost?.())],
    [
      'the host hides the bar',
      async () => {
        const visibility = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
        act(() => {
          document.dispatchEvent(new Event('visibilitychange'));
        });
        visibility.mockRestore();
      },
    ],
    ['Ctrl+Enter opens the main window', async () => press('Enter', { ctrlKey: true })],
    ['the hotkey hid the bar and shows it again', async () => act(() => toggled())],
  ])('"改一下" is forgotten when %s: a later line adds a new to-do', async (_road, road) => {
    bridge.onMiniToggled.mockImplementation((cb: () => void) => ((toggled = cb), () => undefined));
    render(<MiniBar />);
    await type('明天3点交周报');
    await press('Enter');
    await act(async () => fireEvent.click(screen.getByText('改一下')));
    await road();
    await type(SHORTER);
    await press('Enter');
    const calls = bridge.addDraftInMain.mock.calls;
    expect(calls).toHaveLength(2);
    expect(calls[1][2]).not.toHaveProperty('replaces');
  });

  it('"撤销" removes the item in the main window and puts its title back', async () => {
    render(<MiniBar />);
    await type('明天3点交周报');
    await press('Enter');
    await act(async () => fireEvent.click(screen.getByText('撤销')));
    expect(bridge.removeInMain).toHaveBeenCalledWith('todo', 'i101');
    expect(screen.queryByTestId('mini-added')).toBeNull();
    expect(input().value).toBe('交周报');
    // After the undo, Enter adds anew rather than replacing the removed item.
    await press('Enter');
    expect(bridge.addDraftInMain.mock.calls[1][2]).not.toHaveProperty('replaces');
  });

  it('"改一下" puts the title back and the next Enter replaces the first item', async () => {
    render(<MiniBar />);
    await type('明天3点交周报');
    await press('Enter');
    await act(async () => fireEvent.click(screen.getByText('改一下')));
    expect(input().value).toBe('交周报');
    expect(bridge.removeInMain).not.toHaveBeenCalled();
    await type('交季度周报');
    await press('Enter');
    expect(bridge.addDraftInMain.mock.calls[1][2]).toMatchObject({ replaces: 'i101' });
    // The time stays with the item when the new line names none.
    expect(screen.getByTestId('mini-added-text').textContent).toBe('加好了 —— 12月18日 15:00 交季度周报');
    // Once replaced, the next line is a capture of its own.
    await type('买牛奶');
    await press('Enter');
    expect(bridge.addDraftInMain.mock.calls[2][2]).not.toHaveProperty('replaces');
  });

  it('Escape closes the card, then clears the line, then hides the window', async () => {
    render(<MiniBar />);
    await type('买牛奶');
    await press('Enter');
    await type('');
    await press('Escape');
    expect(bridge.hideWindow).not.toHaveBeenCalled();
    await type('还有一条');
    await press('Escape');
    expect(input().value).toBe('');
    expect(bridge.hideWindow).not.toHaveBeenCalled();
    await press('Escape');
    expect(bridge.hideWindow).toHaveBeenCalledTimes(1);
  });

  it('Escape first closes a confirmation card', async () => {
    render(<MiniBar />);
    await type('买牛奶');
    await press('Enter');
    await press('Escape');
    expect(screen.queryByTestId('mini-added')).toBeNull();
    expect(bridge.hideWindow).not.toHaveBeenCalled();
  });

  it('Ctrl+Enter opens the main window and hides the bar without adding', async () => {
    render(<MiniBar />);
    await type('买牛奶');
    await press('Enter', { ctrlKey: true });
    expect(bridge.showMain).toHaveBeenCalled();
    expect(bridge.hideWindow).toHaveBeenCalled();
    expect(bridge.addDraftInMain).not.toHaveBeenCalled();
  });

  it('hides itself on focus loss while auto-hide is on, and stops when it goes off', async () => {
    render(<MiniBar />);
    act(() => bridge.focusLost?.());
    await act(async () => window.dispatchEvent(new Event('blur')));
    expect(bridge.hideWindow).toHaveBeenCalledTimes(2);
    act(() => usePrefs.setState({ miniAutoHide: false }));
    expect(bridge.focusLost).toBeNull();
    await act(async () => window.dispatchEvent(new Event('blur')));
    expect(bridge.hideWindow).toHaveBeenCalledTimes(2);
  });

  it('hides on a focus loss right after the bar shows', async () => {
    let toggled: () => void = () => undefined;
    bridge.onMiniToggled.mockImplementation((cb: () => void) => ((toggled = cb), () => undefined));
    render(<MiniBar />);
    act(() => toggled());
    act(() => bridge.focusLost?.());
    expect(bridge.hideWindow).toHaveBeenCalledTimes(1);
  });

  it('shows the offline pill only while offline', () => {
    render(<MiniBar />);
    expect(screen.queryByTestId('mini-offline')).toBeNull();
    act(() => usePrefs.setState({ offline: true }));
    expect(screen.getByTestId('mini-offline').textContent).toBe('离线');
    expect(screen.getByText('Esc 隐藏 · Ctrl+Enter 主窗')).toBeTruthy();
  });
});
