import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { LoginScreen } from './LoginScreen';
import { DOMAIN_REFUSED, PROGRESS_KEY, readLoginProgress } from './loginFlow';
import { useAccount } from './useAccount';

const NOW = new Date('2026-12-17T10:00:00+08:00').getTime();
const initial = useAccount.getState();
const sendCode = vi.fn<(identity: string) => Promise<void>>();
const login = vi.fn<(identity: string, code: string) => Promise<void>>();

const methods = [
  { kind: 'email', group: 'primary', available: true },
  { kind: 'phone', group: 'primary', available: true },
  { kind: 'wechat', group: 'social', available: false },
];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  vi.setSystemTime(NOW);
  localStorage.clear();
  sendCode.mockReset().mockImplementation(async () => {
    useAccount.setState({ codeTtlMinutes: 5 });
    useAccount.getState().resumeCountdown(60);
  });
  login.mockReset().mockResolvedValue(undefined);
  useAccount.setState({ ...initial, methods, anyAvailable: true, methodsState: 'ok', sendCode, login });
});

afterEach(() => {
  cleanup();
  useAccount.getState().resumeCountdown(1);
  vi.advanceTimersByTime(1000);
  vi.useRealTimers();
});

const press = (testId: string) => fireEvent.click(screen.getByTestId(testId));

async function toCodeStage(typed: string) {
  press('login-go-email');
  fireEvent.change(screen.getByTestId('login-target'), { target: { value: typed } });
  await act(async () => press('login-send'));
}

describe('LoginScreen', () => {
  it('sends an address typed in capitals lower-cased and opens the code stage with it masked', async () => {
    render(<LoginScreen forced />);
    await toCodeStage('Me@Example.COM');
    expect(sendCode).toHaveBeenCalledWith('me@example.com');
    expect(screen.getByTestId('login-sent-to').textContent).toBe('已发到 me***@example.com · 5 分钟内有效');
    expect(readLoginProgress()).toEqual({ stage: 'code', channel: 'email', target: 'me@example.com', cooldownUntil: NOW + 60_000 });
    expect(screen.getByTestId('otp-0').getAttribute('autocomplete')).toBe('one-time-code');
    expect(screen.getByTestId('otp-0').getAttribute('inputmode')).toBe('numeric');
    // Going back forgets the progress; the send button counts down and does nothing meanwhile.
    fireEvent.click(screen.getByText('换个邮箱'));
    expect(readLoginProgress()).toBeNull();
    expect(screen.getByTestId('login-send').textContent).toBe('60 秒后可重发');
    press('login-send');
    expect(sendCode).toHaveBeenCalledTimes(1);
  });

  it('comes back to the code stage after a restart, with the rest of the countdown', () => {
    localStorage.setItem(PROGRESS_KEY, JSON.stringify({ stage: 'code', channel: 'email', target: 'me@example.com', cooldownUntil: NOW + 42_300 }));
    render(<LoginScreen forced />);
    expect(screen.getByTestId('login-sent-to').textContent).toContain('me***@example.com');
    expect(screen.getByTestId('login-countdown').textContent).toBe('43 秒后可重发');
    act(() => vi.advanceTimersByTime(3000));
    expect(screen.getByTestId('login-countdown').textContent).toBe('40 秒后可重发');
  });

  it('starts at home when the stored progress is over or broken', () => {
    localStorage.setItem(PROGRESS_KEY, JSON.stringify({ stage: 'code', channel: 'email', target: '' }));
    render(<LoginScreen forced />);
    expect(screen.getByTestId('login-main')).toBeTruthy();
    expect(useAccount.getState().countdown).toBe(0);
  });

  it('logs in at once when a paste holds six digits, and by typing the sixth', async () => {
    render(<LoginScreen forced />);
    await toCodeStage('me@example.com');
    fireEvent.paste(screen.getByTestId('otp-0'), { clipboardData: { getData: () => '验证码:654 321。' } });
    act(() => vi.advanceTimersByTime(0));
    expect(login).toHaveBeenCalledWith('me@example.com', '654321');

    login.mockClear();
    fireEvent.paste(screen.getByTestId('otp-0'), { clipboardData: { getData: () => '12345' } });
    act(() => vi.advanceTimersByTime(0));
    expect(login).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(screen.getByTestId('otp-5'));
    fireEvent.change(screen.getByTestId('otp-5'), { target: { value: '9' } });
    act(() => vi.advanceTimersByTime(0));
    expect(login).toHaveBeenCalledWith('me@example.com', '123459');
  });

  it('empties a refused code and focuses the first cell, so the digits typed next make a new code', async () => {
    login.mockImplementation(async () => {
      useAccount.setState({ error: '验证码不对或已过期', errorCode: 'BAD_CODE' });
    });
    render(<LoginScreen forced />);
    await toCodeStage('me@example.com');
    for (const [i, digit] of [...'999999'].entries()) fireEvent.change(screen.getByTestId(`otp-${i}`), { target: { value: digit } });
    await act(async () => vi.advanceTimersByTime(0));
    expect(login.mock.calls).toEqual([['me@example.com', '999999']]);
    expect([0, 1, 2, 3, 4, 5].map((i) => (screen.getByTestId(`otp-${i}`) as HTMLInputElement).value).join('')).toBe('');
    expect(document.activeElement).toBe(screen.getByTestId('otp-0'));
    expect(screen.getByTestId('login-error').textContent).toBe('验证码不对或已过期');
    for (const [i, digit] of [...'100000'].entries()) {
      fireEvent.change(screen.getByTestId(`otp-${i}`), { target: { value: digit } });
      await act(async () => vi.advanceTimersByTime(0));
    }
    expect(login.mock.calls).toEqual([
      ['me@example.com', '999999'],
      ['me@example.com', '100000'],
    ]);
  });

  it('blocks only the address whose domain was refused', async () => {
    sendCode.mockImplementation(async () => {
      useAccount.setState({ error: '这个邮箱域名暂不支持', errorCode: DOMAIN_REFUSED });
    });
    render(<LoginScreen forced />);
    press('login-go-email');
    fireEvent.change(screen.getByTestId('login-target'), { target: { value: 'me@blocked.example' } });
    await act(async () => press('login-send'));
    expect(screen.getByTestId('login-error').className).toContain('text-warn-ink');
    expect(screen.getByTestId('login-send').getAttribute('aria-disabled')).toBe('true');
    await act(async () => press('login-send'));
    expect(sendCode).toHaveBeenCalledTimes(1);

    fireEvent.change(screen.getByTestId('login-target'), { target: { value: 'me@example.com' } });
    expect(screen.getByTestId('login-send').getAttribute('aria-disabled')).toBe('false');
    fireEvent.keyDown(window, { key: 'Escape' });
    press('login-go-phone');
    fireEvent.change(screen.getByTestId('login-target'), { target: { value: '138 1234 5678' } });
    await act(async () => press('login-send'));
    expect(sendCode).toHaveBeenLastCalledWith('13812345678');
  });

  it('shows the format hint only once the field was left or a send was tried', () => {
    render(<LoginScreen forced />);
    press('login-go-phone');
    fireEvent.change(screen.getByTestId('login-target'), { target: { value: '1281234' } });
    expect(screen.queryByTestId('login-bad-format')).toBeNull();
    press('login-send');
    expect(screen.getByTestId('login-bad-format').textContent).toBe('这不像一个手机号 —— 11 位,1 开头');
    expect(sendCode).not.toHaveBeenCalled();
  });

  it('a forced screen cannot be left; one asked for closes with Escape or "先不登录"', () => {
    useAccount.setState({ showLogin: true });
    const { unmount } = render(<LoginScreen forced />);
    expect(screen.queryByTestId('login-close')).toBeNull();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(useAccount.getState().showLogin).toBe(true);
    unmount();

    render(<LoginScreen forced={false} />);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(useAccount.getState().showLogin).toBe(false);
  });

  it('without any open method offers to go in without an account', async () => {
    useAccount.setState({ anyAvailable: false, methods: methods.map((m) => ({ ...m, available: false })), showLogin: true, methodsCheckedAt: NOW });
    render(<LoginScreen forced={false} />);
    expect(screen.getByTestId('login-none').textContent).toContain('日程、提醒都不依赖账号');
    expect(screen.getByText(/刚查过 10:00/)).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByTestId('login-skip'));
    await act(async () => press('login-skip'));
    expect(useAccount.getState().showLogin).toBe(false);
  });

  it('shows the development code as a development build\'s hint', async () => {
    sendCode.mockImplementation(async () => useAccount.setState({ devCodeHint: '111111' }));
    render(<LoginScreen forced />);
    await toCodeStage('me@example.com');
    // Tests run as a development build; the real-app test checks that a normal build shows none.
    expect(screen.getByTestId('dev-code').textContent).toBe('开发模式验证码:111111(生产经邮件/短信下发)');
  });
});
