import { describe, expect, it } from 'vitest';

import {
  claim,
  countsByKind,
  decline,
  diff,
  emptyOwnership,
  emptySnapshot,
  emptyState,
  mapReminderId,
  merge,
  mineOnly,
  ownershipOf,
  sanitiseSnapshot,
  toLocalIds,
  toWireIds,
  undecline,
  unownedItems,
  type SyncChange,
  type SyncSnapshot,
  type SyncState,
} from './model';
import { checkPulled } from './pulled';

const T = 1_800_000_000_000;

function state(parts: Partial<SyncState>): SyncState {
  return { ...emptyState(), ...parts };
}

const ev = (id: string, extra: Record<string, unknown> = {}) => ({
  id, title: '周会', startAt: '2027-01-15T10:00:00+08:00', remindBeforeMin: 15, repeat: 'none', activity: [], ...extra,
});
const todo = (id: string, extra: Record<string, unknown> = {}) => ({ id, title: '交报告', priority: 'mid', done: false, activity: [], ...extra });

/** A snapshot entry as the other device last synced it. */
function known(snap: SyncSnapshot, kind: 'event' | 'todo', id: string, fields: Record<string, unknown>, at: number, dev: string, deletedAt: number | null = null) {
  snap[kind][id] = {
    fields,
    fieldTs: Object.fromEntries(Object.keys(fields).map((f) => [f, [at, dev]])),
    deletedAt,
    ...(deletedAt !== null ? { deletedTs: [deletedAt, dev] as [number, string] } : {}),
  };
}

describe('diff', () => {
  it('stamps new and changed fields, sends a cleared field as null and a deletion once', () => {
    const first = diff(emptySnapshot(), state({ events: [ev('A:i1', { location: '三楼' })] }), T, 'A');
    expect(first.changes).toEqual([
      {
        kind: 'event', itemId: 'A:i1',
        fields: { title: '周会', startAt: '2027-01-15T10:00:00+08:00', location: '三楼', remindBeforeMin: 15, repeat: 'none' },
        fieldTs: { title: [T, 'A'], startAt: [T, 'A'], location: [T, 'A'], remindBeforeMin: [T, 'A'], repeat: [T, 'A'] },
      },
    ]);
    // Only the local-only field changed: nothing travels.
    expect(diff(first.next, state({ events: [ev('A:i1', { location: '三楼', activity: [{ at: 'x', text: 'y' }] })] }), T + 1, 'A').changes).toEqual([]);

    const cleared = diff(first.next, state({ events: [ev('A:i1', { title: '周会改' })] }), T + 5, 'A');
    expect(cleared.changes).toEqual([
      { kind: 'event', itemId: 'A:i1', fields: { title: '周会改', location: null }, fieldTs: { title: [T + 5, 'A'], location: [T + 5, 'A'] } },
    ]);
    expect(cleared.next.event['A:i1'].fields.location).toBeUndefined();
    expect(cleared.next.event['A:i1'].fieldTs.startAt).toEqual([T, 'A']);

    const gone = diff(cleared.next, state({}), T + 9, 'A');
    expect(gone.changes).toEqual([{ kind: 'event', itemId: 'A:i1', fields: {}, fieldTs: { deletedAt: [T + 9, 'A'] }, deletedAt: T + 9 }]);
    expect(diff(gone.next, state({}), T + 20, 'A').changes).toEqual([]);
  });

  it('sends a record live again after its deletion with deletedAt null and every field re-stamped', () => {
    const a = diff(emptySnapshot(), state({ todos: [todo('A:i2')] }), T, 'A');
    const trashed = diff(a.next, state({ trash: [todo('A:i2', { deletedAt: new Date(T + 1000).toISOString() })] }), T + 1000, 'A');
    expect(trashed.changes).toEqual([{ kind: 'todo', itemId: 'A:i2', fields: {}, fieldTs: { deletedAt: [T + 1000, 'A'] }, deletedAt: T + 1000 }]);
    const back = diff(trashed.next, state({ todos: [todo('A:i2')] }), T + 2000, 'A');
    expect(back.changes).toHaveLength(1);
    expect(back.changes[0].deletedAt).toBeNull();
    expect(back.changes[0].fields).toEqual({ title: '交报告', priority: 'mid', done: false });
    expect(Object.values(back.changes[0].fieldTs).every((s) => s[0] === T + 2000)).toBe(true);
    expect(back.next.todo['A:i2'].deletedAt).toBeNull();
    // Once live, the next diff is quiet again.
    expect(diff(back.next, state({ todos: [todo('A:i2')] }), T + 3000, 'A').changes).toEqual([]);
  });

  it('never deletes a reminder, and leaves prefs out whatever changed', () => {
    const r = { id: 'td:A:i2:2027-01-15', kind: 'todo', refId: 'A:i2', state: 'done' };
    const a = diff(emptySnapshot(), state({ reminders: [r], prefs: { nickname: '小周' } }), T, 'A');
    expect(a.changes.map((c) => c.kind)).toEqual(['reminder']);
    const b = diff(a.next, state({ prefs: { nickname: '阿周' } }), T + 1, 'A');
    expect(b.changes).toEqual([]);
    expect(b.next.reminder).toEqual({});
  });

  it.each([
    ['a stamp from the past', T - 5000, T],
    ['a stamp as late as now', T, T + 1],
    ['a stamp from a clock far ahead', T + 86_400_000, T + 86_400_001],
  ])('stamps an edit later than the value it replaces: %s', (_name, before, stamped) => {
    const snap = emptySnapshot();
    known(snap, 'event', 'A:i1', { title: '周会' }, before, 'B');
    // Live again after a deletion, restored by the other device at the same moment.
    snap.event['A:i1'].deletedTs = [before, 'B'];
    const edit = diff(snap, state({ events: [ev('A:i1', { title: '周会改了' })] }), T, 'A');
    expect(edit.changes[0].fieldTs.title).toEqual([stamped, 'A']);
    expect(edit.next.event['A:i1'].fieldTs.title).toEqual([stamped, 'A']);
    const gone = diff(snap, state({}), T, 'A');
    expect(gone.changes[0].fieldTs.deletedAt).toEqual([stamped, 'A']);
  });

  it('sends nothing for arrays that equal what was synced, also after they were read back from storage', () => {
    const first = diff(
      emptySnapshot(),
      state({
        events: [ev('A:i1', { tags: ['工作'], subtasks: [{ id: 's1', title: '订会议室', done: false }], doneOn: ['2027-01-15'] })],
        habits: [{ id: 'A:h1', title: '跑步', createdAt: '2027-01-01T00:00:00.000Z', cadence: { per: 'day', times: 1 }, checkIns: ['2027-01-14'] }],
      }),
      T,
      'A',
    );
    const stored = sanitiseSnapshot(JSON.parse(JSON.stringify(first.next)));
    const reread = state({
      events: [ev('A:i1', { tags: ['工作'], subtasks: [{ id: 's1', title: '订会议室', done: false }], doneOn: ['2027-01-15'] })],
      habits: [{ id: 'A:h1', title: '跑步', createdAt: '2027-01-01T00:00:00.000Z', cadence: { per: 'day', times: 1 }, checkIns: ['2027-01-14'] }],
    });
    expect(diff(stored, reread, T + 60_000, 'A').changes).toEqual([]);
  });

  it('skips records it has seen by their identity, and still notices a changed copy', () => {
    const seen = new WeakSet<object>();
    const rec = ev('A:i3');
    const a = diff(emptySnapshot(), state({ events: [rec] }), T, 'A', { seen });
    expect(a.changes).toHaveLength(1);
    expect(diff(a.next, state({ events: [rec] }), T + 1, 'A', { seen }).changes).toEqual([]);
    expect(diff(a.next, state({ events: [{ ...rec, title: '改了' }] }), T + 1, 'A', { seen }).changes).toHaveLength(1);
  });
});

describe('merge', () => {
  const pulled = (itemId: string, fields: Record<string, unknown>, at: number, dev: string, extra: Partial<SyncChange> = {}): SyncChange => ({
    kind: 'event', itemId, fields, fieldTs: Object.fromEntries(Object.keys(fields).map((f) => [f, [at, dev]])), ...extra,
  });

  it.each([
    ['a later pulled stamp wins', T + 1, 'B', '新标题', 1],
    ['an earlier pulled stamp loses', T - 1, 'Z', '周会', 0],
    ['equal time, greater device wins', T, 'B', '新标题', 1],
    ['equal time, smaller device loses', T, '0', '周会', 0],
    ['equal time and device keeps the local value', T, 'A', '周会', 0],
  ])('%s', (_name, at, dev, title, applied) => {
    const snap = emptySnapshot();
    known(snap, 'event', 'A:i1', { title: '周会' }, T, 'A');
    const out = merge(state({ events: [ev('A:i1')] }), snap, [pulled('A:i1', { title: '新标题' }, at, dev)]);
    expect(out.state.events[0].title).toBe(title);
    expect(out.applied).toBe(applied);
  });

  it('removes a field cleared elsewhere and creates a record it does not know', () => {
    const snap = emptySnapshot();
    known(snap, 'event', 'A:i1', { title: '周会', location: '三楼' }, T, 'A');
    const out = merge(state({ events: [ev('A:i1', { location: '三楼' })] }), snap, [
      pulled('A:i1', { location: null }, T + 5, 'B'),
      pulled('B:i9', { title: '新来的', startAt: '2027-01-16T09:00:00+08:00' }, T + 5, 'B'),
    ]);
    expect(out.state.events[0]).not.toHaveProperty('location');
    expect(out.state.events[1]).toMatchObject({ id: 'B:i9', title: '新来的', activity: [] });
    expect(out.applied).toBe(2);
  });

  it('moves a to-do deleted elsewhere into the trash with its local-only fields kept', () => {
    const snap = emptySnapshot();
    known(snap, 'todo', 'A:i2', { title: '交报告' }, T, 'A');
    const local = todo('A:i2', { source: { kind: 'mini', at: 'x' } });
    const out = merge(state({ todos: [local] }), snap, [
      { kind: 'todo', itemId: 'A:i2', fields: {}, fieldTs: { deletedAt: [T + 9, 'B'] }, deletedAt: T + 9 },
    ]);
    expect(out.state.todos).toEqual([]);
    expect(out.state.trash[0]).toMatchObject({ id: 'A:i2', source: { kind: 'mini' }, deletedAt: new Date(T + 9).toISOString() });
  });

  it('ignores a pulled reminder deletion and kinds that do not travel', () => {
    const out = merge(state({}), emptySnapshot(), [
      { kind: 'reminder', itemId: 'td:B:i1:2027-01-15', fields: {}, fieldTs: {}, deletedAt: T },
      { kind: 'pref', itemId: 'prefs', fields: { nickname: 'x' }, fieldTs: { nickname: [T, 'B'] } },
    ]);
    expect(out.applied).toBe(0);
    expect(out.snapshot.reminder).toEqual({});
  });

  it('a later restore wins over a deletion, an older one loses, and a later edit never re-deletes a restored record', () => {
    const snap = emptySnapshot();
    known(snap, 'todo', 'A:i2', { title: '交报告', priority: 'mid', done: false }, T, 'A', T + 10);
    const trashed = state({ trash: [todo('A:i2', { deletedAt: new Date(T + 10).toISOString() })] });
    const restore = (at: number): SyncChange => ({
      kind: 'todo', itemId: 'A:i2', fields: { title: '交报告', priority: 'mid', done: false },
      fieldTs: { title: [at, 'B'], priority: [at, 'B'], done: [at, 'B'], deletedAt: [at, 'B'] }, deletedAt: null,
    });
    const older = merge(trashed, snap, [restore(T + 5)]);
    expect(older.state.trash).toHaveLength(1);
    const later = merge(trashed, snap, [restore(T + 20)]);
    expect(later.state.trash).toEqual([]);
    expect(later.state.todos[0]).toMatchObject({ id: 'A:i2', title: '交报告' });
    expect(later.state.todos[0]).not.toHaveProperty('deletedAt');

    // This device restored the record itself; an edit from elsewhere overlays it and nothing more.
    const restoredHere = diff(snap, state({ todos: [todo('A:i2')] }), T + 30, 'A');
    const edited = merge(state({ todos: [todo('A:i2')] }), restoredHere.next, [
      { kind: 'todo', itemId: 'A:i2', fields: { title: '交终稿' }, fieldTs: { title: [T + 40, 'B'] } },
    ]);
    expect(edited.state.todos).toEqual([expect.objectContaining({ id: 'A:i2', title: '交终稿' })]);
  });

  it.each([
    ['todo', 'todos', 'trash'],
    ['goal', 'goals', 'goalTrash'],
    ['habit', 'habits', 'habitTrash'],
    ['event', 'events', null],
  ] as const)('a pulled deletion of one %s takes only that one away', (kind, live, trash) => {
    const rec = (id: string) => ({ id, title: id, priority: 'mid', createdAt: '2027-01-01T00:00:00.000Z', cadence: { per: 'day', times: 1 }, startAt: '2027-01-15T10:00:00+08:00' });
    const snap = emptySnapshot();
    for (const id of ['A:x', 'A:y']) snap[kind][id] = { fields: { title: id }, fieldTs: { title: [T, 'A'] }, deletedAt: null };
    const out = merge(state({ [live]: [rec('A:x'), rec('A:y')] }), snap, [
      { kind, itemId: 'A:x', fields: {}, fieldTs: { deletedAt: [T + 9, 'B'] }, deletedAt: T + 9 },
    ]);
    expect(out.state[live].map((r) => r.id)).toEqual(['A:y']);
    if (trash) expect(out.state[trash].map((r) => r.id)).toEqual(['A:x']);
  });

  it.each([
    ['todo', 'todos', 'trash', { priority: 'mid' }],
    ['goal', 'goals', 'goalTrash', { createdAt: '2027-01-01T00:00:00.000Z' }],
    ['habit', 'habits', 'habitTrash', { createdAt: '2027-01-01T00:00:00.000Z', cadence: { per: 'day', times: 1 } }],
  ] as const)('a pulled restore of one %s takes only that one out of the trash, with its local history', (kind, live, trash, needs) => {
    const gone = new Date(T).toISOString();
    const rec = (id: string) => ({ id, title: id, ...needs, activity: [{ at: 'x', text: '建了' }], deletedAt: gone });
    const snap = emptySnapshot();
    for (const id of ['A:x', 'A:y']) snap[kind][id] = { fields: { title: id }, fieldTs: { title: [T, 'A'] }, deletedAt: T, deletedTs: [T, 'A'] };
    const out = merge(state({ [trash]: [rec('A:x'), rec('A:y')] }), snap, [
      { kind, itemId: 'A:x', fields: {}, fieldTs: { deletedAt: [T + 9, 'B'] }, deletedAt: null },
    ]);
    expect(out.state[trash].map((r) => r.id)).toEqual(['A:y']);
    expect(out.state[live]).toEqual([expect.objectContaining({ id: 'A:x', activity: [{ at: 'x', text: '建了' }] })]);
    expect(out.state[live][0]).not.toHaveProperty('deletedAt');
  });

  it.each([
    ['todo', 'todos', { priority: 'mid' }],
    ['goal', 'goals', { createdAt: '2027-01-01T00:00:00.000Z' }],
    ['habit', 'habits', { createdAt: '2027-01-01T00:00:00.000Z', cadence: { per: 'day', times: 1 } }],
  ] as const)('a pulled edit of a %s keeps what only this device holds', (kind, live, needs) => {
    const snap = emptySnapshot();
    snap[kind]['A:x'] = { fields: { title: '旧', ...needs }, fieldTs: { title: [T, 'A'] }, deletedAt: null };
    const local = { id: 'A:x', title: '旧', ...needs, activity: [{ at: 'x', text: '建了' }], source: { kind: 'mini', at: 'x' } };
    const out = merge(state({ [live]: [local] }), snap, [{ kind, itemId: 'A:x', fields: { title: '新' }, fieldTs: { title: [T + 9, 'B'] } }]);
    expect(out.state[live]).toEqual([{ ...local, title: '新' }]);
  });

  it.each([
    ['done', { state: 'done' }],
    ['snoozed', { state: 'snoozed', snoozeUntil: T + 600_000 }],
  ])('applies a pulled reminder that is %s', (_name, fields) => {
    const out = merge(state({}), emptySnapshot(), [
      { kind: 'reminder', itemId: 'td:B:i1:2027-01-15', fields, fieldTs: Object.fromEntries(Object.keys(fields).map((f) => [f, [T, 'B'] as [number, string]])) },
    ]);
    expect(out.applied).toBe(1);
    expect(out.snapshot.reminder['td:B:i1:2027-01-15'].fields).toEqual(fields);
    expect(out.state.reminders).toEqual([{ id: 'td:B:i1:2027-01-15', ...fields }]);
  });

  it.each([
    ['an event without a start', 'event', { title: '没有时间' }, 'startAt'],
    ['an event without a title', 'event', { startAt: '2027-01-15T10:00:00+08:00' }, 'title'],
    ['a to-do without a priority', 'todo', { title: '交报告' }, 'priority'],
    ['a time slot without an end', 'slot', { todoId: 'B:t1', startAt: '2027-01-15T10:00:00+08:00' }, 'endAt'],
    ['a memory without a time', 'memory', { text: '喜欢喝茶' }, 'createdAt'],
    ['a habit without a cadence', 'habit', { title: '跑步', createdAt: '2027-01-01T00:00:00.000Z' }, 'cadence'],
    ['a focus record without a mode', 'focus', { startAt: '2027-01-15T10:00:00+08:00', endAt: '2027-01-15T10:25:00+08:00', endedBy: 'done' }, 'mode'],
  ] as const)('sets aside, and does not remember, %s', (_name, kind, fields, missing) => {
    const out = merge(state({}), emptySnapshot(), [
      { kind, itemId: 'B:n1', fields, fieldTs: Object.fromEntries(Object.keys(fields).map((f) => [f, [T, 'B'] as [number, string]])) },
    ]);
    expect(out.setAside).toEqual([{ kind, itemId: 'B:n1', why: 'missing ' + missing }]);
    expect(out.applied).toBe(0);
    expect(out.snapshot[kind]).toEqual({});
    expect(out.state).toEqual(emptyState());
  });

  // The fields each kind cannot be without, and a record of it that has them all.
  const complete = {
    event: { title: '周会', startAt: '2027-01-15T10:00:00+08:00' },
    todo: { title: '交报告', priority: 'mid' },
    slot: { todoId: 'B:t1', startAt: '2027-01-15T10:00:00+08:00', endAt: '2027-01-15T11:00:00+08:00' },
    memory: { text: '喜欢喝茶', createdAt: '2027-01-01T00:00:00.000Z' },
    goal: { title: '学会游泳', createdAt: '2027-01-01T00:00:00.000Z' },
    habit: { title: '跑步', cadence: { per: 'day', times: 1 }, createdAt: '2027-01-01T00:00:00.000Z' },
    focus: { startAt: '2027-01-15T10:00:00+08:00', endAt: '2027-01-15T10:25:00+08:00', endedBy: 'done', mode: 'pomodoro' },
  } as const;
  const required = Object.entries(complete).flatMap(([kind, fields]) =>
    Object.keys(fields).flatMap((missing) => [
      [kind, missing, 'absent'],
      [kind, missing, 'null'],
    ]),
  ) as Array<[keyof typeof complete, string, 'absent' | 'null']>;
  const stamps = (fields: object) => Object.fromEntries(Object.keys(fields).map((f) => [f, [T, 'B'] as [number, string]]));

  it.each(Object.entries(complete))('creates a pulled %s that has every field it needs', (kind, fields) => {
    const out = merge(state({}), emptySnapshot(), [{ kind, itemId: 'B:n1', fields: { ...fields }, fieldTs: stamps(fields) }]);
    expect(out.setAside).toEqual([]);
    expect(out.applied).toBe(1);
  });

  it.each(required)('sets aside a new %s whose %s is %s', (kind, missing, how) => {
    const fields: Record<string, unknown> = { ...complete[kind] };
    if (how === 'null') fields[missing] = null;
    else delete fields[missing];
    const out = merge(state({}), emptySnapshot(), [{ kind, itemId: 'B:n1', fields, fieldTs: stamps(complete[kind]) }]);
    expect(out.setAside).toEqual([{ kind, itemId: 'B:n1', why: 'missing ' + missing }]);
    expect(out.snapshot[kind]).toEqual({});
    expect(out.state).toEqual(emptyState());
  });

  it('an edit of part of a record it already has is applied, not set aside', () => {
    const snap = emptySnapshot();
    known(snap, 'event', 'B:i1', { title: '周会', startAt: '2027-01-15T10:00:00+08:00' }, T, 'B');
    const out = merge(state({ events: [ev('B:i1')] }), snap, [pulled('B:i1', { title: '周会改了' }, T + 1, 'B')]);
    expect(out.setAside).toEqual([]);
    expect(out.state.events[0].title).toBe('周会改了');
  });

  it('a deletion from a device that does not stamp deletions still holds', () => {
    const snap = emptySnapshot();
    known(snap, 'event', 'A:i1', { title: '周会' }, T, 'A');
    const out = merge(state({ events: [ev('A:i1')] }), snap, [{ kind: 'event', itemId: 'A:i1', fields: {}, fieldTs: {}, deletedAt: T + 1 }]);
    expect(out.state.events).toEqual([]);
    expect(out.snapshot.event['A:i1'].deletedAt).toBe(T + 1);
  });
});

describe('wire ids', () => {
  it.each([
    ['td:i5:2027-01-15', 'td:dev1:i5:2027-01-15'],
    ['ev:i7:2027-01-15', 'ev:dev1:i7:2027-01-15'],
    ['td:dev2:i5:2027-01-15', 'td:dev2:i5:2027-01-15'],
    ['odd', 'odd'],
    ['td:i5', 'td:i5'],
  ])('reminder %s travels as %s and comes back', (local, wire) => {
    const toWire = mapReminderId(local, (id) => (id.includes(':') ? id : 'dev1:' + id));
    expect(toWire).toBe(wire);
    const back = mapReminderId(wire, (id) => (id.startsWith('dev1:') ? id.slice(5) : id));
    expect(back).toBe(local);
  });

  it('maps record ids and the ids they name, and keeps other devices’ prefixes', () => {
    const local = state({
      todos: [todo('i2', { goalId: 'g3' })],
      slots: [{ id: 'i4', todoId: 'i2', startAt: 'a', endAt: 'b', by: 'manual' }],
      focus: [{ id: 'f1', todoId: 'dev2:i8', startAt: 'a', endAt: 'b', endedBy: 'done', mode: 'pomodoro', pausedMs: 0 }],
      reminders: [{ id: 'td:i2:2027-01-15', kind: 'todo', refId: 'i2' }],
      goals: [{ id: 'g3', title: '跑步', createdAt: 'x', habitIds: ['h1'] }],
    });
    const wire = toWireIds(local, 'dev1');
    expect(wire.todos[0]).toMatchObject({ id: 'dev1:i2', goalId: 'dev1:g3' });
    expect(wire.slots[0].todoId).toBe('dev1:i2');
    expect(wire.focus[0].todoId).toBe('dev2:i8');
    expect(wire.reminders[0]).toMatchObject({ id: 'td:dev1:i2:2027-01-15', refId: 'dev1:i2' });
    expect(wire.goals[0].habitIds).toEqual(['dev1:h1']);
    expect(toLocalIds(wire, 'dev1')).toEqual(local);
    expect(toLocalIds(wire, 'dev2').todos[0]).toMatchObject({ id: 'dev1:i2', goalId: 'dev1:g3' });
  });

  it('sanitises a stored snapshot', () => {
    const snap = sanitiseSnapshot({ event: 'junk', todo: { 'a:1': { fields: {}, fieldTs: {}, deletedAt: null } } });
    expect(snap.event).toEqual({});
    expect(Object.keys(snap.todo)).toEqual(['a:1']);
    expect(snap.focus).toEqual({});
  });
});

describe('ownership', () => {
  it('tells mine, foreign, declined and unowned apart and reduces the state to mine', () => {
    const own = emptyOwnership();
    const s = state({ events: [ev('i1'), ev('i2'), ev('i3')], trash: [todo('i4', { deletedAt: 'x' })], reminders: [{ id: 'ev:i1:d', kind: 'event', refId: 'i1' }, { id: 'ev:i2:d', kind: 'event', refId: 'i2' }] });
    claim(own, [{ kind: 'event', id: 'i1' }], 'u1');
    claim(own, [{ kind: 'event', id: 'i2' }], 'u2');
    decline(own, [{ kind: 'event', id: 'i3' }], 'u1');
    decline(own, [{ kind: 'event', id: 'i3' }], 'u1');
    expect(own.declined['event/i3']).toEqual(['u1']);
    expect(['i1', 'i2', 'i3'].map((id) => ownershipOf(own, 'event/' + id, 'u1'))).toEqual(['mine', 'foreign', 'declined']);
    expect(unownedItems(own, s, 'u1')).toEqual([{ kind: 'todo', id: 'i4', trash: true }]);
    expect(countsByKind(unownedItems(own, s, 'u1')).total).toBe(0);
    const mine = mineOnly(own, s, 'u1');
    expect(mine.events.map((e) => e.id)).toEqual(['i1']);
    expect(mine.reminders.map((r) => r.id)).toEqual(['ev:i1:d']);
    undecline(own, [{ kind: 'event', id: 'i3' }], 'u1');
    expect(own.declined).toEqual({});
  });
});

describe('pulled changes', () => {
  it.each([
    ['a foreign field is dropped', { kind: 'event', itemId: 'B:i1', fields: { title: 'x', secret: 1 }, fieldTs: { title: [T, 'B'], secret: [T, 'B'] } }, { title: 'x' }],
    ['a field without a stamp is dropped', { kind: 'event', itemId: 'B:i1', fields: { title: 'x', note: 'y' }, fieldTs: { title: [T, 'B'] } }, { title: 'x' }],
    ['a cleared field passes as null', { kind: 'todo', itemId: 'B:i1', fields: { goalId: null }, fieldTs: { goalId: [T, 'B'] } }, { goalId: null }],
  ])('%s', (_name, raw, fields) => {
    const out = checkPulled(raw);
    expect(out.ok && out.change.fields).toEqual(fields);
  });

  const one = (kind: string, field: string, value: unknown) => ({ kind, itemId: 'B:i1', fields: { [field]: value }, fieldTs: { [field]: [T, 'B'] } });

  it.each([
    ['event', 'startAt', 'not a time', false],
    ['event', 'startAt', '2027-01-15 10:00', false],
    ['event', 'startAt', '2027-01-15T10:00:00', false],
    ['event', 'startAt', '2027-02-30T10:00:00+08:00', false],
    ['event', 'startAt', '2027-01-15T24:00:00Z', false],
    ['event', 'startAt', '2027-01-15T10:00:00+08:00', true],
    ['event', 'endAt', '2027-01-15T02:00:00.000Z', true],
    ['event', 'doneOn', ['2027-13-01'], false],
    ['event', 'skippedOn', ['2027-01-15'], true],
    ['todo', 'dueAt', 'tomorrow', false],
    ['todo', 'doneAt', '2027-01-15T02:00:00.000Z', true],
    ['slot', 'startAt', '2027-01-15', false],
    ['memory', 'createdAt', '', false],
    ['habit', 'checkIns', ['2027-02-29'], false],
    ['habit', 'checkIns', ['2028-02-29'], true],
    ['goal', 'targetAt', '2027-03-01', true],
    ['goal', 'targetAt', '2027-03-01T00:00:00.000Z', true],
    ['goal', 'targetAt', '三月底', false],
    ['focus', 'endAt', 'NaN', false],
    ['reminder', 'snoozeUntil', Number.NaN, false],
  ])('%s.%s = %j passes: %s', (kind, field, value, ok) => {
    const raw = { ...one(kind, field, value), itemId: kind === 'reminder' ? 'td:B:i1:2027-01-15' : 'B:i1' };
    expect(checkPulled(raw)).toMatchObject(ok ? { ok: true, change: { fields: { [field]: value } } } : { ok: false, why: field });
  });

  it.each([
    ['a bad id', { kind: 'event', itemId: '../x', fields: {}, fieldTs: {} }, 'id'],
    ['a bad value', { kind: 'todo', itemId: 'B:i1', fields: { priority: 'urgent' }, fieldTs: { priority: [T, 'B'] } }, 'priority'],
    ['a bad reminder id', { kind: 'reminder', itemId: 'td:B:i1', fields: {}, fieldTs: {} }, 'id'],
    ['a bad deletion', { kind: 'event', itemId: 'B:i1', fields: {}, fieldTs: {}, deletedAt: 'soon' }, 'deletedAt'],
  ])('refuses %s', (_name, raw, why) => {
    expect(checkPulled(raw)).toMatchObject({ ok: false, why });
  });
});
