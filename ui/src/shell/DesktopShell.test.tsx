import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { useAccount } from '../account/useAccount';
import { usePrefs } from '../prefs';
import { channelBadgeText } from './channel';
import { DesktopShell } from './DesktopShell';
import { keyboardInset } from './keyboardInset';
import { avatarText, NavRail, PRIVACY_MARK_TEXT } from './NavRail';
import { chatColumnWidth, PageWithChat } from './PageWithChat';
import { PRIVACY_STORAGE_NOTE } from './privacyNote';
import { RowBoundary } from './RowBoundary';

function setWidth(width: number) {
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: width });
  window.dispatchEvent(new Event('resize'));
}

beforeEach(() => {
  setWidth(1280);
  usePrefs.setState({ view: 'today', privacyMode: false, offline: false, syncEnabled: false, lastRoute: null, nickname: '' });
  useAccount.setState({ authed: false });
});
afterEach(() => cleanup());

describe('small rules of the frame', () => {
  it.each([
    ['prod', null],
    ['test', 'TEST'],
    ['dev', 'DEV'],
    ['nightly', 'DEV'],
  ])('channel %s shows %s', (channel, text) => expect(channelBadgeText(channel)).toBe(text));

  it.each([
    ['', '你'],
    ['  ', '你'],
    ['小明同学', '小明'],
    ['😀😁x', '😀😁'],
    ['A', 'A'],
  ])('avatar of %j is %j', (nickname, text) => expect(avatarText(nickname)).toBe(text));

  it.each([
    [false, 1000, 424],
    [true, 1000, 46],
    [false, 799, 46],
    [false, 800, 424],
  ])('chat column: collapsed %s at %i px is %i px', (collapsed, width, px) => expect(chatColumnWidth(collapsed, width)).toBe(px));

  it('keyboard inset never goes below zero', () => {
    expect(keyboardInset(500, 0, 800)).toBe(300);
    expect(keyboardInset(800.4, 0, 800)).toBe(0);
    expect(keyboardInset(499.6, 20, 800)).toBe(280);
  });
});

describe('PageWithChat', () => {
  const column = () => screen.getByTestId('chat-column');

  it('collapses below 800 px whatever the toggle says, and returns to the choice when widened', () => {
    render(
      <PageWithChat>
        <p>页面</p>
      </PageWithChat>,
    );
    expect(column().style.width).toBe('424px');
    fireEvent.click(screen.getByTestId('chat-toggle'));
    expect(column().style.width).toBe('46px');
    fireEvent.click(screen.getByTestId('chat-toggle'));
    act(() => setWidth(700));
    expect(column().style.width).toBe('46px');
    fireEvent.click(screen.getByTestId('chat-toggle'));
    expect(column().style.width).toBe('46px');
    act(() => setWidth(1000));
    // The toggle pressed while narrow flipped the choice to collapsed.
    expect(column().style.width).toBe('46px');
    fireEvent.click(screen.getByTestId('chat-toggle'));
    expect(column().style.width).toBe('424px');
  });
});

describe('DesktopShell', () => {
  it('mounts only the current page and switches by the rail; a remounted page starts expanded', () => {
    render(<DesktopShell gateVisible={false} />);
    fireEvent.click(screen.getByTestId('rail-reminders'));
    expect(usePrefs.getState().view).toBe('reminders');
    expect(screen.getAllByTestId('reminders-page')).toHaveLength(1);
    expect(screen.getByTestId('rail-reminders').getAttribute('aria-current')).toBe('page');
    expect(document.querySelectorAll('[data-view]')).toHaveLength(1);

    fireEvent.click(screen.getByTestId('rail-today'));
    fireEvent.click(screen.getByTestId('chat-toggle'));
    expect(screen.getByTestId('chat-column').style.width).toBe('46px');
    fireEvent.click(screen.getByTestId('rail-settings'));
    fireEvent.click(screen.getByTestId('rail-today'));
    expect(screen.getByTestId('chat-column').style.width).toBe('424px');
  });

  it('marks the whole frame inert while the login gate shows', () => {
    render(<DesktopShell gateVisible />);
    expect(screen.getByTestId('desktop-shell').getAttribute('data-gate-inert')).toBe('1');
  });
});

describe('NavRail', () => {
  it('shows the route marks only when one is on, the storage note only with sync on', () => {
    const { container, rerender } = render(<NavRail />);
    expect(container.querySelector('[data-route-mark]')).toBeNull();
    act(() => usePrefs.setState({ privacyMode: true, offline: true }));
    rerender(<NavRail />);
    const marks = [...container.querySelectorAll<HTMLElement>('[data-route-mark]')];
    expect(marks.map((m) => m.dataset.routeMark)).toEqual(['privacy', 'offline']);
    expect(marks[0].title).toBe(PRIVACY_MARK_TEXT);
    act(() => usePrefs.setState({ syncEnabled: true, lastRoute: { reason: 'x', kind: 'local' } }));
    const again = [...container.querySelectorAll<HTMLElement>('[data-route-mark]')];
    expect(again[0].title).toBe(PRIVACY_MARK_TEXT + PRIVACY_STORAGE_NOTE);
    expect(again.map((m) => m.dataset.routeMark)).toEqual(['privacy', 'offline', 'local']);
  });

  it('sends a logged-out user from the sync button to the sync settings, and asks for the login screen from the avatar', () => {
    const openLogin = vi.fn();
    useAccount.setState({ openLogin });
    render(<NavRail />);
    const sync = screen.getByTestId('rail-sync');
    expect(sync.dataset.syncDisplay).toBe('noaccount');
    expect(sync.getAttribute('aria-label')).toBe('多设备同步:登录之后才能开');
    fireEvent.focus(sync);
    expect(screen.getByTestId('rail-sync-tip').textContent).toContain('去登录 →');
    fireEvent.click(sync);
    expect(usePrefs.getState()).toMatchObject({ view: 'settings', settingsFocus: 'sync' });
    fireEvent.click(screen.getByTestId('avatar-noaccount'));
    expect(openLogin).toHaveBeenCalledOnce();
  });
});

describe('RowBoundary', () => {
  it('replaces only the failing row and logs it', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    function Bad(): never {
      throw 'boom';
    }
    render(
      <ul>
        <RowBoundary fallback={(e) => <li>坏了:{e.message}</li>}>
          <Bad />
        </RowBoundary>
        <RowBoundary fallback={() => <li>坏了</li>}>
          <li>好的</li>
        </RowBoundary>
      </ul>,
    );
    expect(screen.getByText('坏了:boom')).toBeTruthy();
    expect(screen.getByText('好的')).toBeTruthy();
    expect(log.mock.calls.some((c) => c[0] === '[RowBoundary] 这一条渲染失败:')).toBe(true);
    log.mockRestore();
  });
});
