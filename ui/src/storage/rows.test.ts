import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createChatStore, type ChatMessage, type ChatSession } from '../assistant';
import { buildExportDocument } from '../export/exportData';
import { setClock } from '../schedule/clock';
import type { KvRepo } from './kvRepo';
import { LocalStorageRepo } from './localStorageRepo';
import { CHAT_ROWS, rowsOf, type RowStore } from './rows';
import { cliSqlBridge } from './sqliteCli.testing';
import type { SqlBridge } from './sqlBridge';
import { SqliteRepo } from './sqliteRepo';
import { MemoryRepo } from './testing';

let dir: string;
let bridge: ReturnType<typeof cliSqlBridge>;

beforeEach(() => {
  dir = mkdtempSync(join(tmpdir(), 'nolt-rows-'));
  bridge = cliSqlBridge(join(dir, 'nolt.db'));
  localStorage.clear();
  setClock(new Date(2026, 11, 17, 9, 0).getTime());
});
afterEach(() => {
  rmSync(dir, { recursive: true, force: true });
});

function rowsIn(repo: KvRepo): RowStore {
  const rows = rowsOf(repo);
  if (!rows) throw new Error('no rows');
  return rows;
}

const row = (seq: number, record: { id: string; [field: string]: unknown }) => ({ seq, id: record.id, body: JSON.stringify(record) });

/** A history with the values JSON text can get wrong: long floats, escapes, emoji, nesting, nulls. */
function history(sessions: number, perSession: number): ChatSession[] {
  let id = 1000;
  const out: ChatSession[] = [];
  for (let s = 0; s < sessions; s++) {
    const messages: ChatMessage[] = [];
    for (let m = 0; m < perSession; m++) {
      const message: ChatMessage = { id: String(++id), role: m % 2 ? 'assistant' : 'user', text: `第${s}段第${m}条 "引号" \\ 反斜杠\n换行 \u2028 😀 ${'周报'.repeat(m % 40)}` };
      if (m % 7 === 3) {
        message.text = '';
        message.tool = { status: 'done', name: 'item', turnId: String(id - 1), batchTotal: 1, display: { kind: 'todo', action: 'create', title: '交报销单', time: '明天 15:00' } };
      }
      if (m % 11 === 5) (message as unknown as Record<string, unknown>).extra = { ratio: 0.1 + 0.2, big: 1e21, tiny: 5e-324, none: null, yes: true, list: [1, '二', null] };
      messages.push(message);
    }
    const session: ChatSession = { id: String(++id), title: `对话 ${s}`, messages, updatedAt: Date.UTC(2026, 0, 1) + s * 3_600_000 };
    if (s % 9 === 4) session.archived = true;
    if (s % 13 === 6) session.trimmed = 3;
    out.push(session);
  }
  // A conversation with nothing said yet.
  out.push({ id: String(++id), title: '新的对话', messages: [] });
  return out;
}

/** Puts a history into kv as the builds before the rows stored it, read from a file like a copy of a real one. */
function seedDocument(value: unknown): void {
  const file = join(dir, 'sessions.json');
  writeFileSync(file, JSON.stringify(value));
  bridge.run(`INSERT OR REPLACE INTO kv (key, value) VALUES ('sessions', CAST(readfile('${file}') AS TEXT));\n`);
}

const count = (sql: string) => Number(JSON.parse(bridge.run(`.mode json\n${sql};\n`) || '[{"n":0}]')[0].n);

describe.each([
  ['SqliteRepo', () => SqliteRepo.open(bridge)],
  ['MemoryRepo', async () => new MemoryRepo()],
  ['LocalStorageRepo', async () => new LocalStorageRepo()],
] as Array<[string, () => Promise<KvRepo>]>)('the rows of %s', (_name, open) => {
  it('put lists in order, change and cut them in place, and read as the one document under its key until cleared', async () => {
    const repo = await open();
    const a = { id: 's1', title: '甲' };
    const b = { id: 's2', title: '乙', archived: true };
    const m = (id: string, text: string) => ({ id, role: 'user', text });
    await rowsIn(repo).write(CHAT_ROWS, [
      { list: 'sessions', put: [row(0, a), row(1, b)], length: 2 },
      { list: 'sessions/s1', put: [row(0, m('1', '一')), row(1, m('2', '二')), row(2, m('3', '三'))], length: 3 },
      { list: 'sessions/s2', put: [row(0, m('4', '四'))], length: 1 },
    ]);
    // One message changed, the last one cut, the second session emptied.
    await rowsIn(repo).write(CHAT_ROWS, [
      { list: 'sessions/s1', put: [row(1, m('2', '二改'))], length: 2 },
      { list: 'sessions/s2', put: [], length: 0 },
    ]);
    const read = await rowsIn(repo).read(CHAT_ROWS.table, ['sessions', 'sessions/s1', 'sessions/s2']);
    expect([...read.keys()]).toEqual(['sessions', 'sessions/s1']);
    expect(read.get('sessions/s1')).toEqual([m('1', '一'), m('2', '二改')]);
    expect(await rowsIn(repo).largestId(CHAT_ROWS.table)).toBe(2);
    expect(await repo.get('sessions')).toEqual([
      { ...a, messages: [m('1', '一'), m('2', '二改')] },
      { ...b, messages: [] },
    ]);
    expect(await repo.keys()).toContain('sessions');
    await repo.clear();
    expect(await repo.get('sessions')).toBeNull();
    expect(await repo.keys()).not.toContain('sessions');
  });
});

const msg = (id: string, text = '消息' + id) => ({ id, role: 'user', text });

describe.each([
  ['SqliteRepo', () => SqliteRepo.open(bridge)],
  ['MemoryRepo', async () => new MemoryRepo()],
  ['LocalStorageRepo', async () => new LocalStorageRepo()],
] as Array<[string, () => Promise<KvRepo>]>)('moving a history an earlier build stored into the rows of %s', (_name, open) => {
  it.each<[string, unknown[], unknown[], number]>([
    [
      'the later of two conversations with one id takes the next number above every id',
      [{ id: '105', title: '甲', messages: [msg('101')] }, { id: '105', title: '乙', messages: [msg('102'), msg('103')] }, { id: 's1', title: '丙', messages: [] }],
      [{ id: '105', title: '甲', messages: [msg('101')] }, { id: '106', title: '乙', messages: [msg('102'), msg('103')] }, { id: 's1', title: '丙', messages: [] }],
      1,
    ],
    [
      'each later one of several takes its own, counted from the largest message id',
      [{ id: 's1', title: '甲', messages: [msg('120')] }, { id: '7', title: '乙', messages: [] }, { id: 's1', title: '丙', messages: [] }, { id: '7', title: '丁', messages: [msg('8')] }],
      [{ id: 's1', title: '甲', messages: [msg('120')] }, { id: '7', title: '乙', messages: [] }, { id: '121', title: '丙', messages: [] }, { id: '122', title: '丁', messages: [msg('8')] }],
      2,
    ],
  ])('%s', async (_case, stored, moved, renamed) => {
    const repo = await open();
    await repo.set('sessions', stored);
    expect(await rowsIn(repo).split(CHAT_ROWS)).toMatchObject({ outcome: 'moved', renamed, setAside: 0 });
    expect(await repo.get('sessions')).toEqual(moved);
    expect((await rowsIn(repo).split(CHAT_ROWS)).outcome).toBe('none');
  }, 60_000);

  it('a message that is not an object is set aside and counted, the others keep their order and take its place', async () => {
    const repo = await open();
    await repo.set('sessions', [
      { id: '1', title: '甲', messages: [msg('2'), '你好', null, [msg('9')], 5, msg('3')] },
      { id: '4', title: '乙', messages: [true, msg('5')] },
    ]);
    expect(await rowsIn(repo).split(CHAT_ROWS)).toMatchObject({ outcome: 'moved', renamed: 0, setAside: 5 });
    expect(await repo.get('sessions')).toEqual([
      { id: '1', title: '甲', messages: [msg('2'), msg('3')] },
      { id: '4', title: '乙', messages: [msg('5')] },
    ]);
    // The kept messages sit at the first positions: a message put at the next one follows them.
    await rowsIn(repo).write(CHAT_ROWS, [{ list: 'sessions/1', put: [row(2, msg('6'))], length: 3 }]);
    expect(((await repo.get('sessions')) as ChatSession[])[0].messages.map((m) => m.id)).toEqual(['2', '3', '6']);
  }, 60_000);

  it('an empty history stays an empty document: read, listed and exported as one, until the rows are written', async () => {
    const repo = await open();
    // Rows of an earlier start, then an empty list stored again by a build before the rows: it is newer.
    await rowsIn(repo).write(CHAT_ROWS, [
      { list: 'sessions', put: [row(0, { id: 's1', title: '今天' })], length: 1 },
      { list: 'sessions/s1', put: [row(0, msg('1'))], length: 1 },
    ]);
    await repo.set('sessions', []);
    expect((await rowsIn(repo).split(CHAT_ROWS)).outcome).not.toBe('refused');
    expect(await rowsIn(repo).read(CHAT_ROWS.table, ['sessions', 'sessions/s1'])).toEqual(new Map());
    expect(await repo.get('sessions')).toEqual([]);
    expect(await repo.keys()).toContain('sessions');
    const { data } = JSON.parse((await buildExportDocument(repo, Date.UTC(2026, 11, 17))).json) as { data: Record<string, unknown> };
    expect(data.sessions).toEqual([]);
    // A second start finds it as it was.
    expect((await rowsIn(repo).split(CHAT_ROWS)).outcome).not.toBe('refused');
    expect(await repo.get('sessions')).toEqual([]);

    await rowsIn(repo).write(CHAT_ROWS, [
      { list: 'sessions', put: [row(0, { id: 's1', title: '今天' })], length: 1 },
      { list: 'sessions/s1', put: [], length: 0 },
    ]);
    expect(await repo.get('sessions')).toEqual([{ id: 's1', title: '今天', messages: [] }]);
  }, 60_000);

  it('a row write retires the document it was moved from: a later start moves nothing over the newer rows', async () => {
    const repo = await open();
    await repo.set('sessions', [{ id: 's1', title: '旧的', messages: [msg('1', '旧消息')] }]);
    await rowsIn(repo).write(
      CHAT_ROWS,
      [
        { list: 'sessions', put: [row(0, { id: 's1', title: '新的' })], length: 1 },
        { list: 'sessions/s1', put: [row(0, msg('1', '新消息')), row(1, msg('2'))], length: 2 },
      ],
      { replace: true },
    );
    expect((await rowsIn(repo).split(CHAT_ROWS)).outcome).toBe('none');
    expect(await repo.get('sessions')).toEqual([{ id: 's1', title: '新的', messages: [msg('1', '新消息'), msg('2')] }]);
  }, 60_000);

  it.each<[string, unknown]>([
    ['not a list', { id: '1', messages: [] }],
    ['a conversation that is not an object', ['对话']],
    ['a conversation that is a list', [['1']]],
    ['a conversation without an id', [{ title: '甲', messages: [] }]],
    ['a numeric id', [{ id: 1, messages: [] }]],
    ['messages that are not a list', [{ id: '1', messages: {} }]],
    ['a conversation without messages', [{ id: '1', title: '甲' }]],
  ])('refuses a document with %s and leaves it as it is', async (_, value) => {
    const repo = await open();
    await repo.set('sessions', value);
    expect(await rowsIn(repo).split(CHAT_ROWS)).toMatchObject({ outcome: 'refused' });
    expect(await repo.get('sessions')).toEqual(value);
  }, 60_000);
});

describe('moving the one-document history into rows (SQLite)', () => {
  it('moves a large copy whole: every conversation and message equal, each row the text that was stored', async () => {
    const repo = await SqliteRepo.open(bridge);
    const original = history(120, 60);
    seedDocument(original);
    expect((await rowsIn(repo).split(CHAT_ROWS)).outcome).toBe('moved');
    expect(count("SELECT count(*) AS n FROM kv WHERE key = 'sessions'")).toBe(0);
    expect(count('SELECT count(*) AS n FROM chat_rows')).toBe(121 + 120 * 60);
    expect(await repo.get('sessions')).toEqual(original);
    // The rows hold the stored text itself: numbers and escapes are not written anew.
    const sample = JSON.parse(bridge.run(".mode json\nSELECT body FROM chat_rows WHERE list = 'sessions/1061' ORDER BY seq;\n")) as Array<{ body: string }>;
    expect(sample.map((r) => r.body)).toEqual(original[0].messages.map((message) => JSON.stringify(message)));
    expect(await rowsIn(repo).largestId(CHAT_ROWS.table)).toBe(Number(original.at(-1)!.id));
    // Nothing left to move at the next start.
    expect((await rowsIn(repo).split(CHAT_ROWS)).outcome).toBe('none');
  }, 60_000);

  it('an interrupted move leaves the document as it was and the rows empty, and the next start moves it', async () => {
    const repo = await SqliteRepo.open(bridge);
    const original = history(30, 20);
    seedDocument(original);
    // The move breaks after its inserts ran, before it commits (a crash or a full disk there).
    const breaking: SqlBridge = {
      ...bridge,
      executeBatch: (db, statements) =>
        bridge.executeBatch(db, statements.some((s) => s.query.includes('row_split')) ? [...statements, { query: 'INSERT INTO no_such_table VALUES (1)', values: [] }] : statements),
    };
    const broken = await SqliteRepo.attach(breaking, 'sqlite:nolt.db');
    await expect(rowsIn(broken).split(CHAT_ROWS)).rejects.toBeTruthy();
    expect(count('SELECT count(*) AS n FROM chat_rows')).toBe(0);
    expect(JSON.parse(bridge.run("SELECT value FROM kv WHERE key = 'sessions';\n"))).toEqual(original);

    expect((await rowsIn(repo).split(CHAT_ROWS)).outcome).toBe('moved');
    expect(await repo.get('sessions')).toEqual(original);
  }, 60_000);

  it('a document the builds before the rows stored again is newer than its rows and replaces them, and only them', async () => {
    const repo = await SqliteRepo.open(bridge);
    seedDocument(history(3, 3));
    await rowsIn(repo).split(CHAT_ROWS);
    // Rows of other documents in the same table, one with a name that starts alike.
    bridge.run("INSERT INTO chat_rows (list, seq, body) VALUES ('sessionsX', 0, '{}'), ('other/1', 0, '{}');\n");
    const newer = history(2, 5);
    seedDocument(newer);
    expect((await rowsIn(repo).split(CHAT_ROWS)).outcome).toBe('moved');
    expect(await repo.get('sessions')).toEqual(newer);
    expect(count('SELECT count(*) AS n FROM chat_rows')).toBe(3 + 2 * 5 + 2);
  });

  it.each<[string, string, string]>([
    ['null', 'null', 'none'],
    ['not JSON', '[{"id":"1","messages":[', 'refused'],
    ['not a list', '{"id":"1","messages":[]}', 'refused'],
    ['a conversation that is not an object', '["对话"]', 'refused'],
    ['a conversation without an id', '[{"title":"甲","messages":[]}]', 'refused'],
    ['a numeric id', '[{"id":1,"messages":[]}]', 'refused'],
    ['messages that are not a list', '[{"id":"1","messages":{}}]', 'refused'],
  ])('leaves a document with %s as it is', async (_, text, outcome) => {
    const repo = await SqliteRepo.open(bridge);
    bridge.run(`INSERT INTO kv (key, value) VALUES ('sessions', CAST(X'${Buffer.from(text).toString('hex')}' AS TEXT));\n`);
    expect((await rowsIn(repo).split(CHAT_ROWS)).outcome).toBe(outcome);
    expect(bridge.run("SELECT value FROM kv WHERE key = 'sessions';\n").trim()).toBe(text);
    expect(count('SELECT count(*) AS n FROM chat_rows')).toBe(0);
  });
});

describe('the chat over a copy of a large history in SQLite', () => {
  it('starts on the moved rows with nothing lost, saves only what changed, and exports the same document', async () => {
    const repo = await SqliteRepo.open(bridge);
    const original = history(150, 60);
    seedDocument(original);
    const deps = { repo: async () => repo, remember: () => null, forget: () => undefined, addDraft: () => undefined, privacyMode: () => false };
    const store = createChatStore(deps);
    await store.getState().hydrate();
    // The start reads the list and the conversation shown; the rest follows.
    expect(store.getState().sessions.map((s) => s.id)).toEqual(original.map((s) => s.id));
    expect(store.getState().sessions[0].messages).toEqual(original[0].messages);
    await store.getState().messagesLoaded();
    expect(store.getState().sessions).toEqual(original);

    const { data } = JSON.parse((await buildExportDocument(repo, Date.UTC(2026, 11, 17))).json) as { data: { sessions: unknown } };
    expect(data.sessions).toEqual(original);

    const before = count('SELECT count(*) AS n FROM chat_rows');
    store.getState().renameSession(original[150].id, '改过的名字');
    store.getState().setActive(original[150].id);
    store.getState().pushUiBatch('加好了', []);
    store.getState().purgeSession(original[2].id); // not deleted first: nothing happens
    await store.getState().writesSettled();
    expect(count('SELECT count(*) AS n FROM chat_rows')).toBe(before + 1);

    const again = createChatStore(deps);
    await again.getState().hydrate();
    await again.getState().messagesLoaded();
    expect(again.getState().sessions).toEqual(JSON.parse(JSON.stringify(store.getState().sessions)));
    expect(again.getState().sessions[150].messages.at(-1)?.text).toBe('加好了');
  }, 120_000);
});
