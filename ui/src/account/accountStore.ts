// The account store: login state, the service's login methods, the code-request countdown and the
// account-info refresh. The login screen, the banners, the settings and the rail read it.
import { create } from 'zustand';

import { CloudError, type CloudClient, type LoginMethod } from './cloudClient';

export type MeState = 'idle' | 'syncing' | 'ok' | 'failed';
export type MethodsState = 'idle' | 'loading' | 'ok' | 'failed';

export interface AccountToast {
  text: string;
  icon: 'bell';
  ttlMs?: number;
  action?: { label: string; run: () => void };
}

export interface AccountDeps {
  client: CloudClient;
  /** Shows a toast on the page's toaster. */
  toast(toast: AccountToast): void;
  /** The preferences remember that the user got in and logged in once. */
  noteLoggedIn(): void;
  now?: () => number;
}

export interface AccountState {
  enabled: boolean;
  authed: boolean;
  meState: MeState;
  meBannerDismissed: boolean;
  methods: LoginMethod[] | null;
  anyAvailable: boolean | null;
  methodsState: MethodsState;
  methodsCheckedAt: number | null;
  showLogin: boolean;
  phoneMasked: string;
  identityMasked: string;
  devCodeHint: string;
  codeTtlMinutes: number | null;
  countdown: number;
  busy: boolean;
  error: string;
  errorCode: string;

  /** Reads the stored tokens (once per page) and sets `authed` from them. */
  hydrateAccount(): Promise<void>;
  loadMethods(): Promise<void>;
  openLogin(): void;
  closeLogin(): void;
  dismissMeBanner(): void;
  sendCode(identity: string): Promise<void>;
  login(identity: string, code: string): Promise<void>;
  logout(): Promise<void>;
  resumeCountdown(seconds: number): void;
  syncMe(afterLogin?: boolean): Promise<void>;
}

export const CODE_COOLDOWN_S = 60;
export const EXPIRED_TEXT = '登录已过期,重新登录后可继续云端对话';
export const ME_FAILED_TEXT = '账号信息没取到 —— 你已经登录了,日程和提醒照常。';

function messageOf(err: unknown): string {
  return err instanceof Error ? err.message : typeof err === 'string' ? err : '';
}

export function createAccountStore(deps: AccountDeps) {
  const { client } = deps;
  const now = deps.now ?? Date.now;
  let ticker: ReturnType<typeof setInterval> | null = null;
  let tokensRead: Promise<void> | null = null;

  return create<AccountState>()((set, get) => {
    function startCountdown(seconds: number) {
      if (ticker !== null) clearInterval(ticker);
      set({ countdown: seconds });
      ticker = setInterval(() => {
        const left = get().countdown;
        if (left <= 1) {
          set({ countdown: 0 });
          if (ticker !== null) clearInterval(ticker);
          ticker = null;
        } else {
          set({ countdown: left - 1 });
        }
      }, 1000);
    }

    async function readTokens() {
      if (!client.enabled) return;
      tokensRead ??= client.loadTokens().then(() => {
        set({ authed: client.getToken() !== null });
      });
      await tokensRead;
    }

    return {
      enabled: client.enabled,
      authed: client.enabled && client.getToken() !== null,
      meState: 'idle',
      meBannerDismissed: false,
      methods: null,
      anyAvailable: null,
      methodsState: 'idle',
      methodsCheckedAt: null,
      showLogin: false,
      phoneMasked: '',
      identityMasked: '',
      devCodeHint: '',
      codeTtlMinutes: null,
      countdown: 0,
      busy: false,
      error: '',
      errorCode: '',

      hydrateAccount: readTokens,

      async loadMethods() {
        if (!client.enabled) return;
        set({ methodsState: 'loading' });
        // The login gate settles on the methods' answer; it must know by then whether the keyring
        // holds a login, or it would force the login screen on a logged-in user.
        await readTokens();
        try {
          const reply = await client.methods();
          set({
            methods: reply.methods,
            anyAvailable: reply.anyAvailable,
            methodsState: 'ok',
            methodsCheckedAt: now(),
          });
        } catch {
          set({ methodsState: 'failed', methodsCheckedAt: now() });
        }
      },

      openLogin: () => set({ showLogin: true }),
      closeLogin: () => set({ showLogin: false }),
      dismissMeBanner: () => set({ meBannerDismissed: true }),

      async sendCode(identity) {
        set({ busy: true, error: '', errorCode: '' });
        try {
          const reply = await client.requestCode(identity);
          set({ devCodeHint: reply.devCode ?? '', codeTtlMinutes: reply.ttlMinutes ?? null });
          startCountdown(CODE_COOLDOWN_S);
        } catch (err) {
          const e = err instanceof CloudError ? err : undefined;
          set({ error: messageOf(err) || '发送失败', errorCode: e?.code ?? '' });
          if (e?.code === 'SMS_COOLDOWN' && typeof e.coolSeconds === 'number') startCountdown(e.coolSeconds);
        } finally {
          set({ busy: false });
        }
      },

      async login(identity, code) {
        set({ busy: true, error: '', errorCode: '' });
        try {
          const user = await client.login(identity, code);
          const phoneMasked = user.phoneMasked ?? '';
          set({
            authed: true,
            showLogin: false,
            phoneMasked,
            identityMasked: user.identityMasked ?? phoneMasked,
            devCodeHint: '',
          });
          deps.noteLoggedIn();
          void get().syncMe(true);
        } catch (err) {
          set({
            error: messageOf(err),
            errorCode: err instanceof CloudError ? (err.code ?? '') : '',
          });
        } finally {
          set({ busy: false });
        }
      },

      async logout() {
        set({ authed: false, meState: 'idle', phoneMasked: '', identityMasked: '', devCodeHint: '' });
        await client.logout();
      },

      resumeCountdown(seconds) {
        if (seconds > 0) startCountdown(seconds);
      },

      async syncMe(afterLogin = false) {
        await readTokens();
        if (!get().authed) return;
        set({ meState: 'syncing' });
        try {
          const reply = await client.me();
          set(reply.identityMasked ? { meState: 'ok', identityMasked: reply.identityMasked } : { meState: 'ok' });
        } catch (err) {
          if (err instanceof CloudError && err.status === 401 && !afterLogin) {
            await get().logout();
            deps.toast({ text: EXPIRED_TEXT, icon: 'bell' });
            return;
          }
          set({ meState: 'failed', meBannerDismissed: false });
          deps.toast({
            text: ME_FAILED_TEXT,
            icon: 'bell',
            ttlMs: 15000,
            action: { label: '重试', run: () => void get().syncMe() },
          });
        }
      },
    };
  });
}

export type AccountStore = ReturnType<typeof createAccountStore>;
