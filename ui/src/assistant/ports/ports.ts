// The one object the agent and its tools act through: the repository adapter over the stores,
// the confirmation and choice cards a tool waits on, the provenance of the running turn, the rule
// gate, and the telemetry, toast, receipt, clock, network, persona and routing ports.
import { useAccount } from '../../account/useAccount';
import { useFocus } from '../../focus/useFocus';
import { useGoals } from '../../goals/useGoals';
import { useMemory } from '../../memory/useMemory';
import { usePrefs } from '../../prefs';
import type { Draft } from '../../schedule/draft';
import { nowMs } from '../../schedule/clock';
import { useReminders } from '../../reminders/useReminders';
import { parseQuickAdd } from '../../schedule/quickAdd';
import type { DraftSource } from '../../schedule/records';
import { useSchedule } from '../../schedule/useSchedule';
import { logToolFailure } from '../../storage/toolFailures';
import { pushToast } from '../../undo/toasts';
import { reportError, timeZoneCode } from '../../usage/telemetry';
import type { DisplayCard } from '../contract/contract';
import { personaCard } from './persona';
import { storeRepo, type RepoStores, type StoreRepo } from './storeRepo';

export type DraftDecision = { accepted: true; final: Draft } | { accepted: false; reason?: string };
export type AskAnswer = { answered: false } | { answered: true; picked: string[]; other?: string };
export interface AskOption {
  label: string;
  description?: string;
}

export interface AgentTelemetry {
  toolFailure(place: string, error: { name: string; message: string; stack?: string }): void;
  schemaReject(tool: string, field: string, text: string): void;
  badTimeZone(zone: string, place: string): void;
  staleWrite?(tool: string, method: string): void;
}

export interface AgentPorts {
  repo: StoreRepo;
  ruleParse(text: string): { draft: Draft | null; error?: string };
  telemetry: AgentTelemetry;
  notice: { say(text: string): void };
  receipt: { cards(text: string, cards: DisplayCard[]): void };
  clock: { now(): number; timeZone(): string };
  confirm: { request(draft: Draft): Promise<DraftDecision>; notifyUndoable(text: string, undo: () => void): void };
  ask: { request(question: string, options: AskOption[], multi: boolean): Promise<AskAnswer> };
  net: { online(): boolean; fetch: typeof fetch };
  persona: { card(): string; nickname(): string | undefined; replyLang(): string };
  routing: { privacyMode(): boolean; hasAccount(): boolean };
}

/** The ports a tool factory receives: the assistant's ports plus the running turn's text. */
export type ToolPorts = AgentPorts & { turn: { text(): string } };

// ---------------------------------------------------------------------------------------------
// Confirmation and choice cards

type DraftRenderer = (id: string, draft: Draft) => void;
type AskRenderer = (id: string, request: { question: string; options: AskOption[]; multi: boolean }) => void;

let cardCounter = 0;
let draftRenderer: DraftRenderer | null = null;
let askRenderer: AskRenderer | null = null;
const pendingDrafts = new Map<string, (decision: DraftDecision) => void>();
const pendingAsks = new Map<string, (answer: AskAnswer) => void>();

export function setDraftCardRenderer(fn: DraftRenderer): () => void {
  draftRenderer = fn;
  return () => {
    draftRenderer = null;
  };
}

export function setAskCardRenderer(fn: AskRenderer): () => void {
  askRenderer = fn;
  return () => {
    askRenderer = null;
  };
}

export function resolveDraft(id: string, decision: DraftDecision): boolean {
  const resolve = pendingDrafts.get(id);
  if (!resolve) return false;
  pendingDrafts.delete(id);
  resolve(decision);
  return true;
}

export function resolveAsk(id: string, answer: AskAnswer): boolean {
  const resolve = pendingAsks.get(id);
  if (!resolve) return false;
  pendingAsks.delete(id);
  resolve(answer);
  return true;
}

/**
 * Settles every card a tool still waits on, as declined or unanswered with the reason "aborted":
 * a stopped turn ends at once instead of waiting on a card nobody will answer for it. A card the
 * user answers afterwards finds nothing waiting and reads as interrupted.
 */
export function settlePendingCards(): void {
  for (const [id, resolve] of [...pendingDrafts]) {
    pendingDrafts.delete(id);
    resolve({ accepted: false, reason: 'aborted' });
  }
  for (const [id, resolve] of [...pendingAsks]) {
    pendingAsks.delete(id);
    resolve({ answered: false });
  }
}

function requestDraft(draft: Draft): Promise<DraftDecision> {
  const id = `cf${++cardCounter}`;
  const renderer = draftRenderer;
  if (!renderer) return Promise.resolve({ accepted: false, reason: 'no-ui' });
  // No time limit, and stopping the turn does not settle it: a card answered later still
  // resumes the waiting tool.
  return new Promise((resolve) => {
    pendingDrafts.set(id, resolve);
    renderer(id, draft);
  });
}

function requestAsk(question: string, options: AskOption[], multi: boolean): Promise<AskAnswer> {
  const id = `ask${++cardCounter}`;
  const renderer = askRenderer;
  if (!renderer) return Promise.resolve({ answered: false });
  return new Promise((resolve) => {
    pendingAsks.set(id, resolve);
    renderer(id, { question, options, multi });
  });
}

// ---------------------------------------------------------------------------------------------
// Receipts

type ReceiptSink = (text: string, cards: DisplayCard[]) => void;

let receiptSink: ReceiptSink = () => undefined;

/** Where the tools' receipts go: the chat puts each batch into its active session. */
export function setReceiptSink(sink: ReceiptSink | null): void {
  receiptSink = sink ?? (() => undefined);
}

// ---------------------------------------------------------------------------------------------
// The running turn

export interface CurrentTurn {
  text: string;
  sessionId?: string;
  sessionTitle?: string;
}

let currentTurn: CurrentTurn | null = null;

export function setCurrentTurn(turn: CurrentTurn | null): void {
  currentTurn = turn;
}

export function currentTurnSource(): DraftSource | undefined {
  if (!currentTurn) return undefined;
  return {
    kind: 'chat',
    text: currentTurn.text,
    sessionId: currentTurn.sessionId,
    sessionTitle: currentTurn.sessionTitle,
    at: new Date(nowMs()).toISOString(),
  };
}

// ---------------------------------------------------------------------------------------------
// Rule gate

const QUESTION_RE = /[?？]\s*$|(吗|呢|吧|么)\s*[。.!!]?\s*$/;
const RECORD_VERB_RE = /(帮我|给我)?\s*(记一下|记下|记个|记录|安排|新建|加一个|加个|添加|提醒我|别忘|定个)/;
const RULE_MAX_CHARS = 60;

/** A short command that reads as a record becomes a draft without the model. */
export function ruleParse(text: string): { draft: Draft | null; error?: string } {
  const trimmed = text.trim();
  if (Array.from(trimmed).length > RULE_MAX_CHARS || QUESTION_RE.test(trimmed) || !RECORD_VERB_RE.test(trimmed)) {
    return { draft: null };
  }
  let draft: Draft;
  try {
    draft = parseQuickAdd(trimmed);
  } catch (error) {
    return { draft: null, error: error instanceof Error ? error.message : String(error) };
  }
  if (!draft.title) return { draft: null };
  if (draft.ambiguous?.includes('startAt') || draft.ambiguous?.includes('dueAt')) return { draft: null };
  const bare = (s: string) => s.replace(/\s+/g, '');
  if (bare(draft.title) === bare(trimmed)) return { draft: null };
  return { draft };
}

// ---------------------------------------------------------------------------------------------
// Telemetry

const letters = (text: string) => text.replace(/[^A-Za-z]/g, '').toUpperCase();

export function agentTelemetry(): AgentTelemetry {
  return {
    toolFailure(place, { name, message, stack }) {
      const head = letters(place.split(':')[0]) || 'UNKNOWN';
      reportError(`TOOL_FAILURE TOOL_${head} ${name || 'Error'}`, 'tool');
      logToolFailure({ tool: place, name: name || 'Error', message, stack });
    },
    schemaReject(tool, field, text) {
      const head = letters(tool.split(':')[0]) || 'UNKNOWN';
      const f = field.replace(/[^A-Za-z0-9]/g, '').slice(0, 40) || 'other';
      reportError(`SCHEMA_REJECT TOOL_${head} FIELD_${f}`, 'schema');
      logToolFailure({ tool: `schema:${tool}`, name: 'SCHEMA_REJECT', message: text });
    },
    badTimeZone(zone, place) {
      reportError(`BAD_TIMEZONE ${timeZoneCode(zone)}`, `env:${place}`);
    },
  };
}

// ---------------------------------------------------------------------------------------------
// The ports

export function deviceTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || 'Asia/Shanghai';
  } catch {
    return 'Asia/Shanghai';
  }
}

export interface PortOptions {
  /** The browser's online flag by default (true where there is none). */
  online?: () => boolean;
  /** The stores the repository adapter acts on; the page's own by default. */
  stores?: Partial<RepoStores>;
}

export function createPorts(options: PortOptions = {}): AgentPorts {
  const stores: RepoStores = {
    schedule: () => useSchedule.getState(),
    memory: () => useMemory.getState(),
    goals: () => useGoals.getState(),
    reminders: () => useReminders.getState(),
    focus: () => useFocus.getState(),
    now: nowMs,
    turnSource: currentTurnSource,
    ...options.stores,
  };
  const prefs = () => usePrefs.getState();
  return {
    repo: storeRepo(stores),
    ruleParse,
    telemetry: agentTelemetry(),
    notice: { say: (text) => void pushToast({ text, icon: 'bell' }) },
    receipt: {
      cards: (text, cards) => receiptSink(text, cards),
    },
    clock: { now: stores.now, timeZone: deviceTimeZone },
    confirm: {
      request: requestDraft,
      notifyUndoable: (text, undo) =>
        void pushToast({ text, icon: 'check', undo: true, actionLabel: '撤销', onAction: undo }),
    },
    ask: { request: requestAsk },
    net: {
      online: options.online ?? (() => (typeof navigator === 'undefined' || typeof navigator.onLine !== 'boolean' ? true : navigator.onLine)),
      fetch: (...args) => fetch(...args),
    },
    persona: {
      card: () => personaCard(prefs().replyLang),
      nickname: () => prefs().nickname?.trim() || undefined,
      replyLang: () => prefs().replyLang,
    },
    routing: {
      privacyMode: () => !!prefs().privacyMode,
      hasAccount: () => !!useAccount.getState().authed,
    },
  };
}

