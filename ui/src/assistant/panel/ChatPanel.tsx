// The assistant's column at the right of the main window: the active conversation with its
// cards, the input with its suggestions, quote and counter, and the session drawer.
import { Lock, MessagesSquare, PanelRightClose, Plus, Send, Square, X } from 'lucide-react';
import { useCallback, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState, type Dispatch, type KeyboardEvent, type RefObject, type SetStateAction } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { chatSendMode } from '../../account/loginGate';
import { useAccount } from '../../account/useAccount';
import { Halo, isSubmitEnter } from '../../kit';
import { usePrefs } from '../../prefs';
import { TimeMirror } from '../../schedule/TimeMirror';
import type { ChatMessage } from '../records/chatRecords';
import { useLocalAi } from '../turn/localAi';
import { ChoiceCard } from './cards';
import { useChatMode } from './chatMode';
import { counterText, quotedSend, suggestFor, suggestionCorpus } from './messages';
import { MessageList } from './MessageList';
import { SessionDrawer } from './SessionDrawer';
import { INPUT_MAX_CHARS, refuseSend } from '../turn/send';
import { useChat, type ChatState } from '..';

export { askChipText, copyText } from './MessageList';

export interface ChatPanelProps {
  collapsed: boolean;
  onToggle: () => void;
  focusMsg?: string | null;
  onFocused?: () => void;
  onSessionsClick?: () => void;
}

const INPUT_MIN = 28;
const INPUT_MAX = 96;

function useModeFacts() {
  const hotkey = usePrefs((s) => s.hotkey);
  const account = useAccount(useShallow((s) => ({ enabled: s.enabled, authed: s.authed })));
  const localReady = useLocalAi((s) => s.ready);
  return { hotkey, ...account, localReady, sendMode: chatSendMode(account.enabled, account.authed, localReady) };
}

const PILL = 'inline-flex h-5 items-center rounded-full px-2 text-[11.5px]';

/** The header's pills: the state around the chat, and what answers the next line. */
function ModePills() {
  const { mode, answer } = useChatMode();
  return (
    <>
      <span data-testid="chat-mode" className="contents">
        {mode === 'privacy' ? (
          <span className={PILL + ' gap-1 bg-slot-soft text-slot-ink'}>
            <Lock aria-hidden="true" size={10} />
            隐私模式
          </span>
        ) : mode === 'offline' ? (
          <span title="连不上网,云端对话暂时用不了" className={PILL + ' bg-warn-soft text-warn-ink'}>
            离线模式
          </span>
        ) : mode === 'online' ? (
          <span title="下一句由云端模型回答" className={PILL + ' gap-1 bg-mute text-mute-ink'}>
            <span aria-hidden="true" className="h-1.5 w-1.5 rounded-full bg-success" />
            在线
          </span>
        ) : null}
      </span>
      {answer === 'local' && (
        <span data-testid="chat-answer" title="下一句由这台电脑上的模型回答,不出机" className={PILL + ' bg-cyan-soft text-cyan-ink'}>
          本机模型
        </span>
      )}
      {answer === 'rules' && (
        <span data-testid="chat-answer" title="现在没有模型可用,下一句用固定的规则回复" className={PILL + ' bg-mute text-mute-ink'}>
          规则回复
        </span>
      )}
    </>
  );
}

function openLogin(): void {
  useAccount.getState().openLogin();
}

/** What the rows of the list ask of the input: quote a message, put a line back into it. */
interface ComposerHandle {
  focus(): void;
  fill(text: string): void;
}

interface Quoted {
  id: string;
  text: string;
}

export function ChatPanel({ collapsed, onToggle, focusMsg, onFocused, onSessionsClick }: ChatPanelProps) {
  const sending = useChat((s) => s.sending);
  const activeId = useChat((s) => s.activeId);
  const facts = useModeFacts();
  // Only the phone layout brings its own session list.
  const phone = onSessionsClick !== undefined;
  const [drawer, setDrawer] = useState(false);
  // Kept here, not in the input, so that it outlasts folding the column.
  const [quote, setQuote] = useState<Quoted | null>(null);
  const composer = useRef<ComposerHandle | null>(null);
  const onQuote = useCallback((m: ChatMessage) => {
    setQuote({ id: m.id, text: m.text });
    composer.current?.focus();
  }, []);
  const onResay = useCallback((text: string) => composer.current?.fill(text), []);

  if (collapsed) {
    return (
      <section data-testid="chat-panel" data-collapsed="1" className="flex h-full flex-col items-center gap-2 bg-chat pt-2">
        <button type="button" data-testid="chat-toggle" title={`展开对话(${facts.hotkey})`} aria-label={`展开对话(${facts.hotkey})`} aria-expanded={false} onClick={onToggle} className="rounded-full p-1 hover:bg-raised">
          <Halo size={24} state={sending ? 'thinking' : 'idle'} />
        </button>
        <button
          type="button"
          title="新建对话"
          aria-label="新建对话"
          onClick={() => {
            useChat.getState().newSession();
            onToggle();
          }}
          className="t-fast flex h-8 w-8 items-center justify-center rounded-md text-faint hover:bg-raised hover:text-ink"
        >
          <Plus aria-hidden="true" size={16} />
        </button>
      </section>
    );
  }

  const iconButton = 't-fast flex h-8 w-8 items-center justify-center rounded-md text-faint hover:bg-raised hover:text-ink';

  return (
    <section data-testid="chat-panel" data-collapsed="0" className="relative flex h-full min-h-0 flex-col bg-chat">
      <header className="flex h-[46px] shrink-0 items-center gap-2 border-b border-line px-3">
        <Halo size={18} state={sending ? 'thinking' : 'idle'} />
        <span className="text-[13.5px] font-semibold text-ink">Nolt</span>
        <ModePills />
        <span className="ml-auto flex items-center">
          <button type="button" data-drawer-toggle="" title="会话列表" aria-label="会话列表" aria-expanded={drawer} onClick={() => (onSessionsClick ? onSessionsClick() : setDrawer(!drawer))} className={iconButton}>
            <MessagesSquare aria-hidden="true" size={16} />
          </button>
          <button
            type="button"
            title={phone ? '新建对话' : '新建对话(Ctrl+N)'}
            aria-label={phone ? '新建对话' : '新建对话(Ctrl+N)'}
            onClick={() => {
              useChat.getState().newSession();
              setDrawer(false);
            }}
            className={iconButton}
          >
            <Plus aria-hidden="true" size={16} />
          </button>
          {!phone && (
            <button type="button" data-testid="chat-toggle" title="折叠对话栏" aria-label="折叠对话栏" aria-expanded onClick={onToggle} className={iconButton}>
              <PanelRightClose aria-hidden="true" size={16} />
            </button>
          )}
        </span>
      </header>
      <MessageList focusMsg={focusMsg} onFocused={onFocused} onQuote={onQuote} onResay={onResay} />
      {/* After the list, so that the focus of a closed drawer goes on to the input beneath it and not
          to the first message drawn, which the list would scroll to. */}
      {drawer && <SessionDrawer activeId={activeId} onClose={() => setDrawer(false)} />}
      <Composer handle={composer} quote={quote} setQuote={setQuote} phone={phone} sending={sending} sendMode={facts.sendMode} enabled={facts.enabled} authed={facts.authed} localReady={facts.localReady} hotkey={facts.hotkey} />
    </section>
  );
}

/** The newest message of the active conversation whose question waits for an answer. */
function pendingAskOf(s: ChatState): ChatMessage | undefined {
  const messages = s.sessions.find((x) => x.id === s.activeId)?.messages ?? [];
  for (let i = messages.length - 1; i >= 0; i--) if (messages[i].ask?.state === 'pending') return messages[i];
  return undefined;
}

function PendingChoice({ onResay }: { onResay: (text: string) => void }) {
  const pending = useChat(pendingAskOf);
  if (!pending?.ask) return null;
  return (
    <ChoiceCard
      {...pending.ask}
      onAnswer={(labels) => useChat.getState().answerAsk(pending.id, labels)}
      onSkip={() => useChat.getState().answerAsk(pending.id, [])}
      onResay={pending.sourceText ? () => onResay(pending.sourceText!) : undefined}
    />
  );
}

interface ComposerProps {
  handle: RefObject<ComposerHandle | null>;
  quote: Quoted | null;
  setQuote: Dispatch<SetStateAction<Quoted | null>>;
  phone: boolean;
  sending: boolean;
  sendMode: ReturnType<typeof chatSendMode>;
  enabled: boolean;
  authed: boolean;
  localReady: boolean;
  hotkey: string;
}

// The input with its suggestions, quote and counter. What is typed lives here, so a keystroke
// draws the input again and not the conversation above it.
function Composer({ handle, quote, setQuote, phone, sending, sendMode, enabled, authed, localReady, hotkey }: ComposerProps) {
  const draft = useChat((s) => s.draft);
  const [input, setInputState] = useState(draft);
  const [dismissed, setDismissed] = useState(false);
  const [active, setActiveSuggestion] = useState(-1);
  const area = useRef<HTMLTextAreaElement>(null);
  // The earlier lines are read when there is something to match them against, not at every reply.
  const suggestions = useMemo(() => (input.trim().length < 2 ? [] : suggestFor(suggestionCorpus(useChat.getState().sessions), input)), [input]);
  const suggesting = suggestions.length > 0 && !dismissed;

  // The unsent line is read from disk after the panel first draws: it fills an input still empty.
  useEffect(() => {
    if (draft) setInputState((typed) => typed || draft);
  }, [draft]);

  const setInput = useCallback((text: string) => {
    setInputState(text);
    setDismissed(false);
    setActiveSuggestion(-1);
    useChat.getState().setDraft(text);
  }, []);

  const focusInput = useCallback(() => requestAnimationFrame(() => area.current?.focus()), []);
  useImperativeHandle(
    handle,
    () => ({
      focus: focusInput,
      fill(text) {
        setInput(text);
        focusInput();
      },
    }),
    [focusInput, setInput],
  );

  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(INPUT_MAX, Math.max(INPUT_MIN, el.scrollHeight))}px`;
  }, [input, sendMode, sending]);

  async function submit(raw: string) {
    const typed = raw.trim();
    if (!typed) return;
    if (sendMode === 'login-first') {
      openLogin();
      return;
    }
    const text = quote ? quotedSend(quote.text, typed) : typed;
    const state = useChat.getState();
    if (refuseSend(state, text)) return;
    const kept = quote;
    setInput('');
    setQuote(null);
    const ok = await state.send(text);
    if (ok === false) {
      if (!area.current?.value.trim()) setInput(typed);
      setQuote((q) => q ?? kept);
    }
  }

  function pick(text: string) {
    setInputState(text);
    useChat.getState().setDraft(text);
    setDismissed(true);
    setActiveSuggestion(-1);
    area.current?.focus();
  }

  function onKeyDown(e: KeyboardEvent<HTMLTextAreaElement>) {
    if (suggesting) {
      const n = suggestions.length;
      if (e.key === 'ArrowDown') {
        e.preventDefault();
        setActiveSuggestion((a) => (a + 1) % n);
        return;
      }
      if (e.key === 'ArrowUp') {
        e.preventDefault();
        setActiveSuggestion((a) => (a <= 0 ? n - 1 : a - 1));
        return;
      }
      if (e.key === 'Tab') {
        e.preventDefault();
        pick(suggestions[Math.max(0, active)].text);
        return;
      }
      if (e.key === 'Escape') {
        e.preventDefault();
        setDismissed(true);
        return;
      }
      if (isSubmitEnter(e) && active >= 0) {
        e.preventDefault();
        pick(suggestions[active].text);
        return;
      }
    }
    if (isSubmitEnter(e)) {
      e.preventDefault();
      void submit(input);
    }
  }

  const counter = counterText(input.length);
  const over = input.length > INPUT_MAX_CHARS;
  return (
    <footer className="flex shrink-0 flex-col gap-1.5 border-t border-line px-3 pb-2 pt-2">
      <PendingChoice onResay={(text) => handle.current?.fill(text)} />
      {suggesting && (
        <div data-testid="input-suggestions" role="listbox" className="rounded-lg border border-line bg-bg py-1 shadow-pop">
          <p className="px-2.5 pb-0.5 text-[11px] text-faint"> 说过的话 · ↑↓ 选择,Tab 填入,Esc 关闭</p>
          {suggestions.map((s, i) => (
            <button
              key={s.text}
              type="button"
              role="option"
              aria-selected={i === active}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => pick(s.text)}
              className={'block w-full truncate px-2.5 py-1 text-left text-[12.5px] text-sub ' + (i === active ? 'bg-accent-ghost' : 'hover:bg-raised')}
            >
              {[...s.text].map((ch, k) => (s.positions.includes(k) ? <mark key={k} className="bg-transparent font-semibold text-accent-deep">{ch}</mark> : ch))}
            </button>
          ))}
        </div>
      )}
      {quote && (
        <div data-testid="quote-box" className="flex items-center gap-2 rounded-lg bg-panel px-2.5 py-1.5 text-[12px]">
          <span className="shrink-0 text-faint">引用 Nolt</span>
          <span className="min-w-0 flex-1 truncate text-sub">{quote.text}</span>
          <button type="button" title="不引用了" aria-label="不引用了" onClick={() => setQuote(null)} className="rounded p-0.5 text-faint hover:text-ink">
            <X aria-hidden="true" size={12} />
          </button>
        </div>
      )}
      <div className="flex items-end gap-2 rounded-xl border border-line bg-bg px-2.5 py-1.5 focus-within:border-accent">
        <div className="relative min-w-0 flex-1">
          <TimeMirror value={input} entry="chat" inputRef={area} />
          <textarea
            ref={area}
            data-testid="chat-input"
            rows={1}
            value={input}
            placeholder="说点什么,或记一件事…"
            aria-label="说点什么,或记一件事…"
            onChange={(e) => {
              const value = e.target.value;
              // On a phone a typed line break sends, unless an input method is composing.
              if (phone && value.includes('\n') && !(e.nativeEvent as InputEvent).isComposing) {
                void submit(value.replace(/\n$/, ''));
                return;
              }
              setInput(value);
            }}
            onKeyDown={onKeyDown}
            onBlur={() => setDismissed(true)}
            className="block w-full resize-none bg-transparent py-1 text-[13.5px] leading-5 text-ink outline-none placeholder:text-faint"
            style={{ minHeight: INPUT_MIN, maxHeight: INPUT_MAX }}
          />
        </div>
        {sending ? (
          <button type="button" title="停止" aria-label="停止" onClick={() => useChat.getState().stop()} className="flex h-7 w-7 shrink-0 items-center justify-center rounded-lg bg-ink text-bg">
            <Square aria-hidden="true" size={12} />
          </button>
        ) : sendMode === 'login-first' ? (
          <button type="button" data-testid="send-login-first" title="你打的字会留着" onClick={openLogin} className="h-7 shrink-0 rounded-lg bg-accent px-2.5 text-[12px] text-on-accent">
            登录后发送
          </button>
        ) : (
          <button
            type="button"
            data-testid="chat-send"
            title="发送"
            aria-label="发送"
            disabled={!input.trim() || over}
            onClick={() => void submit(input)}
            className="flex h-7 w-7 shrink-0 items-center justify-center rounded-lg bg-accent text-on-accent disabled:opacity-40"
          >
            <Send aria-hidden="true" size={13} />
          </button>
        )}
      </div>
      {enabled && !authed && (
        <p data-testid="chat-noaccount" className="text-[11.5px] text-faint">
          {localReady ? '这一条走本机模型 · ' : '云端对话需要登录 · '}
          <button type="button" onClick={openLogin} className="text-accent hover:underline">
            去登录
          </button>
          {localReady ? '后能用云端' : ''}
        </p>
      )}
      <div className="flex items-center text-[11px] text-faint">
        {!phone && <span>{hotkey} 全局唤起</span>}
        {counter && (
          <span data-testid="input-counter" className={'ml-auto ' + (over ? 'text-danger' : 'text-warn-ink')}>
            {counter}
          </span>
        )}
      </div>
    </footer>
  );
}
