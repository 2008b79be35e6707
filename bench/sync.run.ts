// Sync benchmark over 10,000 records of all kinds: the diff of one changed record, the first
// diff, merging and applying 500 and 10,000 pulled changes, the size and save of the sync state,
// and parsing a 2 MB chat reply in 4 KB chunks. Prints one line per figure; run it with bench/sync.sh.
import os from 'node:os';
import { parseChatStream } from '../ui/src/assistant/turn/cloudChat';
import { diff, emptySnapshot, emptyState, merge, toWireIds, type SyncRecord, type SyncState } from '../ui/src/sync/model';
import { MemoryRepo } from '../ui/src/storage/testing';

const T = 1_800_000_000_000;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function timeMs(fn: () => void, runs = 9): number {
  const out: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    fn();
    out.push(performance.now() - t0);
  }
  return median(out);
}

function records(): SyncState {
  const s = emptyState();
  for (let i = 0; i < 3000; i++) s.events.push({ id: 'i' + i, title: '日程 ' + i, startAt: '2027-01-15T10:00:00+08:00', remindBeforeMin: 15, repeat: 'none', activity: [], tags: ['工作'] });
  for (let i = 0; i < 3000; i++) s.todos.push({ id: 't' + i, title: '待办 ' + i, priority: 'mid', done: false, activity: [], note: '备注'.repeat(20) });
  for (let i = 0; i < 1000; i++) s.slots.push({ id: 's' + i, todoId: 't' + i, startAt: '2027-01-15T10:00:00+08:00', endAt: '2027-01-15T11:00:00+08:00', by: 'manual' });
  for (let i = 0; i < 1000; i++) s.facts.push({ id: 'm' + i, text: '记住 ' + i, createdAt: '2027-01-01T00:00:00Z' });
  for (let i = 0; i < 500; i++) s.goals.push({ id: 'g' + i, title: '目标 ' + i, createdAt: '2027-01-01T00:00:00Z' });
  for (let i = 0; i < 500; i++) s.habits.push({ id: 'h' + i, title: '习惯 ' + i, createdAt: '2027-01-01T00:00:00Z', cadence: { per: 'day', times: 1 }, checkIns: ['2027-01-01'] });
  for (let i = 0; i < 1000; i++) s.focus.push({ id: 'f' + i, startAt: '2027-01-15T10:00:00+08:00', endAt: '2027-01-15T10:25:00+08:00', endedBy: 'done', mode: 'pomodoro', pausedMs: 0 });
  return s;
}

it('sync', async () => {
  const local = records();
  const cache = new WeakMap<object, SyncRecord>();
  const first = timeMs(() => void diff(emptySnapshot(), toWireIds(local, 'dev1'), T, 'dev1'), 5);
  const seen = new WeakSet<object>();
  let snap = diff(emptySnapshot(), toWireIds(local, 'dev1', cache), T, 'dev1', { seen }).next;
  let n = 0;
  const step = timeMs(() => {
    n += 1;
    const events = local.events.slice();
    events[n] = { ...events[n], title: '改了 ' + n };
    local.events = events;
    snap = diff(snap, toWireIds(local, 'dev1', cache), T + n, 'dev1', { seen }).next;
  }, 21);

  const wire = toWireIds(local, 'dev1');
  const pulled = (count: number) =>
    wire.todos.concat(wire.events).slice(0, count).map((r, i) => ({ kind: i < wire.todos.length ? 'todo' : 'event', itemId: r.id, fields: { title: '远端 ' + i }, fieldTs: { title: [T + 10_000, 'dev2'] as [number, string] } }));
  const merge500 = timeMs(() => void toWireIds(merge(wire, snap, pulled(500)).state, 'dev1'), 7);
  const merge10k = timeMs(() => void toWireIds(merge(wire, snap, pulled(6000)).state, 'dev1'), 3);

  const record = { v: 1, snap, outbox: {}, cursor: 0, stuck: {}, pushedTotal: 0 };
  const size = JSON.stringify(record).length;
  const repo = new MemoryRepo();
  const saves: number[] = [];
  for (let i = 0; i < 5; i++) {
    const t0 = performance.now();
    await repo.setMany([['sync:u1', record]]);
    saves.push(performance.now() - t0);
  }

  const piece = `data: ${JSON.stringify({ choices: [{ delta: { content: '云端回答的一段文字。'.repeat(4) } }] })}\n`;
  const bytes = new TextEncoder().encode(piece.repeat(Math.ceil(2_000_000 / piece.length)));
  const parse: number[] = [];
  for (let i = 0; i < 5; i++) {
    const stream = new ReadableStream<Uint8Array>({
      start(c) {
        for (let at = 0; at < bytes.length; at += 4096) c.enqueue(bytes.slice(at, at + 4096));
        c.close();
      },
    });
    const t0 = performance.now();
    for await (const _ of parseChatStream(stream)) void _;
    parse.push(performance.now() - t0);
  }

  console.log(`sync local-change diff, one record changed of 10,000: ${step.toFixed(1)} ms median`);
  console.log(`sync first diff of 10,000 records: ${first.toFixed(1)} ms median`);
  console.log(`sync merge and apply of 500 pulled changes: ${merge500.toFixed(1)} ms median`);
  console.log(`sync merge and apply of 6,000 pulled changes: ${merge10k.toFixed(1)} ms median`);
  console.log(`sync state size: ${(size / 1024 / 1024).toFixed(2)} MB; save to a memory repository ${median(saves).toFixed(1)} ms median`);
  console.log(`sync 2 MB chat reply in 4 KB chunks parsed: ${median(parse).toFixed(1)} ms median`);
  console.log(`(machine load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores)`);
});
