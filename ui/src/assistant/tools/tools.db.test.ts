// The tools over the real stores and the repository adapter, written into a nolt.db and read back
// with the sqlite3 program.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setClock } from '../../schedule/clock';
import type { ScheduleEvent, TimeSlot } from '../../schedule/records';
import { createScheduleStore, type ScheduleStore } from '../../schedule/useSchedule';
import { cliSqlBridge } from '../../storage/sqliteCli.testing';
import { SqliteRepo } from '../../storage/sqliteRepo';
import { currentTurnSource, setCurrentTurn } from '../ports/ports';
import { storeRepo, type StoreRepo } from '../ports/storeRepo';
import { NOW, fakePorts } from './fakePorts.testing';
import { itemTool } from './itemTool';
import { slotTool } from './slotTool';

// Every read-back starts a sqlite3 process; a machine busy with other work needs the room.
vi.setConfig({ testTimeout: 30_000, hookTimeout: 30_000 });

let dir: string;
let sql: ReturnType<typeof cliSqlBridge>;
let schedule: ScheduleStore;
let repo: StoreRepo;

function stored<T>(key: string): T {
  const out = sql.run(`.mode json\nSELECT value FROM kv WHERE key = '${key}';\n`).trim();
  return (out ? JSON.parse(JSON.parse(out)[0].value) : null) as T;
}

const settled = () => schedule.getState().writesSettled();

function tools(turn: string) {
  setCurrentTurn({ text: turn, sessionId: 's1', sessionTitle: '今天' });
  const { ports } = fakePorts({ repo, turn });
  return { item: itemTool(ports), slot: slotTool(ports) };
}

beforeEach(async () => {
  setClock(NOW);
  dir = mkdtempSync(join(tmpdir(), 'nolt-agent-tools-'));
  sql = cliSqlBridge(join(dir, 'nolt.db'));
  const kv = await SqliteRepo.open(sql);
  schedule = createScheduleStore({ repo: async () => kv, isMainWindow: true });
  await schedule.getState().hydrate();
  repo = storeRepo({ schedule: () => schedule.getState(), now: () => NOW, turnSource: currentTurnSource });
});

afterEach(async () => {
  await settled();
  setCurrentTurn(null);
  setClock(null);
  rmSync(dir, { recursive: true, force: true });
});

describe('the item tool on nolt.db', () => {
  it('makes an all-day to-do in a turn, stamped with the chat it came from', async () => {
    const r = await tools('周六那天把车洗了').item.execute('c', { action: 'create', kind: 'todo', title: '洗车', dueAt: '2026-03-07T00:00:00+08:00', allDay: true });
    await settled();
    const todo = stored<{ id: string; allDay?: boolean; source?: { kind: string; text: string } }[]>('todos').find((t) => t.id === r.details.id);
    expect(todo).toMatchObject({ allDay: true, source: { kind: 'chat', text: '周六那天把车洗了', sessionId: 's1' } });
  });

  it('keeps a stored link through an update that did not mention it', async () => {
    const made = await tools('周五下午两点开周会 https://meet.example/abc').item.execute('c', {
      action: 'create', kind: 'event', title: '周会', startAt: '2026-03-06T14:00:00+08:00', url: 'https://meet.example/abc',
    });
    const id = made.details.id!;
    await tools('周会改到三点').item.execute('c', { action: 'update', kind: 'event', id, startAt: '2026-03-06T15:00:00+08:00', url: 'https://other.example' });
    await settled();
    expect(stored<ScheduleEvent[]>('events').find((e) => e.id === id)).toMatchObject({ url: 'https://meet.example/abc', startAt: '2026-03-06T07:00:00.000Z' });
  });

  it('puts a deleted event back exactly, with its id, once', async () => {
    const made = await tools('周五两点开周会').item.execute('c', { action: 'create', kind: 'event', title: '周会', startAt: '2026-03-06T14:00:00+08:00' });
    const id = made.details.id!;
    schedule.getState().updateEvent(id, { tags: ['工作'], subtasks: [{ id: 'st1', title: '带电脑', done: true }] } as Partial<ScheduleEvent>);
    await settled();
    const before = stored<ScheduleEvent[]>('events').find((e) => e.id === id);
    const gone = await tools('周会取消').item.execute('c', { action: 'delete', kind: 'event', id });
    await settled();
    expect(stored<ScheduleEvent[]>('events').some((e) => e.id === id)).toBe(false);
    const patch = gone.details.display!.undo!.patch as unknown as ScheduleEvent;
    expect(await repo.restoreEvent(patch)).toMatchObject({ ok: true, changed: true });
    expect(await repo.restoreEvent(patch)).toMatchObject({ ok: true, changed: false });
    await settled();
    expect(stored<ScheduleEvent[]>('events').filter((e) => e.id === id)).toEqual([before]);
  });

  it('offers no undo for completing a done to-do or deleting a trashed one', async () => {
    const made = await tools('记一下买牛奶').item.execute('c', { action: 'create', kind: 'todo', title: '买牛奶' });
    const id = made.details.id!;
    const first = await tools('买牛奶买了').item.execute('c', { action: 'complete', kind: 'todo', id });
    expect(first.details.display?.undo).toEqual({ kind: 'todo', id, op: 'patch', patch: { done: false } });
    const again = await tools('买牛奶买了').item.execute('c', { action: 'complete', kind: 'todo', id });
    expect(again.details.display).toMatchObject({ undoable: false });
    expect(again.details.display?.undo).toBeUndefined();
    const trashed = await tools('买牛奶删掉').item.execute('c', { action: 'delete', kind: 'todo', id });
    expect(trashed.details.display?.undo).toEqual({ kind: 'todo', id, op: 'restore' });
    const twice = await tools('买牛奶删掉').item.execute('c', { action: 'delete', kind: 'todo', id });
    expect(twice.details.display).toMatchObject({ undoable: false });
    await settled();
    expect(stored<{ id: string }[]>('trash').filter((t) => t.id === id)).toHaveLength(1);
  });
});

describe('the slot tool on nolt.db', () => {
  it('clears the agent slots of a day, keeps the user one, and its undo puts back exactly those', async () => {
    const s = schedule.getState();
    s.addSlot('t1', '2026-03-06T01:00:00.000Z', '2026-03-06T02:00:00.000Z', 'agent');
    s.addSlot('t2', '2026-03-06T03:00:00.000Z', '2026-03-06T04:00:00.000Z', 'agent');
    s.addSlot('t3', '2026-03-06T06:00:00.000Z', '2026-03-06T07:00:00.000Z', 'manual');
    await settled();
    const before = stored<TimeSlot[]>('slots');
    const r = await tools('重新安排一下今天').slot.execute('c', { action: 'clearDay' });
    await settled();
    expect(stored<TimeSlot[]>('slots').map((x) => x.by)).toEqual(['manual']);
    const undo = r.details.display!.undo!;
    expect(undo).toMatchObject({ kind: 'slot', id: '2026-03-06', op: 'restore' });
    await repo.restoreSlots((undo.patch as { slots: TimeSlot[] }).slots);
    await settled();
    const byId = (list: TimeSlot[]) => [...list].sort((a, b) => a.id.localeCompare(b.id));
    expect(byId(stored<TimeSlot[]>('slots'))).toEqual(byId(before));
  });
});
