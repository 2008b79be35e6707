import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { usePrefs } from '../prefs/usePrefs';
import { GeneralPage } from './GeneralPage';
import { cutText, hotkeyRowText } from './generalText';
import { WIPE_ARM_MS, useWipeArming } from './wipeArming';
import { useRef, useState } from 'react';

const caps = vi.hoisted(() => ({ autostart: true, tray: true, hotkey: true, mini: true }));
vi.mock('../platform/platform', async (importOriginal) => {
  const real = await importOriginal<typeof import('../platform/platform')>();
  return { ...real, capabilities: { ...real.capabilities, ...caps, get autostart() { return caps.autostart; }, get tray() { return caps.tray; }, get hotkey() { return caps.hotkey; }, get mini() { return caps.mini; } } };
});

describe('hotkey row text', () => {
  it.each([
    ['Ctrl+Alt+K', 'Ctrl+Alt+K', '在任何软件里都能按,不用切回 Nolt。'],
    ['Ctrl+Alt+K', 'ctrl+alt+k', '在任何软件里都能按,不用切回 Nolt。'],
    ['Ctrl+Alt+K', 'Alt+Space', 'Ctrl+Alt+K 被别的程序占用(常见如 PowerToys Run),已改用 Alt+Space。'],
    ['Ctrl+Alt+K', '', 'Ctrl+Alt+K 没能注册上,现在没有唤起迷你条的快捷键 —— 换个组合试试。'],
  ])('%s with %j registered', (hotkey, active, text) => {
    expect(hotkeyRowText(hotkey, active)).toBe(text);
  });

  it.each([
    ['十五个字的称呼一二三四五六七八', 12, '十五个字的称呼一二三四五'],
    ['短', 12, '短'],
    ['😀😀😀', 2, '😀😀'],
    ['北京市海淀区中关村大街一号院二号楼三单元四层', 20, '北京市海淀区中关村大街一号院二号楼三单元'],
  ])('cutText(%j, %d)', (text, max, cut) => {
    expect(cutText(text, max)).toBe(cut);
  });
});

describe('GeneralPage', () => {
  const original = { ...caps };
  const setPrefs = vi.fn(() => Promise.resolve());
  beforeEach(() => {
    usePrefs.setState({ setPrefs, nickname: '', hotkey: 'Alt+Space', activeHotkey: 'Alt+Space' });
  });
  afterEach(() => {
    cleanup();
    Object.assign(caps, original);
    setPrefs.mockClear();
  });

  it.each([
    [{ autostart: true, tray: true, hotkey: true, mini: true }, ['开机时自动启动', '关闭窗口时', '唤起迷你条', '失去焦点就隐藏']],
    [{ autostart: false, tray: false, hotkey: false, mini: false }, []],
  ])('shows the rows its capabilities allow', (given, present) => {
    Object.assign(caps, given);
    render(<GeneralPage />);
    for (const title of ['开机时自动启动', '关闭窗口时', '唤起迷你条', '失去焦点就隐藏']) {
      expect(screen.queryByText(title) !== null).toBe(present.includes(title));
    }
    expect(screen.getByText('启动与常驻')).toBeTruthy();
    expect(screen.getByText('显示工具调用的详情')).toBeTruthy();
  });

  it('cuts a long nickname to 12 characters', () => {
    render(<GeneralPage />);
    fireEvent.change(screen.getByTestId('nickname'), { target: { value: '十五个字的称呼一二三四五六七八' } });
    expect(setPrefs).toHaveBeenCalledWith({ nickname: '十五个字的称呼一二三四五' });
  });
});

function ArmingProbe({ view }: { view: string }) {
  const row = useRef<HTMLDivElement>(null);
  const { armed, arm } = useWipeArming(row, view);
  const [, rerender] = useState(0);
  return (
    <div>
      <div ref={row} data-testid="row">
        <button type="button" data-testid="arm" onClick={() => arm()}>
          arm
        </button>
        <span data-testid="state">{armed ? 'armed' : 'idle'}</span>
      </div>
      <button type="button" data-testid="outside" onClick={() => rerender((n) => n + 1)}>
        outside
      </button>
    </div>
  );
}

describe('wipe arming', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });
  const state = () => screen.getByTestId('state').textContent;

  it('lasts 120 s; arming again (after an export) starts a fresh 120 s', () => {
    render(<ArmingProbe view="settings" />);
    fireEvent.click(screen.getByTestId('arm'));
    act(() => vi.advanceTimersByTime(WIPE_ARM_MS - 1000));
    expect(state()).toBe('armed');
    fireEvent.click(screen.getByTestId('arm'));
    act(() => vi.advanceTimersByTime(WIPE_ARM_MS - 1000));
    expect(state()).toBe('armed');
    act(() => vi.advanceTimersByTime(1000));
    expect(state()).toBe('idle');
  });

  it('a press outside the row or the window losing focus disarms; a press inside does not', () => {
    render(<ArmingProbe view="settings" />);
    fireEvent.click(screen.getByTestId('arm'));
    fireEvent.pointerDown(screen.getByTestId('state'));
    expect(state()).toBe('armed');
    fireEvent.pointerDown(screen.getByTestId('outside'));
    expect(state()).toBe('idle');
    fireEvent.click(screen.getByTestId('arm'));
    act(() => {
      window.dispatchEvent(new Event('blur'));
    });
    expect(state()).toBe('idle');
  });

  it('leaving the settings page disarms', () => {
    const { rerender } = render(<ArmingProbe view="settings" />);
    fireEvent.click(screen.getByTestId('arm'));
    rerender(<ArmingProbe view="today" />);
    expect(state()).toBe('idle');
  });
});
