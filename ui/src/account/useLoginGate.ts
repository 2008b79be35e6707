// The login gate as the main window's root sees it: whether the login screen replaces the app
// (forced) or was asked for (visible). Once the gate settles without forcing, the user has
// "entered" and the account banners may speak.
import { useEffect } from 'react';
import { useShallow } from 'zustand/react/shallow';

import { usePrefs } from '../prefs';
import { clearLoginProgress } from './loginFlow';
import { loginGateForced, loginGateSettled, loginGateVisible } from './loginGate';
import { useAccount } from './useAccount';

export function useLoginGate(): { forced: boolean; visible: boolean } {
  const prefsHydrated = usePrefs((s) => s.prefsHydrated);
  const markEntered = usePrefs((s) => s.markEntered);
  const account = useAccount(
    useShallow((s) => ({
      enabled: s.enabled,
      authed: s.authed,
      anyAvailable: s.anyAvailable,
      methodsState: s.methodsState,
      showLogin: s.showLogin,
    })),
  );
  const inputs = { prefsHydrated, ...account };
  const settled = loginGateSettled(inputs);
  const forced = loginGateForced(inputs);
  const visible = loginGateVisible(inputs);

  useEffect(() => {
    if (settled && !forced) void markEntered();
  }, [settled, forced, markEntered]);

  // A login that went through leaves no code stage to come back to.
  useEffect(() => {
    if (account.authed) clearLoginProgress();
  }, [account.authed]);

  return { forced, visible };
}
