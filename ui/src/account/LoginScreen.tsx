// The login screen: one road for logging in and signing up, by a code sent to an e-mail address or
// a phone. Three stages: the methods (home), the address (ident) and the code. Shown by the login
// gate, either forced or because the user asked for it.
import { useEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent, type ReactNode } from 'react';
import { Apple, ChevronLeft, ChevronRight, LoaderCircle, Mail, MessageCircle, MessagesSquare, RefreshCw, Smartphone, type LucideIcon } from 'lucide-react';
import dayjs from 'dayjs';
import { useShallow } from 'zustand/react/shallow';

import { useLocalAi } from '../assistant/turn/localAi';
import { Halo, isSubmitEnter } from '../kit';
import { usePrefs } from '../prefs';
import { pushToast } from '../undo/toasts';
import type { LoginMethod } from './cloudClient';
import { MAIL_SENDER } from './config';
import {
  CODE_LENGTH,
  DOMAIN_REFUSED,
  clearLoginProgress,
  devCodeShown,
  maskTarget,
  normalizeTarget,
  pasteCode,
  readLoginProgress,
  remainingCooldown,
  saveLoginProgress,
  sendAllowed,
  splitMethods,
  targetInput,
  targetValid,
  typeIntoCell,
  type LoginChannel,
} from './loginFlow';
import { noAccountFeatures } from './loginGate';
import { useAccount } from './useAccount';

type Stage = 'home' | 'ident' | 'code';

const METHOD_LOOK: Record<string, { label: string; color: string; Icon: LucideIcon }> = {
  phone: { label: '手机号登录', color: 'var(--color-accent)', Icon: Smartphone },
  email: { label: '邮箱登录', color: 'var(--color-slot)', Icon: Mail },
  wechat: { label: '微信登录', color: '#07C160', Icon: MessageCircle },
  qq: { label: 'QQ 登录', color: '#12B7F5', Icon: MessagesSquare },
  apple: { label: 'Apple 登录', color: 'var(--color-ink)', Icon: Apple },
};

function lookOf(kind: string) {
  return METHOD_LOOK[kind] ?? { label: kind, color: 'var(--color-sub)', Icon: ChevronRight };
}

function Spinner({ text }: { text: string }) {
  return (
    <div className="flex items-center justify-center gap-2 py-3 text-[13px] text-sub">
      <LoaderCircle aria-hidden="true" size={15} className="animate-spin" />
      {text}
    </div>
  );
}

function SenderNote() {
  if (!MAIL_SENDER) return null;
  return (
    <p data-testid="login-sender" className="mt-3 text-[12px] leading-5 text-faint">
      验证码来自 <b className="font-semibold text-sub">{MAIL_SENDER}</b>
      <br />
      栖序(Nolt)由 Corvane 开发。别的地址发来的都不是我们。
    </p>
  );
}

function MethodRow({ method, primary, autoFocus, onChoose }: { method: LoginMethod; primary?: boolean; autoFocus?: boolean; onChoose(kind: string): void }) {
  const { label, color, Icon } = lookOf(method.kind);
  const icon = <Icon aria-hidden="true" size={18} strokeWidth={1.8} style={{ color }} className="shrink-0" />;
  if (!method.available) {
    return (
      <button
        type="button"
        data-testid={`login-row-${method.kind}`}
        aria-disabled="true"
        onClick={() => pushToast({ text: '内测期未开放 —— 开通后这里会自己出现,不用更新 App', icon: 'bell', ttl: 6000 })}
        className="flex h-11 w-full items-center gap-3 rounded-xl border border-line px-3.5 text-left text-[13.5px] text-faint opacity-60"
      >
        {icon}
        <span className="flex-1">{label}</span>
        <span className="rounded-full bg-mute px-2 py-0.5 text-[11px] text-mute-ink">未开通</span>
      </button>
    );
  }
  return (
    <button
      type="button"
      data-testid={`login-go-${method.kind}`}
      autoFocus={autoFocus}
      onClick={() => onChoose(method.kind)}
      className={
        'flex h-11 w-full items-center gap-3 rounded-xl px-3.5 text-left text-[13.5px] t-fast ' +
        (primary ? 'bg-accent font-medium text-on-accent hover:bg-accent-hover' : 'border border-line text-ink hover:bg-accent-ghost')
      }
    >
      {primary ? <Icon aria-hidden="true" size={18} strokeWidth={1.8} className="shrink-0" /> : icon}
      <span className="flex-1">{label}</span>
      <ChevronRight aria-hidden="true" size={16} className={primary ? '' : 'text-faint'} />
    </button>
  );
}

function NoMethodBox({ methods, features, onChoose }: { methods: LoginMethod[]; features: string; onChoose(kind: string): void }) {
  const { methodsState, methodsCheckedAt, loadMethods } = useAccount(
    useShallow((s) => ({ methodsState: s.methodsState, methodsCheckedAt: s.methodsCheckedAt, loadMethods: s.loadMethods })),
  );
  const markEntered = usePrefs((s) => s.markEntered);
  const closeLogin = useAccount((s) => s.closeLogin);
  const loading = methodsState === 'loading';
  return (
    <div data-testid="login-none" className="flex flex-col gap-3">
      <div className="rounded-xl border border-warn-soft bg-warn-soft/40 px-4 py-3 text-[13px] leading-6 text-sub">
        <p className="font-semibold text-ink">现在还没有可用的登录方式</p>
        <p>
          登录方式开通后这里会自己出现,<b className="font-semibold text-ink">不用更新 App</b>。在那之前先进去用 —— {features}都不依赖账号,一条都不少。
        </p>
      </div>
      <button
        type="button"
        data-testid="login-skip"
        autoFocus
        onClick={() => {
          void markEntered();
          closeLogin();
        }}
        className="t-fast h-10 rounded-xl bg-accent text-[13.5px] font-medium text-on-accent hover:bg-accent-hover"
      >
        先进去用
      </button>
      <div className="flex flex-col gap-2">
        {methods.map((m) => (
          <MethodRow key={m.kind} method={m} onChoose={onChoose} />
        ))}
      </div>
      <div className="flex items-center gap-2 text-[12px] text-faint">
        <button
          type="button"
          data-testid="login-recheck"
          disabled={loading}
          onClick={() => void loadMethods()}
          className="t-fast inline-flex items-center gap-1.5 rounded-md px-2 py-1 text-sub hover:bg-accent-ghost hover:text-ink disabled:opacity-60"
        >
          <RefreshCw aria-hidden="true" size={13} className={loading ? 'animate-spin' : undefined} />
          {loading ? '正在检查…' : '重新检查'}
        </button>
        {methodsCheckedAt !== null && !loading && <span>刚查过 {dayjs(methodsCheckedAt).format('HH:mm')} · 还没有开通的方式</span>}
      </div>
    </div>
  );
}

function HomeStage({ features, onChoose }: { features: string; onChoose(kind: string): void }) {
  const { methods, anyAvailable, methodsState, loadMethods } = useAccount(
    useShallow((s) => ({ methods: s.methods, anyAvailable: s.anyAvailable, methodsState: s.methodsState, loadMethods: s.loadMethods })),
  );
  const [moreOpen, setMoreOpen] = useState<boolean | null>(null);

  let body: ReactNode;
  if (methods === null) {
    body =
      methodsState === 'failed' ? (
        <div className="flex items-center justify-center gap-2 py-3 text-[13px] text-sub">
          登录方式没取到
          <button type="button" data-testid="login-recheck" onClick={() => void loadMethods()} className="text-accent hover:underline">
            重新检查
          </button>
        </div>
      ) : (
        <Spinner text="正在取登录方式…" />
      );
  } else if (anyAvailable === false) {
    body = <NoMethodBox methods={methods} features={features} onChoose={onChoose} />;
  } else {
    const { primary, more } = splitMethods(methods);
    const expanded = moreOpen ?? more.length > primary.length;
    body = (
      <div className="flex flex-col gap-2">
        <div data-testid="login-main" className="flex flex-col gap-2">
          {primary.map((m, i) => (
            <MethodRow key={m.kind} method={m} primary={i === 0} autoFocus={i === 0} onChoose={onChoose} />
          ))}
        </div>
        {more.length > 0 && (
          <>
            <button
              type="button"
              data-testid="login-more"
              aria-expanded={expanded}
              onClick={() => setMoreOpen(!expanded)}
              className="t-fast mx-auto mt-1 inline-flex items-center gap-1 rounded-md px-2 py-1 text-[12.5px] text-sub hover:text-ink"
            >
              更多登录方式 ({more.length})
              <ChevronRight aria-hidden="true" size={14} className={expanded ? 'rotate-90' : ''} />
            </button>
            {expanded && (
              <div data-testid="login-rest" className="flex flex-col gap-2">
                {more.map((m) => (
                  <MethodRow key={m.kind} method={m} onChoose={onChoose} />
                ))}
              </div>
            )}
          </>
        )}
      </div>
    );
  }

  return (
    <>
      <div className="mb-6 flex flex-col items-center text-center">
        <Halo size={34} />
        <h1 className="mt-3 text-[20px] font-semibold text-ink">栖序</h1>
        <p className="mt-1 text-[13px] text-sub">登录一次,之后断网也能用</p>
        <p className="mt-1 text-[12px] text-faint">
          栖序(Nolt)由 <b className="font-semibold text-sub">Corvane</b> 开发
        </p>
      </div>
      {body}
    </>
  );
}

function BackButton({ onBack }: { onBack(): void }) {
  return (
    <button type="button" onClick={onBack} className="t-fast -ml-1.5 mb-3 inline-flex items-center gap-0.5 rounded-md px-1.5 py-1 text-[12.5px] text-sub hover:text-ink">
      <ChevronLeft aria-hidden="true" size={15} />
      返回
    </button>
  );
}

function ErrorLine({ text, warn }: { text: string; warn?: boolean }) {
  if (!text) return null;
  return (
    <p data-testid="login-error" role="alert" className={'mt-2 text-[12.5px] ' + (warn ? 'text-warn-ink' : 'text-danger')}>
      {text}
    </p>
  );
}

export function LoginScreen({ forced }: { forced: boolean }) {
  const account = useAccount(
    useShallow((s) => ({
      busy: s.busy,
      countdown: s.countdown,
      error: s.error,
      errorCode: s.errorCode,
      devCodeHint: s.devCodeHint,
      codeTtlMinutes: s.codeTtlMinutes,
    })),
  );
  const localReady = useLocalAi((s) => s.ready);
  const features = noAccountFeatures(localReady);

  // A restart in the middle of the code stage comes back to it, with what is left of the countdown.
  const [start] = useState(() => readLoginProgress());
  const [stage, setStage] = useState<Stage>(start ? 'code' : 'home');
  const [channel, setChannel] = useState<LoginChannel>(start?.channel ?? 'email');
  const [text, setText] = useState(start?.target ?? '');
  const [code, setCode] = useState('');
  const [left, setLeft] = useState(false);
  const [tried, setTried] = useState(false);
  const [refusedTarget, setRefusedTarget] = useState('');
  const cells = useRef<(HTMLInputElement | null)[]>([]);

  useEffect(() => {
    if (start) useAccount.getState().resumeCountdown(remainingCooldown(start, Date.now()));
  }, [start]);

  const target = normalizeTarget(channel, text);
  const valid = targetValid(channel, text);
  const canSend = sendAllowed({ channel, text, busy: account.busy, countdown: account.countdown, errorCode: account.errorCode, refusedTarget });

  function back() {
    if (stage === 'code') {
      clearLoginProgress();
      setCode('');
      setStage('ident');
    } else if (stage === 'ident') {
      setStage('home');
    }
  }

  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      if (stage !== 'home') back();
      else if (!forced) useAccount.getState().closeLogin();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  function choose(kind: string) {
    if (kind === 'email' || kind === 'phone') {
      setChannel(kind);
      setText('');
      setLeft(false);
      setTried(false);
      setStage('ident');
      return;
    }
    pushToast({ text: `${lookOf(kind).label}尚未接入`, icon: 'bell' });
  }

  /** Requests a code; true when the service took the request. */
  async function requestCode(): Promise<boolean> {
    await useAccount.getState().sendCode(target);
    const after = useAccount.getState();
    if (after.error) {
      if (after.errorCode === DOMAIN_REFUSED) setRefusedTarget(target);
      return false;
    }
    saveLoginProgress(channel, target, Date.now());
    return true;
  }

  async function send() {
    if (!valid) {
      setTried(true);
      return;
    }
    if (!canSend) return;
    if (await requestCode()) {
      setText(target);
      setCode('');
      setStage('code');
    }
  }

  function logIn(digits: string) {
    if (digits.length !== CODE_LENGTH) return;
    // Right after the input settles, so the last digit shows before the spinner does.
    setTimeout(() => {
      const account = useAccount.getState();
      if (account.busy) return;
      void account.login(target, digits).then(() => {
        // A refused code is emptied and the first cell takes the focus: the digits typed next make
        // a new code, none of them completing the refused one into another code sent at once.
        if (useAccount.getState().authed) return;
        setCode('');
        focusCell(0);
      });
    }, 0);
  }

  function focusCell(index: number) {
    const cell = cells.current[index];
    cell?.focus();
    cell?.select();
  }

  function onCellInput(index: number, typed: string) {
    const next = typeIntoCell(code, index, typed);
    setCode(next.code);
    if (/\d/.test(typed)) focusCell(next.focus);
    logIn(next.code);
  }

  function onCellKey(index: number, e: KeyboardEvent<HTMLInputElement>) {
    if (e.key === 'Backspace' && !code[index] && index > 0) {
      e.preventDefault();
      setCode(code.slice(0, index - 1) + code.slice(index));
      focusCell(index - 1);
    } else if (e.key === 'ArrowLeft' && index > 0) {
      e.preventDefault();
      focusCell(index - 1);
    } else if (e.key === 'ArrowRight' && index < CODE_LENGTH - 1) {
      e.preventDefault();
      focusCell(index + 1);
    }
  }

  function onPaste(e: ClipboardEvent<HTMLInputElement>) {
    e.preventDefault();
    const pasted = pasteCode(e.clipboardData.getData('text'));
    setCode(pasted.code);
    focusCell(pasted.focus);
    logIn(pasted.code);
  }

  const showHint = (left || tried) && text !== '' && !valid;
  const devCode = devCodeShown(account.devCodeHint, import.meta.env.DEV);

  let content: ReactNode;
  if (stage === 'home') {
    content = <HomeStage features={features} onChoose={choose} />;
  } else if (stage === 'ident') {
    content = (
      <>
        <BackButton onBack={back} />
        <h1 className="text-[18px] font-semibold text-ink">{channel === 'email' ? '邮箱登录' : '手机号登录'}</h1>
        <p className="mt-1.5 text-[12.5px] leading-5 text-sub">收到验证码后填进来。首次验证通过即建号 —— 登录和注册是同一条路。</p>
        <label className="mt-5 flex h-11 items-center gap-2 rounded-xl border border-line-control bg-panel px-3 focus-within:border-accent">
          {channel === 'email' ? (
            <Mail aria-hidden="true" size={16} className="shrink-0 text-faint" />
          ) : (
            <span className="shrink-0 text-[13.5px] text-sub">+86</span>
          )}
          <input
            data-testid="login-target"
            autoFocus
            aria-label={channel === 'email' ? '邮箱地址' : '手机号'}
            placeholder={channel === 'email' ? '邮箱地址' : '手机号'}
            type={channel === 'email' ? 'email' : 'tel'}
            inputMode={channel === 'email' ? 'email' : 'numeric'}
            autoComplete={channel === 'email' ? 'email' : 'tel-national'}
            value={text}
            onChange={(e) => setText(targetInput(channel, e.target.value))}
            onBlur={() => setLeft(true)}
            onKeyDown={(e) => {
              if (isSubmitEnter(e)) {
                e.preventDefault();
                void send();
              }
            }}
            className="h-full min-w-0 flex-1 bg-transparent text-[14px] text-ink outline-none placeholder:text-faint"
          />
        </label>
        {showHint && (
          <p data-testid="login-bad-format" className="mt-2 text-[12.5px] text-danger">
            {channel === 'email' ? '邮箱格式不正确' : '这不像一个手机号 —— 11 位,1 开头'}
          </p>
        )}
        <ErrorLine text={account.error} warn={account.errorCode === DOMAIN_REFUSED} />
        <button
          type="button"
          data-testid="login-send"
          aria-disabled={!canSend}
          onClick={() => void send()}
          className={'t-fast mt-4 h-11 w-full rounded-xl bg-accent text-[14px] font-medium text-on-accent ' + (canSend ? 'hover:bg-accent-hover' : 'opacity-50')}
        >
          {account.busy ? '正在发送…' : account.countdown > 0 ? `${account.countdown} 秒后可重发` : '获取验证码'}
        </button>
        {channel === 'email' && <SenderNote />}
      </>
    );
  } else {
    content = (
      <>
        <BackButton onBack={back} />
        <h1 className="text-[18px] font-semibold text-ink">填验证码</h1>
        <p data-testid="login-sent-to" className="mt-1.5 text-[12.5px] text-sub">
          已发到 <b className="font-semibold text-ink">{maskTarget(channel, target)}</b>
          {account.codeTtlMinutes !== null && ` · ${account.codeTtlMinutes} 分钟内有效`}
        </p>
        {channel === 'email' && <SenderNote />}
        <div data-testid="login-code-cells" className="mt-5 flex justify-between gap-2" onPaste={onPaste}>
          {Array.from({ length: CODE_LENGTH }, (_, i) => (
            <input
              key={i}
              ref={(el) => {
                cells.current[i] = el;
              }}
              data-testid={`otp-${i}`}
              aria-label={`验证码第 ${i + 1} 位`}
              autoFocus={i === Math.min(code.length, CODE_LENGTH - 1)}
              inputMode="numeric"
              pattern="[0-9]*"
              autoComplete="one-time-code"
              maxLength={2}
              value={code[i] ?? ''}
              onChange={(e) => onCellInput(i, e.target.value)}
              onKeyDown={(e) => onCellKey(i, e)}
              onFocus={(e) => e.target.select()}
              className="h-12 w-12 rounded-xl border border-line-control bg-panel text-center text-[20px] font-semibold text-ink outline-none focus:border-accent"
            />
          ))}
        </div>
        <ErrorLine text={account.errorCode === 'CODE_EXPIRED' ? '验证码过期了 —— 重发一条' : account.error} />
        {account.busy && <Spinner text="正在验证…" />}
        {devCode && (
          <p data-testid="dev-code" className="mt-3 text-[12px] text-faint">
            开发模式验证码:{devCode}(生产经邮件/短信下发)
          </p>
        )}
        {channel === 'email' && <p className="mt-3 text-[12px] text-faint">没收到?看看垃圾邮件</p>}
        <div className="mt-4 flex items-center justify-between text-[12.5px]">
          {account.countdown > 0 ? (
            <span data-testid="login-countdown" className="text-faint">
              {account.countdown} 秒后可重发
            </span>
          ) : (
            <button
              type="button"
              data-testid="login-resend"
              disabled={account.busy}
              onClick={() => void requestCode()}
              className="t-fast rounded-md text-accent hover:underline disabled:opacity-50"
            >
              重发验证码
            </button>
          )}
          <button type="button" onClick={back} className="t-fast rounded-md text-sub hover:text-ink">
            {channel === 'email' ? '换个邮箱' : '换个号码'}
          </button>
        </div>
      </>
    );
  }

  return (
    <div data-testid="login-screen" className="fixed inset-0 z-40 flex items-center justify-center overflow-y-auto bg-bg p-6">
      <div role="dialog" aria-modal="true" aria-label="登录" data-stage={stage} className="w-[420px] max-w-full rounded-2xl border border-line bg-raised p-7 shadow-lg">
        {content}
        {!forced && (
          <button
            type="button"
            data-testid="login-close"
            onClick={() => useAccount.getState().closeLogin()}
            className="t-fast mt-5 w-full rounded-lg py-2 text-[12.5px] text-sub hover:bg-accent-ghost hover:text-ink"
          >
            先不登录
          </button>
        )}
        <p data-testid="login-consent-absent" className="mt-5 border-t border-line pt-4 text-[11.5px] leading-5 text-faint">
          内测版还没有正式的用户协议与隐私政策。你的数据存在哪、怎么走,见「设置 → AI 与隐私」。
        </p>
      </div>
    </div>
  );
}
