import { describe, expect, it, vi } from 'vitest';
import {
  classifyToolOutcome,
  extractMemories,
  factLine,
  parseSchemaReject,
  routeTurn,
  saveObservedMemories,
  toolFailureText,
} from './assistant';
import { absorbAcceptedDraft, answeredElsewhere, chatErrorText, emptyTurnText } from '../turn/agentPath';
import type { ChatMessage } from '../records/chatRecords';
import type { ToolResult } from '../contract/contract';
import { emptyUsage, type LoopMessage, type ModelChannel } from './localChannel';
import { ITEM_SCHEMA, SLOT_SCHEMA } from '../contract/schemas';

const result = (text: string, details: ToolResult['details'] = {}): ToolResult => ({ content: [{ type: 'text', text }], details });

describe('classifyToolOutcome', () => {
  it.each([
    ['protocol flag first', result('x', { protocol: true, error: true }), true, true, 'protocol'],
    ['a failure the tool reported', result('x', { error: true }), true, true, 'failed'],
    ['an error of a stopped turn', result('x'), true, true, 'interrupted'],
    ['a validation text', result('Validation failed for tool "item":'), true, false, 'protocol'],
    ['an unknown tool', result('Tool nope not found'), true, false, 'protocol'],
    ['a validation text with a user message', result('Validation failed', { userMessage: '没做成' }), true, false, 'failed'],
    ['any other error', result('磁盘满了'), true, false, 'failed'],
    ['a success', result('好了'), false, true, 'ok'],
  ] as const)('%s', (_name, r, isError, aborted, outcome) => expect(classifyToolOutcome(r, isError, aborted)).toBe(outcome));
});

describe('parseSchemaReject', () => {
  const tools = [
    { name: 'item', parameters: ITEM_SCHEMA },
    { name: 'slot', parameters: SLOT_SCHEMA },
  ];
  const reject = (tool: string, path: string) => `Validation failed for tool "${tool}":\n - ${path}: Expected string\n\nReceived arguments:\n{}`;
  it.each([
    [reject('item', 'title'), { tool: 'item', field: 'title' }],
    [reject('slot', 'startAt.hour'), { tool: 'slot', field: 'startAt' }],
    [reject('item', 'colour.x'), { tool: 'item', field: 'other' }],
    [reject('item', 'root'), { tool: 'item', field: 'root' }],
    [reject('ghost', 'title'), null],
    ['Tool item not found', null],
  ])('%#', (text, parsed) => expect(parseSchemaReject(text, tools)).toEqual(parsed));
});

describe('toolFailureText', () => {
  it('shows only the tool\'s own user text', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(toolFailureText('raw', '  这条没找到 ')).toBe('这条没找到');
    expect(toolFailureText('Validation failed for tool "item":')).toBeUndefined();
    expect(warn).toHaveBeenCalledWith('[tool] 失败原文(不上界面):', 'Validation failed for tool "item":');
    warn.mockRestore();
  });
});

describe('routeTurn', () => {
  const local = { kind: 'local' } as ModelChannel;
  const cloud = { kind: 'cloud' } as ModelChannel;
  it.each([
    [false, false, false, true, 'offline', local],
    [true, true, false, true, 'privacy', local],
    [true, false, true, true, 'privacy', local],
    [true, false, false, true, 'normal', cloud],
    [true, false, false, false, 'noaccount', local],
  ])('online %s, private %s, privacy mode %s, account %s: %s', (online, turnPrivate, privacy, account, reason, channel) => {
    const route = routeTurn({
      cloud,
      local,
      net: { online: () => online },
      routing: { privacyMode: () => privacy, hasAccount: () => account },
      turnPrivate,
    });
    expect(route).toEqual({ channel, reason });
  });
});

describe('memory extraction', () => {
  it.each([
    ['7点起床', '7点起床'],
    ['1. 7点起床', '7点起床'],
    ['- 对花生过敏', '对花生过敏'],
    ['* 2、叫她小林', '叫她小林'],
    ['12月生日', '12月生日'],
  ])('keeps the fact of the line %s', (line, fact) => expect(factLine(line)).toBe(fact));

  const talk: LoopMessage[] = [
    { role: 'user', content: '我每天早上七点起床,对花生过敏' },
    { role: 'assistant', content: [{ type: 'text', text: '记住了,早餐避开花生。' }], usage: emptyUsage(), stopReason: 'stop' },
  ];

  it('asks once with the talk and what is known, and keeps at most two new lines', async () => {
    const complete = vi.fn(async (_messages: { role: 'user'; content: string }[]) => ['- 7点起床', '无', '对花生过敏', 'x'.repeat(61), '7 点起床', '喜欢喝美式', '养了一只猫'].join('\n'));
    const facts = await extractMemories(talk, complete, { existing: ['对花生过敏,别推荐坚果'] });
    expect(facts).toEqual(['7点起床', '喜欢喝美式']);
    const prompt = complete.mock.calls[0]?.[0][0].content;
    expect(prompt).toMatch(/^用户:我每天早上七点起床,对花生过敏\nNolt:记住了,早餐避开花生。\n\n# 你记得的事\(不要重复抽取\)\n- 对花生过敏,别推荐坚果\n\n/);
    expect(prompt).toContain('没有值得记的就输出:无');
  });

  it('makes no call over a conversation under 20 characters', async () => {
    const complete = vi.fn(async (_messages: { role: 'user'; content: string }[]) => '');
    expect(await extractMemories([{ role: 'user', content: '你好' }], complete, { existing: [] })).toEqual([]);
    expect(complete).not.toHaveBeenCalled();
  });

  it('stores observed facts with undo cards and posts one receipt', async () => {
    const addMemory = vi.fn(async (text: string) => ({ ok: true, row: { id: `m-${text}` } }));
    const cards = vi.fn();
    const ports = { repo: { addMemory, deleteMemory: vi.fn() }, receipt: { cards }, confirm: { notifyUndoable: vi.fn() } };
    expect(await saveObservedMemories(ports as never, ['7点起床'])).toBe(1);
    expect(addMemory).toHaveBeenCalledWith('7点起床', 'observed');
    expect(cards).toHaveBeenCalledWith('顺手记下了 1 条 —— 卡上有撤销', [
      { kind: 'memory', action: 'create', title: '7点起床', undo: { kind: 'memory', id: 'm-7点起床', op: 'remove' } },
    ]);
  });
});

describe('texts of the agent path', () => {
  it.each([
    ['UNAUTHENTICATED', '你还没登录'],
    ['NETWORK_OFFLINE: NETWORK_OFFLINE', '现在连不上网'],
    ['RATE_LIMITED turn_calls', '这一轮里工具被调了太多次'],
    ['RATE_LIMITED turn_tokens', '这一轮累计用量超过上限'],
    ['RATE_LIMITED', '这条先到这儿,稍后再聊。'],
    ['GATEWAY_TIMEOUT', '等了一分钟'],
    ['GATEWAY_TIMEOUT/first_byte', '等了五分钟,本机模型还没读完这段对话'],
    ['BAD_REQUEST', '这段对话里有东西云端收不下'],
    ['  X/y: z ', 'Nolt 这会儿走神了,稍后再试。(X/y: z)'],
  ])('%s', (code, start) => expect(chatErrorText(code).startsWith(start)).toBe(true));

  it.each([
    [2, true, '没弄明白你要的是什么 —— 换个说法再说一次?'],
    [1, false, '查了一下,这一轮没有需要改的。'],
    [0, true, '这一轮我没能给出回应 —— 再说一次试试。'],
  ])('empty turn after %i calls', (n, protocol, text) => expect(emptyTurnText(n, protocol)).toBe(text));

  const m = (id: string, extra: Partial<ChatMessage> = {}): ChatMessage => ({ id, role: 'assistant', text: '', ...extra });
  it('finds an answer after the user message and absorbs the newest accepted draft', () => {
    const base = [{ id: 'u', role: 'user' as const, text: '帮我' }, m('p')];
    expect(answeredElsewhere(base, 'u', 'p')).toBe(false);
    expect(answeredElsewhere([...base, m('q', { tool: { status: 'protocol', name: 'item', turnId: 'p', batchTotal: 1 } })], 'u', 'p')).toBe(false);
    expect(
      answeredElsewhere([...base, m('q', { tool: { status: 'done', name: 'item', turnId: 'p', batchTotal: 1, display: { kind: 'event', action: 'query', title: 'x', asked: false } } })], 'u', 'p'),
    ).toBe(false);
    expect(answeredElsewhere([...base, m('q', { ask: { id: 'ask1', question: '?', options: [], multi: false, state: 'pending' } })], 'u', 'p')).toBe(true);

    const drafts = [...base, m('a', { draft: { kind: 'todo', title: 'a' } as never, draftState: 'accepted' }), m('b', { draft: { kind: 'todo', title: 'b' } as never, draftState: 'accepted' })];
    expect(absorbAcceptedDraft(drafts, 'u').map((x) => x.absorbed)).toEqual([undefined, undefined, undefined, true]);
    expect(absorbAcceptedDraft(drafts, 'missing')).toEqual(drafts);
  });
});
