import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { KvRepo } from './kvRepo';
import { LocalStorageRepo } from './localStorageRepo';
import { openRepo, setRepoForTests } from './openRepo';
import { unguarded } from './wipeGuard';
import { TABLES } from './schema';
import { cliSqlBridge } from './sqliteCli.testing';
import { SqliteRepo } from './sqliteRepo';

let dir: string;
let bridge: ReturnType<typeof cliSqlBridge>;

beforeEach(() => {
  dir = mkdtempSync(join(tmpdir(), 'nolt-repo-'));
  bridge = cliSqlBridge(join(dir, 'nolt.db'));
  localStorage.clear();
});
afterEach(() => {
  rmSync(dir, { recursive: true, force: true });
  vi.restoreAllMocks();
});

// The contract every repository keeps, run against both implementations.
describe.each([
  ['SqliteRepo', () => SqliteRepo.open(bridge)],
  ['LocalStorageRepo', async () => new LocalStorageRepo()],
] as Array<[string, () => Promise<KvRepo>]>)('%s', (_name, open) => {
  it('reads null for a key never written, and null stored under a key reads null while the key is listed', async () => {
    const repo = await open();
    expect(await repo.get('events')).toBeNull();
    await repo.set('sync:alice', null);
    expect(await repo.get('sync:alice')).toBeNull();
    expect(await repo.keys()).toContain('sync:alice');
  });

  it('round-trips JSON documents and keeps only the last value of a key', async () => {
    const repo = await open();
    const doc = { title: '交周报 "Q1"\n第二行', tags: ['工作'], n: 1.5, ok: true, none: null };
    await repo.set('todos', [doc]);
    await repo.set('todos', [doc, doc]);
    expect(await repo.get('todos')).toEqual([doc, doc]);
    expect((await repo.keys()).filter((k) => k === 'todos')).toEqual(['todos']);
  });

  it('refuses undefined, which cannot be stored', async () => {
    const repo = await open();
    await expect(repo.set('x', undefined)).rejects.toThrow(TypeError);
  });

  it('writes several documents together', async () => {
    const repo = await open();
    await repo.setMany([
      ['todos', []],
      ['trash', [{ id: 'i1' }]],
    ]);
    expect(await repo.get('todos')).toEqual([]);
    expect(await repo.get('trash')).toEqual([{ id: 'i1' }]);
  });
});

describe('SqliteRepo over real SQLite', () => {
  it('creates the nine tables with their columns and the wipe mark, and runs the database in WAL mode', async () => {
    await SqliteRepo.open(bridge);
    expect(TABLES).toEqual(['kv', 'conversations', 'messages', 'events', 'todos', 'reminders', 'memory_facts', 'settings', 'chat_rows']);
    const tables = JSON.parse(bridge.run(".mode json\nSELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid;\n"));
    expect(tables.map((t: { name: string }) => t.name)).toEqual([...TABLES, 'wipe_mark']);
    const kvColumns = JSON.parse(bridge.run('.mode json\nPRAGMA table_info(kv);\n'));
    expect(kvColumns.map((c: { name: string; type: string; notnull: number; pk: number }) => [c.name, c.type, c.notnull, c.pk])).toEqual([
      ['key', 'TEXT', 0, 1],
      ['value', 'TEXT', 1, 0],
    ]);
    const conv = JSON.parse(bridge.run('.mode json\nPRAGMA table_info(conversations);\n'));
    expect(conv.find((c: { name: string }) => c.name === 'archived').dflt_value).toBe('0');
    expect(bridge.run('PRAGMA journal_mode;\n').trim()).toBe('wal');
  });

  it('attaching to a database that has every table changes nothing', async () => {
    const repo = await SqliteRepo.open(bridge);
    await repo.set('prefs', { nickname: '小林' });
    const again = await SqliteRepo.attach(bridge, 'sqlite:nolt.db');
    expect(await again.get('prefs')).toEqual({ nickname: '小林' });
  });

  it('lists keys in bytewise order', async () => {
    const repo = await SqliteRepo.open(bridge);
    for (const key of ['sync:clock', 'prefs', 'events', 'Zeta', 'reminders:2026-03-02', '日程']) await repo.set(key, 1);
    expect(await repo.keys()).toEqual(['Zeta', 'events', 'prefs', 'reminders:2026-03-02', 'sync:clock', '日程']);
  });

  it('binds keys and values as parameters, so quotes and SQL in them are plain data', async () => {
    const repo = await SqliteRepo.open(bridge);
    const key = "x'); DROP TABLE kv; --";
    await repo.set(key, "'; DELETE FROM kv; --");
    expect(await repo.get(key)).toBe("'; DELETE FROM kv; --");
    expect(await repo.keys()).toEqual([key]);
  });

  it('rejects the read of a row that is not valid JSON, naming the key', async () => {
    const repo = await SqliteRepo.open(bridge);
    bridge.run("INSERT INTO kv (key, value) VALUES ('todos', '[{\"id\":');\n");
    await expect(repo.get('todos')).rejects.toThrow('kv 里 todos 的值不是合法 JSON');
    await expect(repo.get('todos')).rejects.toHaveProperty('cause');
  });

  it('clear empties kv, the chat rows and the seven typed tables', async () => {
    const repo = await SqliteRepo.open(bridge);
    await repo.set('events', []);
    bridge.run(
      "INSERT INTO todos (id, title) VALUES ('t', 'x');\nINSERT INTO settings (key, value) VALUES ('k', 'v');\nINSERT INTO memory_facts (id) VALUES ('m');\nINSERT INTO chat_rows (list, seq, body) VALUES ('sessions', 0, '{}');\n",
    );
    await repo.clear();
    const counts = TABLES.map((t) => bridge.run(`SELECT count(*) FROM ${t};\n`).trim());
    expect(counts.every((c) => c === '0')).toBe(true);
  });

  it('keeps the wipe mark through clear, and through a new opening, until it is removed', async () => {
    const repo = await SqliteRepo.open(bridge);
    expect(await repo.wipeMarked()).toBe(false);
    await repo.markWipe();
    await repo.markWipe();
    await repo.clear();
    const again = await SqliteRepo.attach(bridge, 'sqlite:nolt.db');
    expect(await again.wipeMarked()).toBe(true);
    await again.unmarkWipe();
    expect(await repo.wipeMarked()).toBe(false);
  });

  it('writes several documents in one transaction: a failing one leaves every key as it was', async () => {
    const repo = await SqliteRepo.open(bridge);
    await repo.set('todos', [{ id: 'i1' }]);
    await repo.set('trash', []);
    // A trigger stands in for a failure between the two writes (a full disk, a crash).
    bridge.run("CREATE TRIGGER fail_trash BEFORE UPDATE ON kv WHEN NEW.key = 'trash' BEGIN SELECT RAISE(ABORT, 'disk full'); END;\n");
    await expect(
      repo.setMany([
        ['todos', []],
        ['trash', [{ id: 'i1' }]],
      ]),
    ).rejects.toMatch('disk full');
    expect(await repo.get('todos')).toEqual([{ id: 'i1' }]);
    expect(await repo.get('trash')).toEqual([]);
  });
});

describe('LocalStorageRepo', () => {
  it('keeps documents under "nolt:" and clears only those', async () => {
    const repo = new LocalStorageRepo();
    await repo.set('prefs', { a: 1 });
    localStorage.setItem('nolt_token', 'keep');
    localStorage.setItem('other', 'keep');
    expect(localStorage.getItem('nolt:prefs')).toBe('{"a":1}');
    expect(await repo.keys()).toEqual(['prefs']);
    await repo.clear();
    expect(await repo.keys()).toEqual([]);
    expect(localStorage.getItem('nolt_token')).toBe('keep');
    expect(localStorage.getItem('other')).toBe('keep');
  });

  it.each([
    ['empty text', ''],
    ['text that is not JSON', '{oops'],
  ])('reads %s as null', async (_name, text) => {
    localStorage.setItem('nolt:events', text);
    expect(await new LocalStorageRepo().get('events')).toBeNull();
  });

  it('tells a refused read from an absent document, and reports a refused write', async () => {
    const denied = new DOMException('denied', 'SecurityError');
    const repo = new LocalStorageRepo(() => {
      throw denied;
    });
    const readError = await repo.get('events').catch((e: Error) => e);
    expect(readError).toBeInstanceOf(Error);
    expect((readError as Error).message).toBe('localStorage 读不到(nolt:events)—— 不是没有数据,是这次访问被拒');
    expect((readError as Error).cause).toBe(denied);

    const full = new LocalStorageRepo();
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    await expect(full.set('events', [])).rejects.toThrow('localStorage 写不进(nolt:events)');
  });

  it('rolls back every key a refused setMany touched: replaced ones get their text back, new ones go', async () => {
    const repo = new LocalStorageRepo();
    await repo.set('events', ['e1']);
    await repo.set('slots', ['s1']);
    const realSet = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, name: string, value: string) {
      if (name === 'nolt:slots' && value === '[]') throw new DOMException('full', 'QuotaExceededError');
      realSet.call(this, name, value);
    });
    await expect(
      repo.setMany([
        ['events', []],
        ['todos', ['t1']],
        ['trash', ['t0']],
        ['slots', []],
      ]),
    ).rejects.toThrow('localStorage 写不进(nolt:slots)');
    vi.restoreAllMocks();
    expect([localStorage.getItem('nolt:events'), localStorage.getItem('nolt:todos'), localStorage.getItem('nolt:trash')]).toEqual([
      '["e1"]',
      null,
      null,
    ]);
    expect(await repo.get('slots')).toEqual(['s1']);
  });

  it('writes several documents all-or-nothing: a refused one puts back the earlier ones', async () => {
    const repo = new LocalStorageRepo();
    await repo.set('todos', ['t1']);
    const realSet = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, name: string, value: string) {
      if (name === 'nolt:trash') throw new DOMException('full', 'QuotaExceededError');
      realSet.call(this, name, value);
    });
    await expect(
      repo.setMany([
        ['todos', []],
        ['trash', ['t1']],
      ]),
    ).rejects.toThrow('localStorage 写不进(nolt:trash)');
    vi.restoreAllMocks();
    expect(await repo.get('todos')).toEqual(['t1']);
    expect(localStorage.getItem('nolt:trash')).toBeNull();
  });
});

describe('openRepo', () => {
  it('in a plain browser gives one shared local-storage repository', async () => {
    setRepoForTests(null);
    const first = await openRepo();
    const second = await openRepo();
    expect(unguarded(first)).toBeInstanceOf(LocalStorageRepo);
    expect(second).toBe(first);
    setRepoForTests(null);
  });
});
