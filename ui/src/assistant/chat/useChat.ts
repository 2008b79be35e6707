// All conversations with the assistant: the sessions with their messages, the active one, whether
// a turn runs, and the chat input's unsent text. Sessions are one kv document "sessions" saved
// whole through the store's serial writer; what is stored is bounded per reply and per session.
// The store knows nothing of how a line is answered: `send` and `stop` hand the line to the turns
// the assistant installs (`setChatTurns`), which write the reply through the access they are given.
import { create, type StoreApi, type UseBoundStore } from 'zustand';
import { useMemory } from '../../memory/useMemory';
import { usePrefs } from '../../prefs';
import { nowMs } from '../../schedule/clock';
import type { Draft } from '../../schedule/draft';
import { useSchedule } from '../../schedule/useSchedule';
import { storedList, refusedBeforeRead } from '../../storage/documents';
import { registerStoreFlush } from '../../storage/flushStores';
import { JsonText, type KvRepo } from '../../storage/kvRepo';
import { openRepo } from '../../storage/openRepo';
import { serialWriter } from '../../storage/serialWriter';
import { TRIM_AUDIT_KEY, type TrimAudit } from '../../storage/trimAudit';
import { pushToast } from '../../undo/toasts';
import {
  briefDayOf,
  clipLongTexts,
  largestNumericId,
  REPLY_MAX_CHARS,
  SESSION_TRASH_DAYS,
  settleInterrupted,
  trimSessionMessages,
  type ChatMessage,
  type ChatSession,
} from '../records/chatRecords';
import type { DisplayCard } from '../contract/contract';

export * from '../records/chatRecords';

export const SESSIONS_KEY = 'sessions';
export const CHAT_DRAFT_KEY = 'chatDraft';
export const CHAT_LABEL = '对话';
const DRAFT_SAVE_DELAY_MS = 300;
const DAY_MS = 86_400_000;
const TURN_ENDED_TEXT = '这轮已经中断,这条没有执行 —— 重新说一次就好';

export type ConfirmDecision = { accepted: true; final: Draft } | { accepted: false };
export type AskAnswer = { answered: true; picked: string[] } | { answered: false };

/**
 * What the agent is waiting for: a confirmation card or a choice card of a running turn. Each
 * settle answers false when nothing waits for that id any more (the turn has ended).
 */
export interface ChatWaits {
  settleConfirm(confirmId: string, decision: ConfirmDecision): boolean;
  settleAsk(askId: string, answer: AskAnswer): boolean;
}

const NOTHING_WAITS: ChatWaits = { settleConfirm: () => false, settleAsk: () => false };
let agentWaits: ChatWaits = NOTHING_WAITS;

/** The assistant installs what its turns wait for; null puts back "nothing waits". */
export function setChatWaits(waits: ChatWaits | null): void {
  agentWaits = waits ?? NOTHING_WAITS;
}

/** What a turn may do to the chat: read it, change its sessions and the sending flag, save, take ids. */
export interface ChatTurnAccess {
  get(): ChatState;
  set(patch: { sessions?: ChatSession[]; sending?: boolean }): void;
  save(): void;
  newId(): string;
}

/** What answers a line of the chat and stops the running answer. */
export interface ChatTurns {
  send(chat: ChatTurnAccess, text: string, options?: { private?: boolean }): Promise<boolean | undefined>;
  abort(): void;
}

let pageTurns: ChatTurns | null = null;

/** The assistant installs the turns that answer the chat's lines; null takes them back. */
export function setChatTurns(turns: ChatTurns | null): void {
  pageTurns = turns;
}

function installedTurns(): ChatTurns {
  if (!pageTurns) throw new Error('[chat] 对话还没接上回答的路,这条发不出去');
  return pageTurns;
}

export interface ChatState {
  sessions: ChatSession[];
  activeId: string;
  sending: boolean;
  hydrated: boolean;
  /** The read failed: nothing is saved until the page is loaded again. */
  readOnly: boolean;
  draft: string;

  hydrate(): Promise<void>;
  setActive(id: string): void;
  setDraft(text: string): void;
  /** Runs one turn; resolves false when refused or failed, nothing when the local paths answered. */
  send(text: string, options?: { private?: boolean }): Promise<boolean | undefined>;
  stop(): void;
  regenerate(): void;
  newSession(): void;
  renameSession(id: string, title: string): void;
  archiveSession(id: string, archived: boolean): void;
  deleteSession(id: string): void;
  restoreSession(id: string): void;
  purgeSession(id: string): void;
  restoreSessionExact(session: ChatSession): void;
  /** Adds a batch's summary and one card per change to the active session; gives the cards' ids. */
  pushUiBatch(text: string, displays: DisplayCard[]): string[];
  pushBrief(kind: 'morning' | 'review', time: string): void;
  markToolUndone(messageId: string): void;
  setToolOpen(messageId: string, open: boolean): void;
  answerAsk(messageId: string, picked: string[]): void;
  decideDraft(messageId: string, accepted: boolean, final?: Draft): void;
  /** Saves the sessions now and resolves when written. */
  flushChat(): Promise<void>;
  /** Resolves once every save queued so far has finished. */
  writesSettled(): Promise<void>;
}

export type ChatStore = UseBoundStore<StoreApi<ChatState>>;

export interface ChatDeps {
  repo: () => Promise<KvRepo>;
  /** Adds a remembered fact; its id or null. */
  remember: (text: string) => string | null;
  forget: (factId: string) => void;
  /** Creates a schedule item from a confirmed draft of the local reply. */
  addDraft: (draft: Draft) => unknown;
  privacyMode: () => boolean;
}

// A session's message list never changes in place (every action replaces it), so how it is
// clipped and trimmed is measured once per list, not at every save of the whole history.
const bounded = new WeakMap<ChatMessage[], { messages: ChatMessage[]; clipped: boolean; kept: ChatMessage[]; dropped: number }>();

// The stored JSON text of each session, kept while the session object lives: a save after one
// reply writes out only the changed session and joins the others' texts.
const storedText = new WeakMap<ChatSession, string>();

function sessionsText(sessions: readonly ChatSession[], stored: readonly ChatSession[]): JsonText {
  const parts = sessions.map((session, i) => {
    let text = storedText.get(session);
    if (text === undefined) {
      text = JSON.stringify(stored[i]);
      storedText.set(session, text);
    }
    return text;
  });
  return new JsonText(`[${parts.join(',')}]`);
}

function boundedMessages(list: ChatMessage[]) {
  let known = bounded.get(list);
  if (!known) {
    const { messages, clipped } = clipLongTexts(list);
    known = { messages, clipped, ...trimSessionMessages(messages) };
    bounded.set(list, known);
  }
  return known;
}

/** Whether saving keeps a message list as it stands (nothing to clip, nothing to trim). */
function storedAsIs(list: ChatMessage[]): boolean {
  const known = boundedMessages(list);
  return !known.clipped && known.dropped === 0;
}

/** Whether the sessions hold the very messages that were read, none of them left out or settled. */
function sameMessages(sessions: readonly ChatSession[], stored: readonly ChatSession[]): boolean {
  return (
    sessions.length === stored.length &&
    sessions.every(
      (s, i) => s.id === stored[i].id && s.messages.length === stored[i].messages.length && s.messages.every((m, j) => m === stored[i].messages[j]),
    )
  );
}

function isLive(s: ChatSession): boolean {
  return !s.archived && !s.deletedAt;
}

export function createChatStore(deps: ChatDeps): ChatStore {
  let counter = 100;
  let hydrating: Promise<void> | null = null;
  let draftTimer: ReturnType<typeof setTimeout> | null = null;

  const newId = () => String(++counter);
  const freshSession = (): ChatSession => ({ id: newId(), title: '新的对话', messages: [] });

  return create<ChatState>()((set, get) => {
    // The session list whose stored form is what the repository holds: the list last written, or
    // the one read at start when reading changed nothing in it. A flush with that list still
    // shown has nothing to write, and rewriting a long history takes seconds.
    let onDisk: ChatSession[] | null = null;

    async function saveSessions(sessions: ChatSession[], hydrated: boolean): Promise<void> {
      if (!hydrated) return refusedBeforeRead('chat');
      onDisk = null;
      let anyClipped = false;
      const stored = sessions.map((session) => {
        const { messages, clipped, kept, dropped } = boundedMessages(session.messages);
        anyClipped ||= clipped;
        if (dropped === 0) return clipped ? { ...session, messages } : session;
        return { ...session, messages: kept, trimmed: (session.trimmed ?? 0) + dropped };
      });
      // The list that holds what this save writes: the shown one when it is this list, clipped.
      let written = sessions;
      if (anyClipped) {
        console.warn(`[chat] 有回话超过本地存储上限,已截断并在正文里标注(上限 ${REPLY_MAX_CHARS} 字,见 REPLY_MAX_CHARS)`);
        const shown = get().sessions;
        set({ sessions: shown.map((s) => ({ ...s, messages: clipLongTexts(s.messages).messages })) });
        if (shown === sessions) written = get().sessions;
      }
      try {
        await (await deps.repo()).set(SESSIONS_KEY, sessionsText(sessions, stored));
        onDisk = written;
      } catch (error) {
        console.error('[chat] 对话保存失败', error);
        throw error;
      }
    }

    const writer = serialWriter(saveSessions, CHAT_LABEL);
    const save = () => writer.run(get().sessions, get().hydrated);
    const commit = (patch: Partial<ChatState>) => {
      set(patch);
      save().catch(() => undefined);
    };

    /** The sessions with one session changed; the same list when it is not there. */
    function patchSession(id: string, edit: (s: ChatSession) => ChatSession): ChatSession[] {
      return get().sessions.map((s) => (s.id === id ? edit(s) : s));
    }

    function patchMessage(messageId: string, edit: (m: ChatMessage) => ChatMessage): boolean {
      let found = false;
      const sessions = get().sessions.map((s) => {
        const i = s.messages.findIndex((m) => m.id === messageId);
        if (i < 0) return s;
        found = true;
        const messages = s.messages.slice();
        messages[i] = edit(messages[i]);
        return { ...s, messages };
      });
      if (found) commit({ sessions });
      return found;
    }

    function findMessage(messageId: string): ChatMessage | undefined {
      for (const s of get().sessions) {
        const m = s.messages.find((x) => x.id === messageId);
        if (m) return m;
      }
      return undefined;
    }

    /** The active mark moves off a session that leaves the live list. */
    function moveActiveOff(sessions: ChatSession[]): Pick<ChatState, 'sessions' | 'activeId'> {
      const next = sessions.find(isLive);
      if (next) return { sessions, activeId: next.id };
      const fresh = freshSession();
      return { sessions: [fresh, ...sessions], activeId: fresh.id };
    }

    function turnEnded(): void {
      pushToast({ text: TURN_ENDED_TEXT, icon: 'bell' });
    }

    async function readAll(repo: KvRepo): Promise<{ draft: unknown; sessions: ChatSession[] }> {
      const draft = await repo.get(CHAT_DRAFT_KEY);
      const sessions = storedList<ChatSession>(await repo.get(SESSIONS_KEY), SESSIONS_KEY);
      for (const s of sessions) {
        if (typeof s !== 'object' || s === null || typeof s.id !== 'string' || !Array.isArray(s.messages)) {
          throw new Error('kv sessions 里有一段对话读不出来');
        }
      }
      // Since when trimmed messages are counted. Writing it is best effort: a failure must not keep
      // the chat from loading, and the next start tries again.
      if ((await repo.get(TRIM_AUDIT_KEY)) === null) {
        const audit: TrimAudit = { since: new Date(nowMs()).toISOString(), trusted: sessions.length === 0 };
        await repo.set(TRIM_AUDIT_KEY, audit).catch((error: unknown) => {
          console.error('[chat] trimAudit 没写进去,下次启动再试', error);
        });
      }
      return { draft, sessions };
    }

    return {
      sessions: [],
      activeId: 's1',
      sending: false,
      hydrated: false,
      readOnly: false,
      draft: '',

      hydrate() {
        if (get().hydrated || get().readOnly) return Promise.resolve();
        hydrating ??= (async () => {
          try {
            const { draft, sessions: stored } = await readAll(await deps.repo());
            if (typeof draft === 'string' && draft !== '') set({ draft });
            if (stored.length === 0) {
              set({ sessions: [{ id: 's1', title: '今天', messages: [] }], hydrated: true });
              await save().catch(() => undefined);
              return;
            }
            counter = Math.max(counter, largestNumericId(stored));
            const cutoff = nowMs() - SESSION_TRASH_DAYS * DAY_MS;
            let sessions = stored
              .map((s) => ({ ...s, messages: settleInterrupted(s.messages) }))
              .filter((s) => !(s.deletedAt && Date.parse(s.deletedAt) <= cutoff));
            if (sessions.length === 0) sessions = [freshSession()];
            const active = sessions.find(isLive) ?? sessions[0];
            if (sameMessages(sessions, stored)) onDisk = sessions;
            set({ sessions, activeId: active.id, hydrated: true });
          } catch (error) {
            console.error('[chat] 读取失败,本次进入只读', error);
            if (!get().hydrated) set({ readOnly: true });
          }
        })().finally(() => {
          hydrating = null;
        });
        return hydrating;
      },

      setActive(id) {
        set({ activeId: id });
      },

      setDraft(text) {
        set({ draft: text });
        if (draftTimer) clearTimeout(draftTimer);
        draftTimer = setTimeout(() => {
          draftTimer = null;
          void deps
            .repo()
            .then((repo) => repo.set(CHAT_DRAFT_KEY, get().draft))
            .catch(() => undefined);
        }, DRAFT_SAVE_DELAY_MS);
      },

      send(text, options) {
        const access: ChatTurnAccess = { get, set, save: () => void save().catch(() => undefined), newId };
        try {
          return installedTurns().send(access, text, options);
        } catch (error) {
          return Promise.reject(error);
        }
      },

      stop() {
        pageTurns?.abort();
        // The running send owns the turn's abort; here every session lets go of what waited on it.
        commit({ sessions: get().sessions.map((s) => ({ ...s, messages: settleInterrupted(s.messages) })) });
      },

      regenerate() {
        const { sending, activeId, sessions } = get();
        const session = sessions.find((s) => s.id === activeId);
        if (sending || !session) return;
        let last = -1;
        for (let i = session.messages.length - 1; i >= 0 && last < 0; i--) if (session.messages[i].role === 'user') last = i;
        if (last < 0) return;
        const asked = session.messages[last];
        set({ sessions: patchSession(activeId, (s) => ({ ...s, messages: s.messages.slice(0, last) })) });
        void get().send(asked.text, { private: asked.private === true });
      },

      newSession() {
        const session = freshSession();
        set({ sessions: [session, ...get().sessions], activeId: session.id });
      },

      renameSession(id, title) {
        const next = title.slice(0, 30);
        if (!next) return;
        commit({ sessions: patchSession(id, (s) => ({ ...s, title: next })) });
      },

      archiveSession(id, archived) {
        const sessions = patchSession(id, (s) => {
          const copy = { ...s };
          if (archived) copy.archived = true;
          else delete copy.archived;
          return copy;
        });
        commit(archived && id === get().activeId ? moveActiveOff(sessions) : { sessions });
      },

      deleteSession(id) {
        const session = get().sessions.find((s) => s.id === id);
        if (!session || session.deletedAt) return;
        const sessions = patchSession(id, (s) => ({ ...s, deletedAt: new Date(nowMs()).toISOString() }));
        commit(id === get().activeId ? moveActiveOff(sessions) : { sessions });
        pushToast({
          text: `已删除对话「${session.title}」,30 天内可在设置里找回`,
          icon: 'undo',
          actions: [{ label: '撤销', undo: true, onAction: () => get().restoreSession(id) }],
        });
      },

      restoreSession(id) {
        const session = get().sessions.find((s) => s.id === id);
        if (!session?.deletedAt) return;
        commit({
          sessions: patchSession(id, (s) => {
            const copy = { ...s };
            delete copy.deletedAt;
            return copy;
          }),
          activeId: id,
        });
      },

      purgeSession(id) {
        const { sessions, activeId } = get();
        const purged = sessions.find((s) => s.id === id);
        if (!purged?.deletedAt) return;
        let rest = sessions.filter((s) => s.id !== id);
        if (rest.length === 0) rest = [freshSession()];
        commit({ sessions: rest, activeId: activeId === id ? rest[0].id : activeId });
        pushToast({
          text: `已删除「${purged.title}」—— 现在还能撤回,之后就找不回来了`,
          icon: 'undo',
          actions: [{ label: '撤销', undo: true, onAction: () => get().restoreSessionExact(purged) }],
        });
      },

      restoreSessionExact(session) {
        if (get().sessions.some((s) => s.id === session.id)) return;
        counter = Math.max(counter, largestNumericId([session]));
        commit({ sessions: [session, ...get().sessions] });
      },

      pushUiBatch(text, displays) {
        const { sessions, activeId } = get();
        const target = sessions.find((s) => s.id === activeId) ?? sessions[0];
        if (!target) return [];
        const header: ChatMessage = { id: newId(), role: 'assistant', text };
        const at = new Date(nowMs()).toISOString();
        const cards: ChatMessage[] = displays.map((display) => ({
          id: newId(),
          role: 'assistant',
          text: '',
          tool: { status: 'done', name: 'item', turnId: header.id, batchTotal: displays.length, display, at },
        }));
        commit({
          sessions: patchSession(target.id, (s) => ({ ...s, messages: [...s.messages, header, ...cards], updatedAt: nowMs() })),
        });
        return cards.map((card) => card.id);
      },

      pushBrief(kind, time) {
        const { sessions, activeId } = get();
        const target = sessions.find((s) => s.id === activeId);
        if (!target) return;
        const today = briefDayOf(nowMs());
        if (target.messages.some((m) => m.brief?.kind === kind && m.briefDay === today)) return;
        const marker: ChatMessage = { id: newId(), role: 'assistant', text: '', brief: { kind, time }, briefDay: today };
        commit({ sessions: patchSession(activeId, (s) => ({ ...s, messages: [...s.messages, marker], updatedAt: nowMs() })) });
      },

      markToolUndone(messageId) {
        patchMessage(messageId, (m) => (m.tool ? { ...m, tool: { ...m.tool, undone: true } } : m));
      },

      setToolOpen(messageId, open) {
        patchMessage(messageId, (m) => (m.tool ? { ...m, tool: { ...m.tool, open } } : m));
      },

      answerAsk(messageId, picked) {
        const message = findMessage(messageId);
        const ask = message?.ask;
        if (!ask || ask.state !== 'pending') return;
        const answered = picked.length > 0;
        const waited = agentWaits.settleAsk(ask.id, answered ? { answered: true, picked } : { answered: false });
        if (!waited) turnEnded();
        const state = waited ? (answered ? 'answered' : 'skipped') : 'interrupted';
        patchMessage(messageId, (m) => ({ ...m, ask: { ...ask, state, picked } }));
      },

      decideDraft(messageId, accepted, final) {
        const message = findMessage(messageId);
        if (!message) return;
        const withDraft = (m: ChatMessage, draftState: ChatMessage['draftState']): ChatMessage => ({
          ...m,
          ...(final ? { draft: final } : {}),
          draftState,
        });
        if (message.confirmId) {
          const decision: ConfirmDecision = accepted && final ? { accepted: true, final } : { accepted: false };
          if (!agentWaits.settleConfirm(message.confirmId, decision)) {
            turnEnded();
            patchMessage(messageId, (m) => withDraft(m, 'interrupted'));
            return;
          }
        } else if (accepted && final) {
          if (final.kind !== 'memory') deps.addDraft(final);
          else if (!remember(final.title)) return;
        }
        patchMessage(messageId, (m) => withDraft(m, accepted ? 'accepted' : 'dismissed'));
      },

      async flushChat() {
        if (!get().hydrated) throw new Error(get().readOnly ? '对话读取失败,这次不会保存' : '对话还没读完,这次没有保存');
        await writer.settled();
        const shown = get().sessions;
        // Saving would clip or trim what was read: that write still has to happen.
        if (shown === onDisk && shown.every((s) => storedAsIs(s.messages))) return;
        await save();
      },

      writesSettled() {
        return writer.settled();
      },
    };

    /** Adds the fact with its receipt; false (the card stays open) when the memory cannot save it. */
    function remember(text: string): boolean {
      const id = deps.remember(text);
      if (id === null) {
        pushToast({ text: '这条没记上 —— 记忆现在存不了,过会儿再点一次', icon: 'bell' });
        return false;
      }
      if (deps.privacyMode()) {
        pushToast({
          text: '记住了 —— 这条以后会随对话发给云端;不想的话点撤销',
          icon: 'check',
          actions: [{ label: '撤销', undo: true, onAction: () => deps.forget(id) }],
        });
      } else {
        pushToast({ text: '已记住,可在 设置 · AI 与隐私 查看和管理', icon: 'check' });
      }
      return true;
    }
  });
}

/** The conversations of this page. */
export const useChat = createChatStore({
  repo: openRepo,
  remember: (text) => useMemory.getState().add(text),
  forget: (id) => useMemory.getState().remove(id),
  addDraft: (draft) => useSchedule.getState().addDraft(draft),
  privacyMode: () => usePrefs.getState().privacyMode,
});

export function flushChat(): Promise<void> {
  return useChat.getState().flushChat();
}

registerStoreFlush('chat', flushChat);
