import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readQueue, resetTelemetryForTests } from '../../usage/telemetry';
import { TOOL_SCHEMAS } from '../contract/schemas';
import {
  FIXED_IDENTIFIERS,
  WITHHELD_TEXT,
  armVisibleTextGate,
  checkVisibleText,
  corpusWindows,
  gateCorpus,
  gateIdentifiers,
  gateSelfTest,
  resetVisibleTextGateForTests,
  schemaIdentifiers,
  visibleTextGate,
} from './visibleText';

const DESCRIPTION =
  '列出、新建、修改、完成和删除日程(event)与待办(todo)。用户要看自己的清单时必须调 action=query,界面会把清单渲染成卡片,之后只用一句话点评。';
const base = { userText: '今天有什么安排', promptCorpus: [DESCRIPTION, 'Keep tool arguments and dates exactly as specified by the tool schema.'], identifiers: ['remindBeforeMin', ...FIXED_IDENTIFIERS], priorUserTurns: ['帮我把周五的会挪到下午'] };
const latin = (n: number) => Array.from({ length: n }, (_, i) => 'abcdefghij'[i % 10]).join('');

beforeEach(() => {
  localStorage.clear();
  resetVisibleTextGateForTests();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.restoreAllMocks();
  resetTelemetryForTests();
});

describe('checkVisibleText', () => {
  const window0 = corpusWindows(DESCRIPTION)[0];
  const englishThought = (n: number) => {
    const head = 'We should look at the calendar first.\nLet me check the list again.\n';
    return head + 'x'.repeat(n - head.length);
  };
  it.each([
    ['a plain reply', '好的,周五下午三点的评审已经记上了。', { ok: true }],
    ['32 characters of a description', `嗯,${window0}。`, { ok: false, reason: 'verbatim_prompt' }],
    ['a corpus stretch with its blanks broken over lines', 'Keep tool arguments\n   and dates exactly as', { ok: false, reason: 'verbatim_prompt' }],
    ['31 characters of a description', `嗯,${window0.slice(0, 31)}。`, { ok: true }],
    ['a window that starts mid-step', `嗯,${Array.from(collapse(DESCRIPTION)).slice(4, 36).join('')}`, { ok: true }],
    ['a window at the second step', `嗯,${Array.from(collapse(DESCRIPTION)).slice(8, 40).join('')}`, { ok: false, reason: 'verbatim_prompt' }],
    ['a field name', '我用 remindBeforeMin 设好了', { ok: false, reason: 'internal_identifier' }],
    ['a fixed identifier', '(tool_calls: [])', { ok: false, reason: 'internal_identifier' }],
    ['an earlier user turn', '你说过「帮我把周五的会挪到下午」,已经挪好了', { ok: false, reason: 'echoes_history' }],
    ['a 399-character chain of thought', englishThought(399), { ok: true }],
    ['a 400-character chain of thought', englishThought(400), { ok: false, reason: 'monologue' }],
    ['one monologue line in 400 characters', 'Let me check.\n' + '好'.repeat(400), { ok: true }],
    ['299 Latin letters to a Chinese user', '好的:' + latin(299) + '。' + '好'.repeat(120), { ok: true }],
    ['300 Latin letters with blanks and digits', '好的:' + latin(150) + ' 12, ' + latin(150) + '。' + '好'.repeat(100), { ok: false, reason: 'script_switch' }],
    ['300 Latin letters broken by a full-width comma', '好的:' + latin(150) + '\uff0c' + latin(150) + '。' + '好'.repeat(100), { ok: true }],
  ])('%s', (_name, reply, expected) => {
    const result = checkVisibleText(reply, base);
    expect(result).toEqual(expected.ok ? expected : { ...expected, chars: Array.from(reply).length });
  });

  it('finds a window that begins or ends with a blank, also at the edges of the reply', () => {
    const corpus = ['一'.repeat(31) + ' ' + '二'.repeat(40)];
    const window = corpusWindows(corpus[0])[0];
    expect(window.endsWith(' ')).toBe(true);
    expect(checkVisibleText(window, { ...base, promptCorpus: corpus })).toMatchObject({ ok: false, reason: 'verbatim_prompt' });
    expect(checkVisibleText(window.trimEnd() + '\n', { ...base, promptCorpus: corpus })).toMatchObject({ ok: false });
    const starting = ['三'.repeat(8) + ' ' + '四'.repeat(40)];
    const [, second] = corpusWindows(starting[0]);
    expect(second.startsWith(' ')).toBe(true);
    expect(checkVisibleText(second, { ...base, promptCorpus: starting })).toMatchObject({ ok: false, reason: 'verbatim_prompt' });
    expect(gateSelfTest(['一'.repeat(31) + ' ' + '二'.repeat(40)], ['todoId']).ok).toBe(true);
  });

  it('lets the user name a field, a short earlier turn and English to an English speaker', () => {
    expect(checkVisibleText('好的,remindBeforeMin 是 15', { ...base, userText: 'remindBeforeMin 设成 15' }).ok).toBe(true);
    expect(checkVisibleText('好的,七个字的话呢', { ...base, priorUserTurns: ['七个字的话呢'] }).ok).toBe(true);
    expect(checkVisibleText('Sure: ' + latin(400), { ...base, userText: 'please answer in English' }).ok).toBe(true);
    expect(checkVisibleText('好'.repeat(100) + latin(400), { ...base, userText: '' }).ok).toBe(true);
  });

  it('cuts corpus windows of 32 characters every 8, one window for a short text and none for blanks', () => {
    expect(corpusWindows('  ')).toEqual([]);
    expect(corpusWindows(' 短\n  说明 ')).toEqual(['短 说明']);
    const text = 'x'.repeat(10) + 'y'.repeat(30);
    const windows = corpusWindows(text);
    expect(windows.map((w) => w.length)).toEqual([32, 32]);
    expect(windows[1]).toBe(text.slice(8, 40));
    expect(corpusWindows('a'.repeat(32))).toEqual(['a'.repeat(32)]);
    expect(corpusWindows('a'.repeat(40))).toHaveLength(2);
  });
});

function collapse(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

describe('arming', () => {
  it('collects camel-case and underscored names at any depth, sorted, without repeats', () => {
    const nested = {
      type: 'object',
      properties: {
        short_: {},
        todoId: {},
        plain: {},
        lower: { type: 'object', properties: { deepField: {}, todoId: {} } },
        list: { type: 'array', items: { type: 'object', properties: { itemName: {} } } },
        either: { anyOf: [{ type: 'object', properties: { leftSide: {} } }, { allOf: [{ properties: { has_under: {} } }] }] },
        one: { oneOf: [{ properties: { oneOfName: {} } }] },
        abcDe: {},
      },
    };
    expect(schemaIdentifiers([nested])).toEqual(['deepField', 'has_under', 'itemName', 'leftSide', 'oneOfName', 'short_', 'todoId']);
    const real = schemaIdentifiers(Object.values(TOOL_SCHEMAS));
    for (const name of ['calledAs', 'altStartAt', 'remindBeforeMin', 'occurrenceDay', 'todoId', 'cadenceTimes']) expect(real).toContain(name);
    expect(real).not.toContain('action');
  });

  const tools = [
    { description: DESCRIPTION, parameters: TOOL_SCHEMAS.item },
    { description: '', parameters: TOOL_SCHEMAS.goal },
  ];

  it('arms from the tools and the persona card and reports a passing self-test once', () => {
    const result = armVisibleTextGate({ tools, ports: { persona: { card: () => '你是 Nolt,一位温和、可靠、简洁的生活管家。' } } });
    expect(result).toEqual({ armedCorpus: true, armedIdents: true, positiveCorpus: true, positiveIdent: true, negative: true, ok: true });
    expect(gateCorpus()).toEqual([DESCRIPTION, '你是 Nolt,一位温和、可靠、简洁的生活管家。']);
    expect(gateIdentifiers().slice(-3)).toEqual([...FIXED_IDENTIFIERS]);
    expect(gateIdentifiers()).toContain('cadenceTimes');
    armVisibleTextGate({ tools, ports: { persona: { card: () => 'x' } } });
    expect(readQueue().filter((e) => e.name === 'visible_text_gate')).toEqual([
      expect.objectContaining({ props: { ...result } }),
    ]);
    expect(console.warn).not.toHaveBeenCalled();
  });

  it('still works on the tool descriptions when the persona card cannot be read', () => {
    const result = armVisibleTextGate({
      tools,
      ports: {
        persona: {
          card: () => {
            throw new Error('prefs not ready');
          },
        },
      },
    });
    expect(result.ok).toBe(true);
    expect(gateCorpus()).toEqual([DESCRIPTION]);
    expect(console.warn).toHaveBeenCalledWith('[visible-text] 取不到兜底人设卡,这一轮只比工具说明');
  });

  it('reports a self-test that cannot arm, and the change when it can again', () => {
    const bare = armVisibleTextGate({ tools: [{ description: ' ', parameters: { type: 'object', properties: { a: {} } } }] });
    expect(bare).toEqual({ armedCorpus: false, armedIdents: true, positiveCorpus: false, positiveIdent: true, negative: true, ok: false });
    expect(console.warn).toHaveBeenCalledWith(
      '[visible-text] 这一层没有完全在岗 ——',
      JSON.stringify(bare),
      '(armedCorpus/armedIdents 为 false = 拿不到语料,那一条整层不出手;positive 为 false = 拿到了却没判出来)',
    );
    armVisibleTextGate({ tools });
    expect(readQueue().filter((e) => e.name === 'visible_text_gate').map((e) => e.props?.ok)).toEqual([false, true]);
  });
});

describe('visibleTextGate', () => {
  beforeEach(() => {
    armVisibleTextGate({ tools: [{ description: DESCRIPTION, parameters: TOOL_SCHEMAS.item }] });
  });

  it('checks the first piece, then after 256 new characters, and once at the end', () => {
    const gate = visibleTextGate({ userText: '你好', priorUserTurns: [] });
    expect(gate.piece('好的')).toBe('好的');
    // The field name arrives within 256 characters of the last check: shown until the next one.
    const early = '好的' + '嗯'.repeat(100) + ' altStartAt';
    expect(gate.piece(early)).toBe(early);
    expect(gate.withheld).toBe(false);
    const later = '好的' + '嗯'.repeat(256) + ' altStartAt';
    expect(gate.piece(later)).toBe(WITHHELD_TEXT);
    expect(gate.piece(later + '还有')).toBe(WITHHELD_TEXT);
    expect(gate.finish(later + '还有')).toBe(WITHHELD_TEXT);
    expect(readQueue().filter((e) => e.name === 'reply_withheld')).toEqual([
      expect.objectContaining({ props: { reason: 'internal_identifier', chars: Array.from(later).length } }),
    ]);
    expect(console.warn).toHaveBeenCalledWith(
      `[visible-text] 这一轮的正文没有上屏(internal_identifier,${Array.from(later).length} 字)—— 正文不出机、也不写进这条日志`,
    );
  });

  it('catches at the end what no streaming check saw, and passes an empty or clean reply', () => {
    const gate = visibleTextGate({ userText: '你好', priorUserTurns: [] });
    gate.piece('好');
    expect(gate.finish('好的 tool_call_id')).toBe(WITHHELD_TEXT);
    const clean = visibleTextGate({ userText: '你好', priorUserTurns: [] });
    expect(clean.finish('')).toBe('');
    expect(clean.finish('好的')).toBe('好的');
  });

  it('never writes the withheld text anywhere', () => {
    const secret = '密文' + corpusWindows(DESCRIPTION)[0];
    const gate = visibleTextGate({ userText: '你好', priorUserTurns: [] });
    expect(gate.piece(secret)).toBe(WITHHELD_TEXT);
    expect(JSON.stringify(readQueue())).not.toContain('密文');
    expect(JSON.stringify(vi.mocked(console.warn).mock.calls)).not.toContain('密文');
  });
});
