// The welcome over the main window until the user finishes or skips it: how to address them,
// trying the global hotkey, and a first item said in plain Chinese.
import { Check, Sparkles } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { Halo } from '../kit/Halo';
import { isSubmitEnter } from '../kit/keys';
import { isShell } from '../platform/env';
import { platform } from '../platform/platform';
import { DEFAULT_HOTKEY } from '../prefs/record';
import { usePrefs } from '../prefs/usePrefs';
import { addSaidItem } from '../schedule/sayItem';
import { HotkeyRecorder } from '../settings/HotkeyRecorder';
import { setTelemetryEnabled, telemetryEnabled } from '../usage/telemetry';

export const FTU_EXAMPLES = ['明天早上 9 点开周会', '周五前把周报交了', '每天 19:00 提醒我吃药'] as const;
const NAME_MAX = 12;
const FIRST_MAX = 200;

/** A key handler that runs `action` on the submit key, instead of the key's own effect. */
const onEnter = (action: () => void) => (event: ReactKeyboardEvent<HTMLInputElement>) => {
  if (!isSubmitEnter(event)) return;
  event.preventDefault();
  action();
};

/** The first `max` characters (not UTF-16 units) of the text. */
const cut = (text: string, max: number) => Array.from(text).slice(0, max).join('');

/**
 * The combination the hotkey step asks for: the preference, except that while it is the default
 * and the host had to register another one, the one that works.
 */
export function ftuHotkey(hotkey: string, activeHotkey: string): string {
  if (hotkey === DEFAULT_HOTKEY && activeHotkey && activeHotkey !== hotkey) return activeHotkey;
  return hotkey;
}

/** Whether a key press in the page is exactly the combination (Command is not compared). */
export function matchesHotkey(event: Pick<KeyboardEvent, 'key' | 'altKey' | 'ctrlKey' | 'shiftKey'>, hotkey: string): boolean {
  const key = event.key === ' ' ? 'space' : event.key.toLowerCase();
  const parts = hotkey.toLowerCase().split('+');
  if (!parts.includes(key)) return false;
  return (
    parts.includes('alt') === event.altKey &&
    parts.includes('ctrl') === event.ctrlKey &&
    parts.includes('shift') === event.shiftKey
  );
}

export function StepDots({ step, total = 3 }: { step: number; total?: number }) {
  return (
    <div className="mt-6 flex items-center justify-center gap-1.5" aria-label={`第 ${step + 1} 步,共 ${total} 步`}>
      {Array.from({ length: total }, (_, i) => (
        <span
          key={i}
          className={'t-fast h-1.5 rounded-full ' + (i === step ? 'w-5 bg-accent' : 'w-1.5 bg-line-strong')}
        />
      ))}
      <span className="ml-2 text-[11px] tabular-nums text-faint">
        {step + 1} / {total}
      </span>
    </div>
  );
}

const primaryButton =
  't-fast h-9 rounded-lg bg-accent px-5 text-[13.5px] font-medium text-on-accent hover:bg-accent-hover disabled:cursor-not-allowed disabled:opacity-45';
const quietButton = 't-fast h-9 rounded-lg px-4 text-[13px] text-sub hover:bg-accent-ghost hover:text-ink';
const inputClass =
  'h-10 w-full rounded-lg border border-line-control bg-bg px-3 text-[14px] text-ink outline-none placeholder:text-faint focus:border-accent';

export function FirstTimeUse() {
  const ftuDone = usePrefs((s) => s.ftuDone);
  if (ftuDone) return null;
  return <Overlay />;
}

function Overlay() {
  const prefHotkey = usePrefs((s) => s.hotkey);
  const activeHotkey = usePrefs((s) => s.activeHotkey);
  const completeFtu = usePrefs((s) => s.completeFtu);
  const skipHotkey = isShell && !platform.capabilities.hotkey;
  const total = skipHotkey ? 2 : 3;
  const hotkey = ftuHotkey(prefHotkey, activeHotkey);

  const [step, setStep] = useState(0);
  const [name, setName] = useState('');
  const [pressed, setPressed] = useState(false);
  const [first, setFirst] = useState('');
  const [telemetry, setTelemetry] = useState(telemetryEnabled);
  const [busy, setBusy] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    inputRef.current?.focus();
  }, [step]);

  // On X11 a grabbed hotkey never reaches this window: the mini bar's toggle is the press that
  // shows; a press the page sees itself counts as well.
  useEffect(() => {
    if (step !== 1 || skipHotkey || pressed) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (!matchesHotkey(event, hotkey)) return;
      event.preventDefault();
      setPressed(true);
    };
    window.addEventListener('keydown', onKeyDown, true);
    const offToggled = platform.onMiniToggled(() => setPressed(true));
    return () => {
      window.removeEventListener('keydown', onKeyDown, true);
      offToggled();
    };
  }, [step, skipHotkey, pressed, hotkey]);

  const finish = () => completeFtu(name.trim()).catch(() => undefined);
  const afterName = () => setStep(skipHotkey ? 2 : 1);

  async function submitFirst() {
    if (busy) return;
    const text = first.trim();
    if (!text) return void finish();
    setBusy(true);
    try {
      // A store that refused the item keeps the welcome at this step with the text for another try.
      if (await addSaidItem(text)) await finish();
    } finally {
      setBusy(false);
    }
  }

  const firstPlus = hotkey.indexOf('+');
  const hotkeyTitle = firstPlus < 0 ? hotkey : `${hotkey.slice(0, firstPlus)} + ${hotkey.slice(firstPlus + 1)}`;
  const caps = hotkey.split('+');
  const visibleStep = skipHotkey && step === 2 ? 1 : step;

  return (
    <div
      data-testid="ftu"
      role="dialog"
      aria-modal="true"
      aria-label="欢迎使用 Nolt"
      className="fixed inset-0 z-50 flex items-center justify-center bg-scrim backdrop-blur-[2px]"
    >
      <div className="fade-in w-[440px] max-w-[calc(100vw-32px)] rounded-2xl border border-line bg-bg px-8 py-8 text-center shadow-float">
        {step === 0 && (
          <>
            <div className="flex justify-center">
              <Halo size={56} />
            </div>
            <h2 className="mt-5 text-[19px] font-semibold text-ink">我该怎么称呼你?</h2>
            <p className="mt-1.5 text-[13px] text-sub">往后我都这么叫你 —— 随时能改。</p>
            <input
              ref={inputRef}
              data-testid="ftu-name"
              aria-label="称呼"
              className={inputClass + ' mt-6 text-center'}
              placeholder="比如:小林"
              value={name}
              onChange={(e) => setName(cut(e.target.value, NAME_MAX))}
              onKeyDown={onEnter(() => afterName())}
            />
            <div className="mt-5">
              <button type="button" data-testid="ftu-next" className={primaryButton} onClick={afterName}>
                就叫这个
              </button>
            </div>
            <StepDots step={0} total={total} />
          </>
        )}

        {step === 1 && (
          <>
            <div className="flex justify-center">
              <div
                className={
                  'grid h-12 w-12 place-items-center rounded-xl ' +
                  (pressed ? 'bg-success-soft text-success-ink' : 'bg-accent-soft')
                }
              >
                {pressed ? <Check aria-hidden="true" size={24} /> : <Halo size={30} />}
              </div>
            </div>
            <h2 data-testid="ftu-hotkey-title" className="mt-5 text-[19px] font-semibold text-ink">
              {pressed ? '按到了' : `按一下 ${hotkeyTitle} 试试`}
            </h2>
            <p className="mt-1.5 text-[13px] text-sub">
              {pressed ? '刚才那条就是迷你条,失焦会自己收起来。' : '这是你以后最常用的动作:不用找窗口,随手记一句。'}
            </p>
            <div className="mt-5 flex items-center justify-center gap-1.5" data-testid="ftu-caps">
              {caps.map((part, i) => (
                <span key={i} className="flex items-center gap-1.5">
                  {i > 0 && <span className="text-[12px] text-faint">+</span>}
                  <kbd
                    className={
                      'min-w-9 rounded-md border px-2.5 py-1 font-sans text-[13px] font-medium ' +
                      (pressed ? 'border-success bg-success-soft text-success-ink' : 'border-line-strong bg-raised text-ink')
                    }
                  >
                    {part}
                  </kbd>
                </span>
              ))}
            </div>
            <div className="mt-6">
              <button
                type="button"
                data-testid="ftu-next2"
                className={primaryButton}
                disabled={!pressed}
                onClick={() => setStep(2)}
              >
                下一步
              </button>
            </div>
            <div className="mt-3 flex flex-col items-center gap-1">
              <HotkeyRecorder compact />
              {!pressed && (
                <button type="button" className={quietButton} onClick={() => setStep(2)}>
                  按不出来,先跳过
                </button>
              )}
            </div>
            <StepDots step={1} total={total} />
          </>
        )}

        {step === 2 && (
          <>
            <div className="flex justify-center">
              <Halo size={40} />
            </div>
            <h2 className="mt-4 text-[19px] font-semibold text-ink">记第一件事</h2>
            <p className="mt-1.5 text-[13px] text-sub">说人话就行,我来拆时间。</p>
            <input
              ref={inputRef}
              data-testid="ftu-first"
              aria-label="第一件事"
              className={inputClass + ' mt-5'}
              placeholder="比如:明天下午 3 点和老王过合同"
              value={first}
              onChange={(e) => setFirst(cut(e.target.value, FIRST_MAX))}
              onKeyDown={onEnter(() => void submitFirst())}
            />
            <div className="mt-3 flex flex-wrap justify-center gap-1.5">
              {FTU_EXAMPLES.map((example) => (
                <button
                  key={example}
                  type="button"
                  data-testid="ftu-example"
                  className="t-fast flex h-7 items-center gap-1 rounded-full border border-line px-2.5 text-[12px] text-sub hover:border-accent hover:text-ink"
                  onClick={() => {
                    setFirst(example);
                    inputRef.current?.focus();
                  }}
                >
                  <Sparkles aria-hidden="true" size={11} className="text-accent-deep" />
                  {example}
                </button>
              ))}
            </div>
            <div className="mt-5 flex justify-center gap-2">
              <button
                type="button"
                data-testid="ftu-done"
                className={primaryButton}
                aria-busy={busy || undefined}
                onClick={() => void submitFirst()}
              >
                记下来,开始用
              </button>
              <button type="button" data-testid="ftu-skip" className={quietButton} onClick={() => void finish()}>
                以后再说
              </button>
            </div>
            <div className="mt-6 border-t border-line pt-4 text-[11.5px] leading-relaxed text-faint">
              Nolt 会记一些<em className="not-italic font-medium text-sub">匿名</em>
              的使用情况(比如建了几条日程、提醒响没响),用来知道哪儿不好用。
              <br />
              <em className="not-italic font-medium text-sub">绝不含你的对话、日程和记忆内容</em>,也和你的账号无关。
              <button
                type="button"
                data-testid="ftu-telemetry"
                className="ml-1 text-accent-deep underline-offset-2 hover:underline"
                onClick={() => {
                  setTelemetryEnabled(!telemetry);
                  setTelemetry(!telemetry);
                }}
              >
                {telemetry ? '不想参与?点这里关掉' : '已关掉 · 点这里重新开启'}
              </button>
            </div>
            <StepDots step={visibleStep} total={total} />
          </>
        )}
      </div>
    </div>
  );
}
