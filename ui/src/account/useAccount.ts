// The account store of this page, wired to the build's service address, the keyring and the
// page's toaster and preferences.
import { getInternals } from '../platform/internals';
import { isMainWindow } from '../platform/env';
import { usePrefs } from '../prefs';
import { pushToast } from '../undo/toasts';
import { createAccountStore } from './accountStore';
import { createCloudClient } from './cloudClient';
import { CLOUD_BASE_URL } from './config';
import { createTokenVault, hostSecretStore, memorySecretStore, type SecretStore } from './tokenVault';

function secretStore(): SecretStore {
  const internals = getInternals();
  // Only the main window may reach the keyring; the mini window never needs the tokens.
  if (internals && isMainWindow) return hostSecretStore((name, args) => internals.invoke(name, args));
  return memorySecretStore();
}

export const cloudClient = createCloudClient({
  baseUrl: CLOUD_BASE_URL,
  // Only the main window moves tokens an older build left in local storage.
  vault: createTokenVault(secretStore(), isMainWindow ? globalThis.localStorage : undefined),
});

export const useAccount = createAccountStore({
  client: cloudClient,
  toast: (t) =>
    pushToast({
      text: t.text,
      icon: t.icon,
      ...(t.ttlMs !== undefined ? { ttl: t.ttlMs } : {}),
      ...(t.action ? { actions: [{ label: t.action.label, onAction: t.action.run }] } : {}),
    }),
  noteLoggedIn: () => void usePrefs.getState().setPrefs({ everEntered: true, everLoggedIn: true }),
});
