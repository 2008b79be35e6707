// The login gate: whether the main window shows the login screen instead of the app, and how a
// line said to the assistant is treated while the user cannot chat through the cloud yet.
import type { MethodsState } from './accountStore';

export interface LoginGateInputs {
  prefsHydrated: boolean;
  /** A cloud account service is configured. */
  enabled: boolean;
  authed: boolean;
  anyAvailable: boolean | null;
  methodsState: MethodsState;
  /** The user asked for the login screen. */
  showLogin: boolean;
}

export function loginGateSettled(i: LoginGateInputs): boolean {
  return i.prefsHydrated && (!i.enabled || i.methodsState === 'ok' || i.methodsState === 'failed');
}

export function loginGateForced(i: LoginGateInputs): boolean {
  return i.enabled && loginGateSettled(i) && i.methodsState === 'ok' && i.anyAvailable === true && !i.authed;
}

export function loginGateVisible(i: LoginGateInputs): boolean {
  return loginGateForced(i) || (i.enabled && i.showLogin && !i.authed);
}

export type ChatSendMode = 'login-first' | 'send';

export function chatSendMode(cloudEnabled: boolean, authed: boolean, localReady: boolean): ChatSendMode {
  return cloudEnabled && !authed && !localReady ? 'login-first' : 'send';
}

export function miniSayAction(gateVisible: boolean, mode: ChatSendMode): 'draft' | 'send' {
  return gateVisible || mode === 'login-first' ? 'draft' : 'send';
}

/** What works without an account. */
export function noAccountFeatures(localReady: boolean): string {
  return localReady ? '日程、提醒、本机对话' : '日程、提醒';
}

export type AccountBannerKind = 'none' | 'zero' | 'invite';

export interface AccountBannerInputs {
  enabled: boolean;
  authed: boolean;
  everEntered: boolean;
  everLoggedIn: boolean;
  methodsState: MethodsState;
  anyAvailable: boolean | null;
  zeroBannerClosed: boolean;
  inviteClosed: boolean;
}

/** Which invitation row the banners show to someone not logged in (the account-info row aside). */
export function accountBannerKind(i: AccountBannerInputs): AccountBannerKind {
  if (!i.enabled || i.authed || !i.everEntered || i.methodsState !== 'ok') return 'none';
  if (i.anyAvailable === false) return i.zeroBannerClosed ? 'none' : 'zero';
  if (i.anyAvailable === true && !i.everLoggedIn) return i.inviteClosed ? 'none' : 'invite';
  return 'none';
}
