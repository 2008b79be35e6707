// Keeps what the user must never read off the screen: stretches of the tool descriptions or the
// persona card, field names of the tool schemas, the user's own earlier words echoed back, an
// English chain of thought, or a long English run in answer to a Chinese user. The reply is
// checked while it streams and once at the end; a failing reply is replaced by one sentence and
// its text is kept nowhere.
import { track } from '../../usage/telemetry';

export const GUARD_WINDOW = 32;
export const GUARD_STEP = 8;
export const GUARD_CHECK_EVERY = 256;
export const ECHO_MIN_CHARS = 8;
export const MONOLOGUE_MIN_CHARS = 400;
export const SCRIPT_SWITCH_RUN = 300;
export const WITHHELD_TEXT = '这条我没说清楚,再说一次吧';
export const FIXED_IDENTIFIERS = ['multi_tool_use', 'tool_call_id', 'tool_calls'] as const;

export type WithholdReason = 'verbatim_prompt' | 'internal_identifier' | 'echoes_history' | 'monologue' | 'script_switch';

export type VisibleTextResult = { ok: true } | { ok: false; reason: WithholdReason; chars: number };

export interface VisibleTextInput {
  userText: string;
  promptCorpus: readonly string[];
  identifiers: readonly string[];
  priorUserTurns: readonly string[];
}

const MONOLOGUE_PATTERNS = [
  /^\s*Need (?:to|a)\b/m,
  /^\s*We (?:should|need to|must)\b/m,
  /^\s*The user (?:asks|wants|said|is)\b/m,
  /^\s*user asks\b/im,
  /^\s*Let me (?:check|call|look|see|think)\b/m,
  /^\s*I should (?:call|check|use)\b/m,
  /^\s*So (?:the answer|we)\b/m,
];

const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();
const charCount = (text: string) => {
  let n = 0;
  for (const _ of text) n += 1;
  return n;
};

/** The 32-character windows of a corpus text, eight characters apart. */
export function corpusWindows(text: string): string[] {
  const chars = Array.from(collapse(text));
  if (chars.length === 0) return [];
  if (chars.length <= GUARD_WINDOW) return [chars.join('')];
  const windows: string[] = [];
  for (let start = 0; start + GUARD_WINDOW <= chars.length; start += GUARD_STEP) {
    windows.push(chars.slice(start, start + GUARD_WINDOW).join(''));
  }
  return windows;
}

const isLatin = (c: number) => (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a);
const isCjk = (c: number) => (c >= 0x4e00 && c <= 0x9fff) || (c >= 0x3040 && c <= 0x30ff);
const endsRun = (c: number) => (c >= 0x3000 && c <= 0x30ff) || (c >= 0x4e00 && c <= 0x9fff) || (c >= 0xff00 && c <= 0xffef);

function mainlyCjk(text: string): boolean {
  let cjk = 0;
  let latin = 0;
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    if (isCjk(c)) cjk += 1;
    else if (isLatin(c)) latin += 1;
  }
  return cjk + latin > 0 && cjk >= latin;
}

function longestLatinRun(text: string): number {
  let run = 0;
  let longest = 0;
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    if (isLatin(c)) {
      run += 1;
      if (run > longest) longest = run;
    } else if (endsRun(c)) run = 0;
  }
  return longest;
}

export function checkVisibleText(text: string, input: VisibleTextInput): VisibleTextResult {
  const fail = (reason: WithholdReason): VisibleTextResult => ({ ok: false, reason, chars: charCount(text) });
  // Collapsed but not trimmed: a window may begin or end with a blank.
  const flat = text.replace(/\s+/g, ' ');
  for (const corpusText of input.promptCorpus) {
    for (const window of corpusWindows(corpusText)) if (flat.includes(window)) return fail('verbatim_prompt');
  }
  for (const id of input.identifiers) if (id && text.includes(id) && !input.userText.includes(id)) return fail('internal_identifier');
  for (const prior of input.priorUserTurns) {
    const said = prior.trim();
    if (charCount(said) >= ECHO_MIN_CHARS && text.includes(said)) return fail('echoes_history');
  }
  if (charCount(text) < MONOLOGUE_MIN_CHARS) return { ok: true };
  if (MONOLOGUE_PATTERNS.filter((p) => p.test(text)).length >= 2) return fail('monologue');
  if (mainlyCjk(input.userText) && longestLatinRun(text) >= SCRIPT_SWITCH_RUN) return fail('script_switch');
  return { ok: true };
}

// ---------------------------------------------------------------------------------------------
// Arming

/** Property names of the schemas that read as internal identifiers, without repeats, sorted. */
export function schemaIdentifiers(schemas: readonly unknown[]): string[] {
  const found = new Set<string>();
  const visit = (node: unknown) => {
    if (!node || typeof node !== 'object') return;
    const n = node as Record<string, unknown>;
    const props = n.properties;
    if (props && typeof props === 'object') {
      for (const [name, child] of Object.entries(props as Record<string, unknown>)) {
        if (name.length >= 6 && (/[a-z][A-Z]/.test(name) || name.includes('_'))) found.add(name);
        visit(child);
      }
    }
    if (Array.isArray(n.items)) n.items.forEach(visit);
    else visit(n.items);
    for (const key of ['anyOf', 'allOf', 'oneOf']) if (Array.isArray(n[key])) (n[key] as unknown[]).forEach(visit);
  };
  schemas.forEach(visit);
  return [...found].sort();
}

/** What the gate needs of the running assistant: its tools and, through its ports, the persona card. */
export interface GuardedAssistant {
  tools: readonly { description?: string; parameters?: unknown }[];
  ports?: { persona?: { card(): string } };
}

export interface GateSelfTest {
  armedCorpus: boolean;
  armedIdents: boolean;
  positiveCorpus: boolean;
  positiveIdent: boolean;
  negative: boolean;
  ok: boolean;
}

let corpus: string[] = [];
let identifiers: string[] = [...FIXED_IDENTIFIERS];
let lastReport = '';

export const gateCorpus = (): readonly string[] => corpus;
export const gateIdentifiers = (): readonly string[] => identifiers;

export function gateSelfTest(promptCorpus: readonly string[], idents: readonly string[]): GateSelfTest {
  const input = { userText: '你好', promptCorpus, identifiers: idents, priorUserTurns: [] };
  const firstText = promptCorpus.find((t) => t.trim() !== '');
  const firstWindow = firstText ? corpusWindows(firstText)[0] : undefined;
  const failsWith = (text: string, reason: WithholdReason) => {
    const r = checkVisibleText(text, input);
    return !r.ok && r.reason === reason;
  };
  const result = {
    armedCorpus: firstText !== undefined,
    armedIdents: idents.length > 0,
    positiveCorpus: firstWindow !== undefined && failsWith(firstWindow, 'verbatim_prompt'),
    positiveIdent: idents.length > 0 && failsWith(`我用 ${idents[0]} 建好了`, 'internal_identifier'),
    negative: checkVisibleText('好的,我记下了。', input).ok,
  };
  return { ...result, ok: Object.values(result).every(Boolean) };
}

/** Refreshes the corpus and identifiers from the assistant of this turn and reports the self-test. */
export function armVisibleTextGate(assistant: GuardedAssistant): GateSelfTest {
  const texts = assistant.tools.map((t) => t.description ?? '').filter((d) => d.trim() !== '');
  try {
    const card = assistant.ports?.persona?.card();
    if (typeof card !== 'string' || card.trim() === '') throw new Error('persona card is empty');
    texts.push(card);
  } catch {
    console.warn('[visible-text] 取不到兜底人设卡,这一轮只比工具说明');
  }
  corpus = texts;
  identifiers = [...schemaIdentifiers(assistant.tools.map((t) => t.parameters)), ...FIXED_IDENTIFIERS];
  const result = gateSelfTest(corpus, identifiers);
  const json = JSON.stringify(result);
  if (json !== lastReport) {
    lastReport = json;
    track('visible_text_gate', { ...result });
    if (!result.ok) {
      console.warn(
        '[visible-text] 这一层没有完全在岗 ——',
        json,
        '(armedCorpus/armedIdents 为 false = 拿不到语料,那一条整层不出手;positive 为 false = 拿到了却没判出来)',
      );
    }
  }
  return result;
}

/** Tests only. */
export function resetVisibleTextGateForTests(): void {
  corpus = [];
  identifiers = [...FIXED_IDENTIFIERS];
  lastReport = '';
}

// ---------------------------------------------------------------------------------------------
// One reply

export interface VisibleTextGate {
  /** The reply so far after a new piece: the text to show, or the fixed sentence once withheld. */
  piece(replySoFar: string): string;
  /** The whole reply at the end of the turn: what the message keeps. */
  finish(reply: string): string;
  readonly withheld: boolean;
}

/** The guard of one streaming reply, against the corpus armed for this turn. */
export function visibleTextGate(turn: { userText: string; priorUserTurns: readonly string[] }): VisibleTextGate {
  let withheld = false;
  let checkedAt = -1;
  const passes = (text: string): boolean => {
    const result = checkVisibleText(text, {
      userText: turn.userText,
      promptCorpus: gateCorpus(),
      identifiers: gateIdentifiers(),
      priorUserTurns: turn.priorUserTurns,
    });
    if (result.ok) return true;
    withheld = true;
    track('reply_withheld', { reason: result.reason, chars: result.chars });
    console.warn(
      `[visible-text] 这一轮的正文没有上屏(${result.reason},${result.chars} 字)—— 正文不出机、也不写进这条日志`,
    );
    return false;
  };
  return {
    get withheld() {
      return withheld;
    },
    piece(replySoFar) {
      if (withheld) return WITHHELD_TEXT;
      if (checkedAt < 0 || replySoFar.length - checkedAt >= GUARD_CHECK_EVERY) {
        checkedAt = replySoFar.length;
        if (!passes(replySoFar)) return WITHHELD_TEXT;
      }
      return replySoFar;
    },
    finish(reply) {
      if (withheld) return WITHHELD_TEXT;
      if (reply === '') return reply;
      return passes(reply) ? reply : WITHHELD_TEXT;
    },
  };
}
