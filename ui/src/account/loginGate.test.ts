import { describe, expect, it } from 'vitest';

import {
  accountBannerKind,
  chatSendMode,
  loginGateForced,
  loginGateSettled,
  loginGateVisible,
  miniSayAction,
  noAccountFeatures,
  type AccountBannerInputs,
  type AccountBannerKind,
  type LoginGateInputs,
} from './loginGate';

const base: LoginGateInputs = {
  prefsHydrated: true,
  enabled: true,
  authed: false,
  anyAvailable: true,
  methodsState: 'ok',
  showLogin: false,
};

describe('login gate', () => {
  // [what, inputs changed from `base`, settled, forced, visible]
  const rows: [string, Partial<LoginGateInputs>, boolean, boolean, boolean][] = [
    ['no service: settled once the preferences are read, never shown', { enabled: false, anyAvailable: null, methodsState: 'idle' }, true, false, false],
    ['no service, even when the login screen was asked for', { enabled: false, showLogin: true, methodsState: 'idle' }, true, false, false],
    ['no service, preferences not read yet', { enabled: false, prefsHydrated: false, methodsState: 'idle' }, false, false, false],
    ['service, methods still idle', { methodsState: 'idle' }, false, false, false],
    ['service, methods loading', { methodsState: 'loading' }, false, false, false],
    ['service, preferences not read yet', { prefsHydrated: false }, false, false, false],
    ['service, a method offered, logged out: forced', {}, true, true, true],
    ['service, a method offered, logged in', { authed: true }, true, false, false],
    ['service, logged in, screen asked for', { authed: true, showLogin: true }, true, false, false],
    ['service, no method offered yet', { anyAvailable: false }, true, false, false],
    ['service, no method offered, screen asked for', { anyAvailable: false, showLogin: true }, true, false, true],
    ['service, methods check failed', { methodsState: 'failed' }, true, false, false],
    ['service, methods check failed, screen asked for', { methodsState: 'failed', showLogin: true }, true, false, true],
    ['service, methods still loading, screen asked for', { methodsState: 'loading', showLogin: true }, false, false, true],
  ];
  it.each(rows)('%s', (_what, change, settled, forced, visible) => {
    const inputs = { ...base, ...change };
    expect([loginGateSettled(inputs), loginGateForced(inputs), loginGateVisible(inputs)]).toEqual([settled, forced, visible]);
  });
});

describe('chat send mode and the mini bar say action', () => {
  const rows: [boolean, boolean, boolean, 'login-first' | 'send'][] = [
    [true, false, false, 'login-first'],
    [true, false, true, 'send'],
    [true, true, false, 'send'],
    [false, false, false, 'send'],
  ];
  it.each(rows)('cloud %s, authed %s, local ready %s → %s', (cloud, authed, local, mode) => {
    expect(chatSendMode(cloud, authed, local)).toBe(mode);
  });

  it.each([
    [true, 'send', 'draft'],
    [false, 'login-first', 'draft'],
    [true, 'login-first', 'draft'],
    [false, 'send', 'send'],
  ] as const)('gate visible %s, mode %s → %s', (visible, mode, action) => {
    expect(miniSayAction(visible, mode)).toBe(action);
  });

  it('names what works without an account', () => {
    expect(noAccountFeatures(true)).toBe('日程、提醒、本机对话');
    expect(noAccountFeatures(false)).toBe('日程、提醒');
  });
});

describe('account banner kind', () => {
  const base: AccountBannerInputs = {
    enabled: true,
    authed: false,
    everEntered: true,
    everLoggedIn: false,
    methodsState: 'ok',
    anyAvailable: true,
    zeroBannerClosed: false,
    inviteClosed: false,
  };
  // [what, inputs changed from `base`, kind]
  const rows: [string, Partial<AccountBannerInputs>, AccountBannerKind][] = [
    ['methods open, never logged in', {}, 'invite'],
    ['invitation closed', { inviteClosed: true }, 'none'],
    ['logged in once before', { everLoggedIn: true }, 'none'],
    ['no open method', { anyAvailable: false }, 'zero'],
    ['no open method, row closed', { anyAvailable: false, zeroBannerClosed: true }, 'none'],
    ['no open method, even after a login once', { anyAvailable: false, everLoggedIn: true }, 'zero'],
    ['logged in', { authed: true, anyAvailable: false }, 'none'],
    ['never entered', { everEntered: false }, 'none'],
    ['methods not answered', { methodsState: 'failed', anyAvailable: null }, 'none'],
    ['no service', { enabled: false }, 'none'],
  ];
  it.each(rows)('%s', (_, change, kind) => expect(accountBannerKind({ ...base, ...change })).toBe(kind));
});
