// The assistant's column at the right of the main window: the active conversation with its
// cards, the input with its suggestions, quote and counter, and the session drawer.
import dayjs from 'dayjs';
import { AlertTriangle, Check, Copy, Lock, MessagesSquare, PanelRightClose, Plus, Quote, RotateCcw, Send, Square, X } from 'lucide-react';
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { AGENT_ENABLED } from '../../account/config';
import { chatSendMode } from '../../account/loginGate';
import { useAccount } from '../../account/useAccount';
import { Halo, isSubmitEnter } from '../../kit';
import { usePrefs } from '../../prefs';
import { MorningBriefCard } from '../../reminders/MorningBriefCard';
import { DraftCard } from '../../schedule/DraftCard';
import { nowMs } from '../../schedule/clock';
import { TimeMirror } from '../../schedule/TimeMirror';
import type { ChatMessage } from '../records/chatRecords';
import { ToolCard, ToolCardGroup } from '../cards';
import { useLocalAi } from '../turn/localAi';
import { OfflineEntryForm } from './OfflineEntryForm';
import { ChoiceCard, EveningReviewHost, PastBriefCard } from './cards';
import { counterText, groupMessages, quotedSend, suggestFor, suggestionCorpus, type MessageGroup } from './messages';
import { MessageText } from './MessageText';
import { SessionDrawer } from './SessionDrawer';
import { historyWindow } from '../turn/historyWindow';
import { INPUT_MAX_CHARS, refuseSend } from '../turn/send';
import { briefDayOf, trimmedNotice, useChat } from '..';

export interface ChatPanelProps {
  collapsed: boolean;
  onToggle: () => void;
  focusMsg?: string | null;
  onFocused?: () => void;
  onSessionsClick?: () => void;
}

const DONE_FLASH_MS = 1200;
const HIGHLIGHT_MS = 1600;
const INPUT_MIN = 28;
const INPUT_MAX = 96;

/** Copies a text; where the web view refuses the clipboard, through a hidden text area. */
export async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    const area = document.createElement('textarea');
    area.value = text;
    area.setAttribute('readonly', '');
    area.style.position = 'fixed';
    area.style.opacity = '0';
    document.body.appendChild(area);
    area.select();
    document.execCommand('copy');
    area.remove();
  }
}

function ActionButton({ label, icon: Icon, onClick }: { label: string; icon: typeof Copy; onClick: () => void }) {
  const [done, setDone] = useState(false);
  useEffect(() => {
    if (!done) return;
    const t = setTimeout(() => setDone(false), DONE_FLASH_MS);
    return () => clearTimeout(t);
  }, [done]);
  return (
    <button
      type="button"
      onClick={() => {
        onClick();
        setDone(true);
      }}
      className="t-fast inline-flex items-center gap-1 rounded px-1.5 py-0.5 text-[11.5px] text-faint hover:bg-raised hover:text-ink"
    >
      {done ? <Check aria-hidden="true" size={11} /> : <Icon aria-hidden="true" size={11} />}
      {done ? '好了' : label}
    </button>
  );
}

interface RowProps {
  message: ChatMessage;
  afterTools: boolean;
  showOrb: boolean;
  highlighted: boolean;
  onQuote: (m: ChatMessage) => void;
  onResay: (text: string) => void;
  onOpenSchedule?: () => void;
}

const MessageRow = memo(function MessageRow({ message: m, afterTools, showOrb, highlighted, onQuote, onResay }: RowProps) {
  const ring = highlighted ? ' ring-2 ring-accent/50 rounded-xl' : '';
  if (m.role === 'user') {
    return (
      <div data-msg={m.id} data-testid="user-message" className={'flex items-start justify-end gap-1.5' + ring}>
        {m.private && (
          <span title="这条只在本机,不会被送出去" aria-label="这条只在本机,不会被送出去" className="mt-2 text-faint">
            <Lock aria-hidden="true" size={12} />
          </span>
        )}
        <div className="max-w-[250px] whitespace-pre-wrap break-words rounded-2xl rounded-br-md bg-accent px-3 py-2 text-[13.5px] text-on-accent">{m.text}</div>
      </div>
    );
  }
  const text = m.text.trim();
  const hasCard = !!(m.brief || m.offlineForm || m.tool || m.ask || (m.draft && m.draftState));
  if (!text && !hasCard && (!m.streaming || afterTools)) return null;
  const today = briefDayOf(nowMs());
  return (
    <div data-msg={m.id} data-testid="assistant-message" className={'flex items-start gap-2' + ring}>
      <span className="mt-0.5 w-5 shrink-0">{showOrb && <Halo size={20} state={m.streaming ? 'thinking' : 'idle'} />}</span>
      {m.private && (
        <span aria-label="这条只在本机,不会被送出去" title="这条只在本机,不会被送出去" className="mt-1.5 text-faint">
          <Lock aria-hidden="true" size={12} />
        </span>
      )}
      <div className="group flex min-w-0 flex-1 flex-col gap-1.5">
        {m.streaming && !text && !hasCard && (
          <div role="status" aria-label="正在想" className="flex h-6 items-center gap-1">
            {[0, 1, 2].map((i) => (
              <span key={i} className="h-1.5 w-1.5 animate-pulse rounded-full bg-faint" style={{ animationDelay: `${i * 150}ms` }} />
            ))}
          </div>
        )}
        {text && (
          <>
            <div className="rounded-2xl rounded-tl-md bg-bg px-3 py-2 text-[13.5px] leading-relaxed text-ink shadow-card">
              <MessageText text={m.text} />
            </div>
            {m.brokenOff && (
              <p data-testid="reply-broken-off" className="flex items-start gap-1.5 text-[12px] text-warn-ink">
                <AlertTriangle aria-hidden="true" size={13} className="mt-[2px] shrink-0" />
                <span>{m.brokenOff}</span>
              </p>
            )}
            {m.streaming ? (
              <button type="button" onClick={() => useChat.getState().stop()} className="self-start rounded-md border border-line px-2 py-0.5 text-[12px] text-sub hover:text-ink">
                停止生成
              </button>
            ) : (
              <div className="flex gap-0.5 opacity-0 transition-opacity group-hover:opacity-100 focus-within:opacity-100">
                <ActionButton label="复制" icon={Copy} onClick={() => void copyText(m.text)} />
                <ActionButton label="引用" icon={Quote} onClick={() => onQuote(m)} />
                <ActionButton label="重新生成" icon={RotateCcw} onClick={() => useChat.getState().regenerate()} />
              </div>
            )}
          </>
        )}
        {m.brief &&
          (m.briefDay === today ? (
            m.brief.kind === 'morning' ? (
              <MorningBriefCard time={m.brief.time} onOpenSchedule={() => usePrefs.getState().setView('today')} />
            ) : (
              <EveningReviewHost time={m.brief.time} />
            )
          ) : (
            <PastBriefCard kind={m.brief.kind} day={m.briefDay} time={m.brief.time} />
          ))}
        {m.offlineForm && <OfflineEntryForm initial={m.offlineForm} />}
        {m.tool && <ToolCard data={m.tool} messageId={m.id} onToggle={(o) => useChat.getState().setToolOpen(m.id, o)} />}
        {m.ask && (
          <button
            type="button"
            data-testid="ask-chip"
            onClick={() => document.querySelector('[data-chat-end]')?.scrollIntoView({ behavior: 'smooth' })}
            className={'self-start rounded-full border px-2.5 py-0.5 text-[12px] ' + (m.ask.state === 'pending' ? 'border-accent/40 bg-accent-ghost text-accent-deep' : 'border-line text-faint')}
          >
            ask · {askChipText(m.ask)}
          </button>
        )}
        {m.draft && m.draftState && (
          <DraftCard
            draft={m.draft}
            state={m.draftState}
            onConfirm={(final) => useChat.getState().decideDraft(m.id, true, final)}
            onCancel={() => useChat.getState().decideDraft(m.id, false)}
            onResay={m.sourceText ? () => onResay(m.sourceText!) : undefined}
          />
        )}
      </div>
    </div>
  );
});

export function askChipText(ask: NonNullable<ChatMessage['ask']>): string {
  if (ask.state === 'answered') return `选了 ${ask.picked?.length ? ask.picked.join('、') : '(空)'}`;
  if (ask.state === 'skipped') return '没选';
  if (ask.state === 'interrupted') return '中断了';
  return `问了 ${ask.options.length} 个选项`;
}

const ToolGroupRow = memo(function ToolGroupRow({ messages, laterUser }: { messages: ChatMessage[]; laterUser: boolean }) {
  const cards = useMemo(() => messages.map((m) => m.tool!), [messages]);
  const ids = useMemo(() => messages.map((m) => m.id), [messages]);
  return (
    <div className="flex items-start gap-2">
      <span className="mt-0.5 w-5 shrink-0">
        <Halo size={20} />
      </span>
      <div className="min-w-0 flex-1">
        <ToolCardGroup
          cards={cards}
          ids={ids}
          laterUser={laterUser}
          onToggle={(id, open) => useChat.getState().setToolOpen(id, open)}
          onUndone={(id) => useChat.getState().markToolUndone(id)}
        />
      </div>
    </div>
  );
});

function useModeFacts() {
  const prefs = usePrefs(useShallow((s) => ({ privacyMode: s.privacyMode, offline: s.offline, lastRoute: s.lastRoute, hotkey: s.hotkey })));
  const account = useAccount(useShallow((s) => ({ enabled: s.enabled, authed: s.authed })));
  const localReady = useLocalAi((s) => s.ready);
  const local = prefs.lastRoute ? prefs.lastRoute.kind === 'local' : (prefs.privacyMode || prefs.offline) && localReady;
  return { ...prefs, ...account, localReady, local, sendMode: chatSendMode(account.enabled, account.authed, localReady) };
}

function openLogin(): void {
  useAccount.getState().openLogin();
}

export function ChatPanel({ collapsed, onToggle, focusMsg, onFocused, onSessionsClick }: ChatPanelProps) {
  const { sessions, activeId, sending, draft } = useChat(
    useShallow((s) => ({ sessions: s.sessions, activeId: s.activeId, sending: s.sending, draft: s.draft })),
  );
  const facts = useModeFacts();
  // Only the phone layout brings its own session list.
  const phone = onSessionsClick !== undefined;
  const [input, setInputState] = useState(draft);
  const [quote, setQuote] = useState<{ id: string; text: string } | null>(null);
  const [drawer, setDrawer] = useState(false);
  const [highlight, setHighlight] = useState<string | null>(null);
  const [dismissed, setDismissed] = useState(false);
  const [active, setActiveSuggestion] = useState(-1);
  const area = useRef<HTMLTextAreaElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const session = sessions.find((s) => s.id === activeId);
  const messages = session?.messages;
  const shown = useMemo(() => (messages ?? []).filter((m) => !m.absorbed), [messages]);
  const groups = useMemo(() => groupMessages(shown), [shown]);
  // The local and cloud paths send only the newest lines; the older ones go as a digest.
  const folded = useMemo(() => (AGENT_ENABLED ? 0 : historyWindow((messages ?? []).filter((m) => m.text !== '')).folded), [messages]);
  const lastUser = useMemo(() => {
    for (let i = shown.length - 1; i >= 0; i--) if (shown[i].role === 'user') return i;
    return -1;
  }, [shown]);
  const corpus = useMemo(() => suggestionCorpus(sessions), [sessions]);
  const suggestions = useMemo(() => suggestFor(corpus, input), [corpus, input]);
  const suggesting = suggestions.length > 0 && !dismissed;
  const pendingAsk = useMemo(() => [...shown].reverse().find((m) => m.ask?.state === 'pending'), [shown]);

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
  const onQuote = useCallback((m: ChatMessage) => {
    setQuote({ id: m.id, text: m.text });
    focusInput();
  }, [focusInput]);
  const onResay = useCallback((text: string) => {
    setInput(text);
    focusInput();
  }, [setInput, focusInput]);

  const count = messages?.length ?? 0;
  useEffect(() => {
    const el = list.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [count, sending, activeId]);

  useEffect(() => {
    if (!focusMsg) return;
    const el = list.current?.querySelector(`[data-msg="${CSS.escape(focusMsg)}"]`);
    if (!el) return;
    el.scrollIntoView({ behavior: 'smooth', block: 'center' });
    setHighlight(focusMsg);
    const t = setTimeout(() => {
      setHighlight(null);
      onFocused?.();
    }, HIGHLIGHT_MS);
    return () => clearTimeout(t);
  }, [focusMsg, onFocused]);

  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(INPUT_MAX, Math.max(INPUT_MIN, el.scrollHeight))}px`;
  }, [input, facts.sendMode, sending, collapsed]);

  async function submit(raw: string) {
    const typed = raw.trim();
    if (!typed) return;
    if (facts.sendMode === 'login-first') {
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

  const counter = counterText(input.length);
  const over = input.length > INPUT_MAX_CHARS;
  const mode = facts.privacyMode ? (
    <span className="inline-flex h-5 items-center gap-1 rounded-full bg-slot-soft px-2 text-[11.5px] text-slot-ink">
      <Lock aria-hidden="true" size={10} />
      隐私模式
    </span>
  ) : facts.offline ? (
    <span className="inline-flex h-5 items-center rounded-full bg-warn-soft px-2 text-[11.5px] text-warn-ink">离线模式</span>
  ) : (
    <span className="inline-flex h-5 items-center gap-1 rounded-full bg-mute px-2 text-[11.5px] text-mute-ink">
      <span aria-hidden="true" className="h-1.5 w-1.5 rounded-full bg-success" />
      在线
    </span>
  );
  const iconButton = 't-fast flex h-8 w-8 items-center justify-center rounded-md text-faint hover:bg-raised hover:text-ink';

  return (
    <section data-testid="chat-panel" data-collapsed="0" className="relative flex h-full min-h-0 flex-col bg-chat">
      <header className="flex h-[46px] shrink-0 items-center gap-2 border-b border-line px-3">
        <Halo size={18} state={sending ? 'thinking' : 'idle'} />
        <span className="text-[13.5px] font-semibold text-ink">Nolt</span>
        <span data-testid="chat-mode">{mode}</span>
        {facts.local && <span className="inline-flex h-5 items-center rounded-full bg-cyan-soft px-2 text-[11.5px] text-cyan-ink">本机模型</span>}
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
      {drawer && <SessionDrawer activeId={activeId} onClose={() => setDrawer(false)} />}
      <div ref={list} data-testid="chat-messages" className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto px-3 py-3">
        <p className="self-center rounded-full bg-mute px-2.5 py-0.5 text-[11.5px] text-mute-ink">今天 {dayjs(nowMs()).format('HH:mm')}</p>
        {(session?.trimmed ?? 0) > 0 && (
          <p data-testid="session-trimmed" className="text-center text-[11.5px] text-faint">
            {trimmedNotice(session!.trimmed!)}
          </p>
        )}
        {folded > 0 && (
          <p data-testid="history-folded" className="flex items-center gap-2 text-[11.5px] text-faint before:h-px before:flex-1 before:bg-line after:h-px after:flex-1 after:bg-line">
            更早的 {folded} 条已折叠成摘要
          </p>
        )}
        {groups.map((g: MessageGroup, i) => {
          if (g.kind === 'tools') {
            const lastIndex = shown.indexOf(g.messages[g.messages.length - 1]);
            return <ToolGroupRow key={g.messages[0].id} messages={g.messages} laterUser={lastUser > lastIndex} />;
          }
          const prev = groups[i - 1];
          const afterTools = prev?.kind === 'tools';
          const showOrb = !afterTools && !(prev?.kind === 'msg' && prev.message.role === 'assistant');
          return (
            <MessageRow
              key={g.message.id}
              message={g.message}
              afterTools={afterTools}
              showOrb={showOrb}
              highlighted={highlight === g.message.id}
              onQuote={onQuote}
              onResay={onResay}
            />
          );
        })}
        <div data-chat-end="" />
      </div>
      <footer className="flex shrink-0 flex-col gap-1.5 border-t border-line px-3 pb-2 pt-2">
        {pendingAsk?.ask && (
          <ChoiceCard
            {...pendingAsk.ask}
            onAnswer={(labels) => useChat.getState().answerAsk(pendingAsk.id, labels)}
            onSkip={() => useChat.getState().answerAsk(pendingAsk.id, [])}
            onResay={pendingAsk.sourceText ? () => onResay(pendingAsk.sourceText!) : undefined}
          />
        )}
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
          ) : facts.sendMode === 'login-first' ? (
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
        {facts.enabled && !facts.authed && (
          <p data-testid="chat-noaccount" className="text-[11.5px] text-faint">
            {facts.localReady ? '这一条走本机模型 · ' : '云端对话需要登录 · '}
            <button type="button" onClick={openLogin} className="text-accent hover:underline">
              去登录
            </button>
            {facts.localReady ? '后能用云端' : ''}
          </p>
        )}
        <div className="flex items-center text-[11px] text-faint">
          {!phone && <span>{facts.hotkey} 全局唤起</span>}
          {counter && (
            <span data-testid="input-counter" className={'ml-auto ' + (over ? 'text-danger' : 'text-warn-ink')}>
              {counter}
            </span>
          )}
        </div>
      </footer>
    </section>
  );
}
