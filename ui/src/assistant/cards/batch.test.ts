import { describe, expect, it } from 'vitest';
import type { ToolCallEntry } from '../records/chatRecords';
import type { DisplayCard } from '../contract/contract';
import { batchHeadline, batchPinned, batchProgress, batchUndoState, cardIsOpen, retryGroups, retrySignature, summarizeBatch, visibleToolCards } from './batch';

let n = 0;
function entry(status: ToolCallEntry['status'], display?: Partial<DisplayCard>, fields: Partial<ToolCallEntry> = {}): ToolCallEntry {
  const e: ToolCallEntry = { status, name: 'item', turnId: 't', batchTotal: 1, ...fields };
  if (display) e.display = { kind: 'todo', action: 'create', title: `条目${++n}`, ...display } as DisplayCard;
  return e;
}
const created = (kind: DisplayCard['kind'] = 'todo', fields: Partial<ToolCallEntry> = {}) =>
  entry('done', { kind, action: 'create', undo: { kind: kind === 'event' ? 'event' : 'todo', id: `i${++n}`, op: 'remove' } }, fields);
const query = (asked?: boolean) => entry('done', { kind: 'event', action: 'query', items: [], ...(asked === undefined ? {} : { asked }) });
const failed = (error = '写不进去') => entry('failed', undefined, { error });
const protocol = (args: Record<string, unknown> = { action: 'delete', id: 'x' }) => entry('protocol', undefined, { args, error: 'bad' });

describe('visibleToolCards', () => {
  it.each([
    ['a done query with asked false beside a created event is hidden', [query(false), created('event')], [false, true]],
    ['a done query with asked unset, alone, is shown', [query()], [true]],
    ['a done query with asked unset beside a change is hidden', [query(), created()], [false, true]],
    ['a done query with asked unset beside a failure is hidden', [query(), failed()], [false, true]],
    ['a done query with asked true is always shown', [query(true), created(), failed()], [true, true, true]],
    ['a done entry without a card is hidden beside a change', [entry('done'), created()], [false, true]],
    ['running, interrupted and protocol entries are always shown', [entry('running'), entry('interrupted'), protocol()], [true, true, true]],
  ])('%s', (_, entries, shown) => {
    const visible = visibleToolCards(entries);
    expect(entries.map((e) => visible.includes(e))).toEqual(shown);
  });
});

describe('summarizeBatch and its headline', () => {
  const three = () => [created('todo', { batchTotal: 3 }), created('todo', { batchTotal: 3 }), created('todo', { batchTotal: 3 })];
  it.each([
    ['three created to-dos', three(), '已创建 3 条待办'],
    ['a created event and a created to-do', [created('event'), created('todo')], '已创建 2 条'],
    ['mixed actions', [created('todo'), entry('done', { kind: 'todo', action: 'delete' })], '已处理 2 条待办'],
    ['updates of slots', [entry('done', { kind: 'slot', action: 'update' }, { name: 'slot' }), entry('done', { kind: 'slot', action: 'update' }, { name: 'slot' })], '已改 2 条时间'],
    ['deleted slots are not counted', [entry('done', { kind: 'slot', action: 'delete' }, { name: 'slot' }), entry('done', { kind: 'slot', action: 'delete' }, { name: 'slot' })], '已删除时间'],
    ['created goals are not counted', [entry('done', { kind: 'goal', action: 'create' }), entry('done', { kind: 'goal', action: 'create' })], '已创建目标'],
    ['completed memory is not counted', [entry('done', { kind: 'memory', action: 'complete' }), entry('done', { kind: 'memory', action: 'complete' })], '已完成记忆'],
    ['a batch still arriving names no kind', [created('todo', { batchTotal: 3 }), created('todo', { batchTotal: 3 })], '已创建 2 条'],
    ['a failure without a card hides the kind', [created('todo'), failed()], '已创建 1 条 · 1 条没动'],
    ['a failed reminder still has its kind', [created('reminder', { name: 'reminder' }), failed()].map((e, i) => (i ? { ...e, name: 'reminder' } : e)), '已创建 1 条提醒 · 1 条没动'],
    ['one change with a stopped one and a protocol one', [created('todo'), entry('interrupted'), protocol()], '已创建 1 条 · 1 条没动 · 有一次调用没被接受'],
    ['only failures', [failed(), failed('另一个')], '2 条没动'],
    ['failures and a protocol entry', [failed(), protocol()], '1 条没动 · 有一次调用没被接受'],
    ['only a protocol entry', [protocol(), protocol({ a: 1 })].slice(0, 1), '有一次调用没被接受'],
    ['the same call refused twice', [protocol(), protocol()], '同一次调用试了 2 次,都没被接受'],
    ['two different calls refused', [protocol(), protocol({ action: 'update' })], '2 次调用没被接受'],
    ['a running batch of to-dos', [created('todo', { batchTotal: 3 }), entry('running', undefined, { batchTotal: 3 })], '正在处理 3 条…'],
    ['a running batch of known kind', [created('todo', { batchTotal: 2 }), entry('running', { kind: 'todo', action: 'create' }, { batchTotal: 2 })], '正在处理 2 条待办…'],
    ['asks have no kind word', [entry('done', { kind: 'ask', action: 'create' }), entry('done', { kind: 'ask', action: 'create' })], '已创建'],
  ])('%s: %s', (_, entries, text) => {
    expect(batchHeadline(summarizeBatch(visibleToolCards(entries)))).toBe(text);
  });

  it('sorts the items by status, counts progress and keeps the largest announced total', () => {
    const entries = [query(true), created('todo', { batchTotal: 5 }), failed(), protocol(), entry('interrupted'), entry('running')];
    const s = summarizeBatch(visibleToolCards(entries));
    expect(s.items).toEqual(entries.slice(1));
    expect([s.done.length, s.failed.length, s.protocol.length, s.stopped.length, s.live.length, s.running, s.total]).toEqual([1, 1, 1, 1, 1, true, 5]);
    expect(batchProgress(s)).toBe('3 / 5');
  });
});

describe('batch undo state', () => {
  const undoable = () => created('todo');
  const undone = () => ({ ...created('todo'), undone: true as const });
  const noUndo = () => entry('done', { kind: 'todo', action: 'complete' });
  it.each([
    ['every undoable item live', [undoable(), undoable(), undoable()], { button: '全部撤销' }],
    ['one of three undone', [undone(), undoable(), undoable()], { button: '撤销其余 2 条' }],
    ['all undone', [undone(), undone(), undone()], { line: '已全部撤销' }],
    ['all undoable undone, one never could be', [undone(), undone(), noUndo()], { line: '已撤销 2 条 · 另 1 条撤不回来,要改只能自己来' }],
    ['an item marked not undoable', [undone(), entry('done', { kind: 'todo', action: 'create', undoable: false, undo: { kind: 'todo', id: 'q', op: 'remove' } })], { line: '已撤销 1 条 · 另 1 条撤不回来,要改只能自己来' }],
    ['a declined card offers no undo', [entry('done', { kind: 'todo', action: 'delete', declined: true, undo: { kind: 'todo', id: 'q', op: 'restore' } })], null],
    ['nothing undoable', [noUndo(), noUndo()], null],
    ['while running', [undoable(), entry('running')], null],
  ])('%s', (_, entries, state) => {
    expect(batchUndoState(summarizeBatch(entries))).toEqual(state);
  });
});

describe('pinned and open', () => {
  it.each([
    [[created()], false],
    [[created(), failed()], true],
    [[created(), entry('interrupted')], true],
    [[created(), protocol()], false],
    [[entry('done', { notes: [{ tone: 'info', text: '撞上了' }] })], true],
    [[entry('done', { notes: [{ tone: 'good', text: '空着' }] })], false],
    [[entry('done', { alternatives: { field: '时间', why: '撞了', options: [] } })], true],
  ])('batch %# pinned: %s', (entries, pinned) => {
    expect(batchPinned(summarizeBatch(entries))).toBe(pinned);
  });

  it.each([
    [{ hasMore: false, userChoice: true, pinned: true, running: true, laterUser: false }, false],
    [{ hasMore: true, userChoice: false, pinned: true, running: true, laterUser: false }, false],
    [{ hasMore: true, userChoice: true, pinned: false, running: false, laterUser: true }, true],
    [{ hasMore: true, pinned: true, running: false, laterUser: true }, true],
    [{ hasMore: true, pinned: false, running: true, laterUser: true }, true],
    [{ hasMore: true, pinned: false, running: false, laterUser: false }, true],
    [{ hasMore: true, pinned: false, running: false, laterUser: true }, false],
  ])('cardIsOpen(%j) is %s', (input, open) => expect(cardIsOpen(input)).toBe(open));
});

describe('retries', () => {
  it.each([
    [protocol({ a: 1 }), 'proto:item:{"a":1}'],
    [entry('protocol', undefined, { name: 'slot' }), 'proto:slot:?'],
    [failed('  满了 '), 'fail:满了'],
    [entry('failed', { kind: 'todo', action: 'create' }, { error: '满了' }), undefined],
    [created(), undefined],
  ])('signature of %# is %j', (e, signature) => expect(retrySignature(e)).toBe(signature));

  it('merges rows of one call tried again, wherever they stand, and keeps the rest apart', () => {
    const a = protocol();
    const b = failed();
    const c = created();
    const d = protocol();
    const e = failed();
    const f = created();
    expect(retryGroups([a, b, c, d, e, f], (x) => x)).toEqual([[a, d], [b, e], [c], [f]]);
  });
});
