// The thin row above the pages about the account: the account information could not be fetched,
// no login method is open yet, or logging in has become possible. At most one shows; nothing at
// all when the build has no account service.
import type { ReactNode } from 'react';
import { Info, LogIn, TriangleAlert, type LucideIcon } from 'lucide-react';
import { useShallow } from 'zustand/react/shallow';

import { useLocalAi } from '../assistant/turn/localAi';
import { usePrefs } from '../prefs';
import { accountBannerKind, noAccountFeatures } from './loginGate';
import { useAccount } from './useAccount';

type Tone = 'warn' | 'accent' | 'plain';

const TONE: Record<Tone, { row: string; icon: string }> = {
  warn: { row: 'border-warn-soft bg-warn-soft/50', icon: 'text-warn-ink' },
  accent: { row: 'border-accent-soft bg-accent-ghost', icon: 'text-accent-deep' },
  plain: { row: 'border-line bg-panel', icon: 'text-sub' },
};

const BUTTON = 't-fast h-7 shrink-0 rounded-md px-2.5 text-[12.5px]';

function Banner({ testId, tone, Icon, children, buttons }: { testId: string; tone: Tone; Icon: LucideIcon; children: ReactNode; buttons: ReactNode }) {
  return (
    <div role="region" aria-label="账号" data-testid={testId} className={`fade-in flex shrink-0 items-center gap-2.5 border-b px-4 py-1.5 text-[12.5px] ${TONE[tone].row}`}>
      <Icon aria-hidden="true" size={14} className={`shrink-0 ${TONE[tone].icon}`} />
      <span className="min-w-0 flex-1 truncate text-sub">{children}</span>
      {buttons}
    </div>
  );
}

export function AccountBanners() {
  const account = useAccount(
    useShallow((s) => ({
      enabled: s.enabled,
      authed: s.authed,
      meState: s.meState,
      meBannerDismissed: s.meBannerDismissed,
      methodsState: s.methodsState,
      anyAvailable: s.anyAvailable,
    })),
  );
  const prefs = usePrefs(
    useShallow((s) => ({
      everEntered: s.everEntered,
      everLoggedIn: s.everLoggedIn,
      zeroBannerClosed: s.zeroBannerClosed,
      inviteClosed: s.inviteClosed,
      setPrefs: s.setPrefs,
    })),
  );
  const localReady = useLocalAi((s) => s.ready);
  if (!account.enabled) return null;

  if (account.authed && account.meState === 'failed' && !account.meBannerDismissed) {
    return (
      <Banner
        testId="banner-mefail"
        tone="warn"
        Icon={TriangleAlert}
        buttons={
          <>
            <button type="button" disabled={account.meState !== 'failed'} onClick={() => void useAccount.getState().syncMe()} className={`${BUTTON} bg-warn-soft text-warn-ink hover:brightness-95 disabled:opacity-50`}>
              重试
            </button>
            <button type="button" onClick={() => useAccount.getState().dismissMeBanner()} className={`${BUTTON} text-sub hover:text-ink`}>
              知道了
            </button>
          </>
        }
      >
        <b className="font-semibold text-ink">账号信息没取到</b> —— 你已经登录了,日程和提醒照常。
      </Banner>
    );
  }

  const kind = accountBannerKind({ ...account, ...prefs });
  if (kind === 'zero') {
    return (
      <Banner
        testId="banner-zero"
        tone="plain"
        Icon={Info}
        buttons={
          <button type="button" onClick={() => void prefs.setPrefs({ zeroBannerClosed: true })} className={`${BUTTON} text-sub hover:bg-accent-ghost hover:text-ink`}>
            知道了
          </button>
        }
      >
        <b className="font-semibold text-ink">现在还没有可用的登录方式</b> —— 先用着。{noAccountFeatures(localReady)}都不需要账号。
      </Banner>
    );
  }
  if (kind === 'invite') {
    return (
      <Banner
        testId="banner-invite"
        tone="accent"
        Icon={LogIn}
        buttons={
          <>
            <button type="button" onClick={() => useAccount.getState().openLogin()} className={`${BUTTON} bg-accent font-medium text-on-accent hover:bg-accent-hover`}>
              去登录
            </button>
            <button type="button" onClick={() => void prefs.setPrefs({ inviteClosed: true })} className={`${BUTTON} text-sub hover:bg-accent-ghost hover:text-ink`}>
              以后再说
            </button>
          </>
        }
      >
        <b className="font-semibold text-ink">现在可以登录了</b> —— 登录之后能用云端对话。你的日程和提醒照旧,它们本来就不需要账号。
      </Banner>
    );
  }
  return null;
}
