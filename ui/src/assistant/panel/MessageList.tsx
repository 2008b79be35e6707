// The active conversation's messages. Only the rows on screen (and a few beyond) are drawn; empty
// space of their measured, or until then estimated, height stands for the rest, so a conversation
// of hundreds of messages opens, streams and scrolls as fast as a short one. The list opens at its
// end and stays there while it grows, and when rows above what is being read are drawn or change
// height, what is being read stays where it is.
import dayjs from 'dayjs';
import { AlertTriangle, Check, Copy, Lock, Quote, RotateCcw } from 'lucide-react';
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { AGENT_ENABLED } from '../../account/config';
import { Halo, READING_TEXT, rowsToDraw, rowTops, useOffsetWithin, useViewport } from '../../kit';
import { usePrefs } from '../../prefs';
import { MorningBriefCard } from '../../reminders/MorningBriefCard';
import { DraftCard } from '../../schedule/DraftCard';
import { nowMs } from '../../schedule/clock';
import { enterWhenRead } from '../../schedule/useSchedule';
import type { ChatMessage } from '../records/chatRecords';
import { ToolCard, ToolCardGroup } from '../cards';
import { historyWindow } from '../turn/historyWindow';
import { useChatMode } from './chatMode';
import { OfflineEntryForm } from './OfflineEntryForm';
import { EveningReviewHost, PastBriefCard } from './cards';
import { groupMessages } from './messages';
import { MessageText } from './MessageText';
import { briefDayOf, trimmedNotice, useChat } from '..';

const DONE_FLASH_MS = 1200;
const HIGHLIGHT_MS = 1600;
/** Space under each row, as between the messages. */
const ROW_GAP = 12;
/** How close to its end the list counts as at its end, in pixels. */
const AT_END_PX = 4;
/** A focused message further than this many screens away is jumped to, not scrolled to. */
const SMOOTH_SCREENS = 2;
/**
 * The orbs of the rows hold still: on the app's renderer, which paints without GPU layers, every
 * orb that breathes has its part of the window painted again at every frame, and a column of them
 * kept the page painting for as long as the chat was open. The header's orb moves for all of them.
 */
export const ORB_AT_REST = '[&>*]:animate-none!';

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

export function askChipText(ask: NonNullable<ChatMessage['ask']>): string {
  if (ask.state === 'answered') return `选了 ${ask.picked?.length ? ask.picked.join('、') : '(空)'}`;
  if (ask.state === 'skipped') return '没选';
  if (ask.state === 'interrupted') return '中断了';
  return `问了 ${ask.options.length} 个选项`;
}

/** How long the dots wait alone before they say that the local model is reading. */
export const READING_NOTE_MS = 4000;

/**
 * The dots of a reply still waiting for its first words. A local model reads the whole conversation
 * before it says anything, minutes on a slow machine: after a few seconds the dots say so.
 */
function Thinking() {
  const { answer } = useChatMode();
  const [waited, setWaited] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setWaited(true), READING_NOTE_MS);
    return () => clearTimeout(timer);
  }, []);
  return (
    <div role="status" aria-label="正在想" className="flex h-6 items-center gap-1">
      {[0, 1, 2].map((i) => (
        <span key={i} className="h-1.5 w-1.5 animate-pulse rounded-full bg-faint" style={{ animationDelay: `${i * 150}ms` }} />
      ))}
      {waited && answer === 'local' && (
        <span data-testid="local-reading" className="ml-1.5 text-[12px] text-faint">
          本机模型正在读这段对话…
        </span>
      )}
    </div>
  );
}

/** Why a reply ended where it did, under what it got to. */
function BrokenOff({ text }: { text: string }) {
  return (
    <p data-testid="reply-broken-off" className="flex items-start gap-1.5 text-[12px] text-warn-ink">
      <AlertTriangle aria-hidden="true" size={13} className="mt-[2px] shrink-0" />
      <span>{text}</span>
    </p>
  );
}

const hasCard = (m: ChatMessage) => !!(m.brief || m.offlineForm || m.tool || m.ask || (m.draft && m.draftState));

interface RowProps {
  message: ChatMessage;
  showOrb: boolean;
  /** No line of the user's follows: 重新生成 answers this turn's line. */
  latest?: boolean;
  highlighted: boolean;
  onQuote: (m: ChatMessage) => void;
  onResay: (text: string) => void;
}

const MessageRow = memo(function MessageRow({ message: m, showOrb, latest, highlighted, onQuote, onResay }: RowProps) {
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
  const card = hasCard(m);
  const today = briefDayOf(nowMs());
  return (
    <div data-msg={m.id} data-testid="assistant-message" className={'flex items-start gap-2' + ring}>
      <span className="mt-0.5 w-5 shrink-0">{showOrb && <Halo size={20} className={ORB_AT_REST} />}</span>
      {m.private && (
        <span aria-label="这条只在本机,不会被送出去" title="这条只在本机,不会被送出去" className="mt-1.5 text-faint">
          <Lock aria-hidden="true" size={12} />
        </span>
      )}
      <div className="group flex min-w-0 flex-1 flex-col gap-1.5">
        {m.streaming && !text && !card && <Thinking />}
        {text && (
          <>
            <div className="rounded-2xl rounded-tl-md bg-bg px-3 py-2 text-[13.5px] leading-relaxed text-ink bubble-shadow">
              <MessageText text={m.text} foldKey={m.id} />
            </div>
            {m.brokenOff && <BrokenOff text={m.brokenOff} />}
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
        {!text && !m.streaming && m.brokenOff && (
          <>
            <BrokenOff text={m.brokenOff} />
            {latest && (
              <button
                type="button"
                onClick={() => useChat.getState().regenerate()}
                className="inline-flex items-center gap-1 self-start rounded-md border border-line px-2 py-0.5 text-[12px] text-sub hover:text-ink"
              >
                <RotateCcw aria-hidden="true" size={11} />
                重新生成
              </button>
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
            onConfirm={(final) => confirmDraft(m.id, final)}
            onCancel={() => useChat.getState().decideDraft(m.id, false)}
            onResay={m.sourceText ? () => onResay(m.sourceText!) : undefined}
          />
        )}
      </div>
    </div>
  );
});

/**
 * A draft card's "添加": a schedule item confirmed before the schedule is read is added once it is
 * read (the card stays open meanwhile, and after a failed read, whose notice says why).
 */
export function confirmDraft(messageId: string, final: NonNullable<ChatMessage['draft']>): void {
  const decide = () => useChat.getState().decideDraft(messageId, true, final);
  if (final.kind === 'memory') return decide();
  const entry = enterWhenRead(decide);
  if (entry.held) entry.added.catch(() => undefined);
}

const sameMessages = (a: readonly ChatMessage[], b: readonly ChatMessage[]) => a.length === b.length && a.every((m, i) => m === b[i]);

// A tool group's message list is made anew at every change of the conversation: the row draws
// again only when one of its messages changed.
const ToolGroupRow = memo(
  function ToolGroupRow({ messages, laterUser }: { messages: ChatMessage[]; laterUser: boolean }) {
    const cards = useMemo(() => messages.map((m) => m.tool!), [messages]);
    const ids = useMemo(() => messages.map((m) => m.id), [messages]);
    return (
      <div className="flex items-start gap-2">
        <span className="mt-0.5 w-5 shrink-0">
          <Halo size={20} className={ORB_AT_REST} />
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
  },
  (a, b) => a.laterUser === b.laterUser && sameMessages(a.messages, b.messages),
);

/** One drawn row of the list: a message, or a turn's tool cards. */
export type ListRow =
  | { key: string; kind: 'tools'; messages: ChatMessage[]; laterUser: boolean }
  | { key: string; kind: 'msg'; message: ChatMessage; showOrb: boolean; latest: boolean };

/**
 * The rows of a conversation: its messages without the absorbed ones, grouped into turns of tool
 * cards; an assistant message that would draw nothing (no text, no card, and not streaming, or
 * streaming right after a tool group) has no row.
 */
export function listRows(messages: readonly ChatMessage[]): ListRow[] {
  const shown = messages.filter((m) => !m.absorbed);
  const groups = groupMessages(shown);
  let lastUser = -1;
  for (let i = shown.length - 1; i >= 0 && lastUser < 0; i--) if (shown[i].role === 'user') lastUser = i;
  const rows: ListRow[] = [];
  let seen = 0;
  groups.forEach((g, i) => {
    if (g.kind === 'tools') {
      seen += g.messages.length;
      rows.push({ key: g.messages[0].id, kind: 'tools', messages: g.messages, laterUser: lastUser > seen - 1 });
      return;
    }
    seen += 1;
    const m = g.message;
    const prev = groups[i - 1];
    const afterTools = prev?.kind === 'tools';
    if (m.role === 'assistant' && !m.text.trim() && !hasCard(m) && !m.brokenOff && (!m.streaming || afterTools)) return;
    const showOrb = m.role === 'assistant' && !afterTools && !(prev?.kind === 'msg' && prev.message.role === 'assistant');
    rows.push({ key: m.id, kind: 'msg', message: m, showOrb, latest: seen - 1 > lastUser });
  });
  return rows;
}

/**
 * A first guess at a row's height before it was ever drawn, from its text's length in the
 * column's width; drawing it corrects the guess without moving what is being read.
 */
export function estimatedHeight(row: ListRow): number {
  if (row.kind === 'tools') return 64 + 40 * Math.min(row.messages.length, 4) + ROW_GAP;
  let height = guessed.get(row.message);
  if (height === undefined) {
    height = guessHeight(row.message);
    guessed.set(row.message, height);
  }
  return height;
}

// A message never changes in place: its guess is made once.
const guessed = new WeakMap<ChatMessage, number>();

function guessHeight(m: ChatMessage): number {
  const lines = (text: string, perLine: number) => text.split('\n').reduce((n, line) => n + Math.max(1, Math.ceil(line.length / perLine)), 0);
  if (m.role === 'user') return 16 + 20 * lines(m.text, 17) + ROW_GAP;
  let height = 0;
  if (m.text.trim()) height += 16 + 22 * Math.min(lines(m.text, 25), 10) + 26;
  if (hasCard(m)) height += 120;
  return Math.max(height, 24) + ROW_GAP;
}

const NO_MESSAGES: ChatMessage[] = [];

export interface MessageListProps {
  focusMsg?: string | null;
  onFocused?: () => void;
  onQuote: (m: ChatMessage) => void;
  onResay: (text: string) => void;
}

export const MessageList = memo(function MessageList({ focusMsg, onFocused, onQuote, onResay }: MessageListProps) {
  const activeId = useChat((s) => s.activeId);
  const session = useChat((s) => s.sessions.find((x) => x.id === s.activeId));
  const sending = useChat((s) => s.sending);
  const reading = useChat((s) => !s.hydrated && !s.readOnly);
  const messages = session?.messages ?? NO_MESSAGES;
  const rows = useMemo(() => listRows(messages), [messages]);
  // The local and cloud paths send only the newest lines; the older ones go as a digest.
  const folded = useMemo(() => (AGENT_ENABLED ? 0 : historyWindow(messages.filter((m) => m.text !== '')).folded), [messages]);

  const box = useRef<HTMLDivElement>(null);
  const drawn = useRef<HTMLDivElement>(null);
  const viewport = useViewport(box);
  const [placeRows, offset] = useOffsetWithin(box);
  const listRef = useCallback(
    (el: HTMLDivElement | null) => {
      drawn.current = el;
      placeRows(el);
    },
    [placeRows],
  );
  // Each row's drawn height, by key, kept while the page lives (a row's key is its first message's id).
  const heights = useRef(new Map<string, number>());
  const [, setMeasured] = useState(0);
  // Whether the list follows its end; what is being read when it does not: a drawn row and how far
  // below the top of the box it showed when the user last scrolled.
  const atEnd = useRef(true);
  // Where the list last put itself at its end, and whether it must go there whatever the box shows.
  const endTop = useRef(-1);
  const goToEnd = useRef(true);
  const anchor = useRef<{ key: string; view: number } | null>(null);
  const [highlight, setHighlight] = useState<string | null>(null);
  const [target, setTarget] = useState<string | null>(null);
  const [focusedRow, setFocusedRow] = useState<string | null>(null);

  // The list goes to its end whenever the conversation, its number of messages or the sending flag
  // changes (decided while drawing, so that the rows drawn are already those at the end).
  const ends = `${activeId}\n${messages.length}\n${sending}`;
  const lastEnds = useRef<string | null>(null);
  if (lastEnds.current !== ends) {
    lastEnds.current = ends;
    atEnd.current = true;
    goToEnd.current = true;
  }

  const tops = rowTops(rows.map((row) => heights.current.get(row.key) ?? estimatedHeight(row)));
  const total = tops[rows.length];
  const view = viewport && atEnd.current ? { top: Math.max(0, offset + total - viewport.height), height: viewport.height } : viewport;
  const keep: number[] = [];
  for (const key of [target, focusedRow]) if (key) keep.push(rows.findIndex((r) => r.key === key));
  const { runs, gapAfter } = rowsToDraw(rows.length, tops, offset, view, keep);

  const rowElement = useCallback((key: string) => drawn.current?.querySelector<HTMLElement>(`:scope > [data-row="${CSS.escape(key)}"]`) ?? null, []);

  /** Where a drawn row starts within the scrolled content. */
  const contentTop = useCallback((el: HTMLElement) => {
    const root = box.current!;
    return el.getBoundingClientRect().top - root.getBoundingClientRect().top + root.scrollTop;
  }, []);

  /** Notes the first drawn row still showing at the top as what is being read. */
  const noteAnchor = useCallback(() => {
    const root = box.current;
    const list = drawn.current;
    anchor.current = null;
    if (!root || !list) return;
    const rootTop = root.getBoundingClientRect().top;
    for (const child of list.children) {
      const el = child as HTMLElement;
      if (!el.dataset.row) continue;
      const rect = el.getBoundingClientRect();
      if (rect.bottom > rootTop) {
        anchor.current = { key: el.dataset.row, view: rect.top - rootTop };
        return;
      }
    }
  }, []);

  /**
   * After a drawing or a row's change of size: keeps the heights of the drawn rows, and the list at
   * its end when it follows it, or else what is being read in its place.
   */
  const settle = useCallback(() => {
    const root = box.current;
    const list = drawn.current;
    if (!root || !list) return;
    let changed = false;
    for (const child of list.children) {
      const el = child as HTMLElement;
      const key = el.dataset.row;
      if (!key) continue;
      const height = el.offsetHeight;
      if (heights.current.get(key) !== height) {
        heights.current.set(key, height);
        changed = true;
      }
    }
    const el = anchor.current && rowElement(anchor.current.key);
    const leftEnd = root.scrollTop !== endTop.current && root.scrollHeight - root.scrollTop - root.clientHeight > AT_END_PX;
    if (atEnd.current && !goToEnd.current && leftEnd) {
      // Scrolled away from where the list put itself, and the scroll not reported yet: the user's
      // move, kept (a row changing size meanwhile must not pull the list back to its end).
      atEnd.current = false;
      noteAnchor();
      changed = true;
    } else if (atEnd.current) {
      root.scrollTop = root.scrollHeight;
      endTop.current = root.scrollTop;
      goToEnd.current = false;
      noteAnchor();
    } else if (el && anchor.current) {
      // Put back where the user left it, measured against that place and not the last correction's,
      // so that the parts of a pixel a scroll position drops do not add up.
      const moved = el.getBoundingClientRect().top - root.getBoundingClientRect().top - anchor.current.view;
      if (Math.abs(moved) >= 0.5) root.scrollTop += moved;
    } else {
      noteAnchor();
    }
    if (changed) setMeasured((n) => n + 1);
  }, [noteAnchor, rowElement]);

  useLayoutEffect(settle);

  // Rows change height on their own (a folded text opened, a card's details shown) and the box with
  // the footer under it: settled again before the frame is painted.
  const resize = useMemo(() => (typeof ResizeObserver === 'function' ? new ResizeObserver(() => settle()) : null), [settle]);
  useEffect(() => {
    const root = box.current;
    if (!root || !resize) return;
    resize.observe(root);
    return () => resize.disconnect();
  }, [resize]);
  const observeRow = useCallback(
    (el: HTMLDivElement | null) => {
      if (!el || !resize) return;
      resize.observe(el);
      return () => resize.unobserve(el);
    },
    [resize],
  );

  // A scroll that leaves the end (the user's) lets the list stay where it is; one that reaches the
  // end follows it again. The report of the list's own move to its end, arriving after the
  // content grew further, puts it at the end again.
  useEffect(() => {
    const root = box.current;
    if (!root) return;
    const onScroll = () => {
      if (root.scrollHeight - root.scrollTop - root.clientHeight <= AT_END_PX) atEnd.current = true;
      else if (atEnd.current && root.scrollTop === endTop.current) settle();
      else atEnd.current = false;
      noteAnchor();
    };
    root.addEventListener('scroll', onScroll, { passive: true });
    return () => root.removeEventListener('scroll', onScroll);
  }, [noteAnchor, settle]);

  // A message to show (a draft picked on the calendar): drawn wherever it is, scrolled to the middle
  // and highlighted for a moment.
  useEffect(() => {
    if (!focusMsg) return;
    const row = rows.find((r) => (r.kind === 'msg' ? r.message.id === focusMsg : r.messages.some((m) => m.id === focusMsg)));
    if (!row) return;
    atEnd.current = false;
    setTarget(row.key);
    setHighlight(focusMsg);
    const t = setTimeout(() => {
      setHighlight(null);
      setTarget(null);
      onFocused?.();
    }, HIGHLIGHT_MS);
    return () => clearTimeout(t);
    // Only a newly named message is looked for, not every change of the conversation.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [focusMsg, onFocused]);

  const scrolledTo = useRef<string | null>(null);
  useLayoutEffect(() => {
    if (!target || scrolledTo.current === target) {
      if (!target) scrolledTo.current = null;
      return;
    }
    const root = box.current;
    const el = rowElement(target);
    if (!root || !el) return;
    scrolledTo.current = target;
    const far = Math.abs(contentTop(el) - root.scrollTop) > SMOOTH_SCREENS * root.clientHeight;
    el.scrollIntoView({ behavior: far ? 'auto' : 'smooth', block: 'center' });
  }, [target, contentTop, rowElement, runs]);

  const children: ReactNode[] = [];
  runs.forEach((run, i) => {
    if (run.gapBefore > 0) children.push(<div key={`gap${i}`} aria-hidden="true" style={{ height: run.gapBefore }} />);
    for (let index = run.from; index < run.to; index++) {
      const row = rows[index];
      children.push(
        <div key={row.key} data-row={row.key} ref={observeRow} style={{ paddingBottom: ROW_GAP }}>
          {row.kind === 'tools' ? (
            <ToolGroupRow messages={row.messages} laterUser={row.laterUser} />
          ) : (
            <MessageRow message={row.message} showOrb={row.showOrb} latest={row.latest} highlighted={highlight === row.message.id} onQuote={onQuote} onResay={onResay} />
          )}
        </div>,
      );
    }
  });
  if (gapAfter > 0) children.push(<div key="gap-end" aria-hidden="true" style={{ height: gapAfter }} />);

  return (
    <div
      ref={box}
      data-testid="chat-messages"
      className="min-h-0 flex-1 overflow-y-auto px-3 py-3 [overflow-anchor:none]"
      onFocus={(e) => setFocusedRow((e.target as Element).closest?.('[data-row]')?.getAttribute('data-row') ?? null)}
      onBlur={(e) => {
        if (!box.current?.contains(e.relatedTarget as Node | null)) setFocusedRow(null);
      }}
    >
      <div className="flex flex-col gap-3 pb-3">
        <p className="self-center rounded-full bg-mute px-2.5 py-0.5 text-[11.5px] text-mute-ink">今天 {dayjs(nowMs()).format('HH:mm')}</p>
        {reading && (
          <p data-testid="chat-reading" className="text-center text-[11.5px] text-faint">
            {READING_TEXT}
          </p>
        )}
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
      </div>
      <div ref={listRef}>{children}</div>
      <div data-chat-end="" />
    </div>
  );
});
