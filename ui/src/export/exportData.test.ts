// @vitest-environment node
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it, vi } from 'vitest';
import { MemoryBlobStore } from '../attachments/blobStore';
import type { DocumentPart } from '../storage/kvRepo';
import { CHAT_ROWS, documentEdits } from '../storage/rows';
import { cliSqlBridge } from '../storage/sqliteCli.testing';
import { SqliteRepo } from '../storage/sqliteRepo';
import { MemoryRepo } from '../storage/testing';
import { EXPORT_FAILED_TOAST, exportErrorText } from '../settings/dataTexts';
import {
  buildExportDocument,
  exportAllData,
  saveExportDocumentInShell,
  sessionsForCounting,
  trimmedCount,
  UnreadableRecordError,
  type ExportDeps,
} from './exportData';

const TIME = Date.UTC(2026, 2, 1, 17, 30, 0, 250); // 2 March 01:30 in Shanghai, still 1 March in UTC
const TRUSTED = { since: '2026-01-01T00:00:00.000Z', trusted: true };

async function repoWith(entries: Record<string, unknown>): Promise<MemoryRepo> {
  const repo = new MemoryRepo();
  for (const [key, value] of Object.entries(entries)) await repo.set(key, value);
  return repo;
}

describe('trimmedCount', () => {
  it.each<[string, unknown, unknown, number | null]>([
    ['sums the sessions', [{ trimmed: 3 }, { trimmed: 4 }, {}], null, 7],
    ['no sessions, untrusted audit', null, null, null],
    ['no sessions, trusted audit', null, TRUSTED, 0],
    ['a negative count', [{ trimmed: 3 }, { trimmed: -1 }], TRUSTED, null],
    ['a count that is text', [{ trimmed: '3' }], TRUSTED, null],
    ['an element that is not an object', [{ trimmed: 1 }, 5], TRUSTED, null],
    ['sessions that are not a list', { trimmed: 1 }, TRUSTED, null],
    ['zero with an untrusted audit', [{ trimmed: 0 }], null, null],
  ])('%s', (_, sessions, audit, expected) => {
    expect(trimmedCount(sessions, audit)).toBe(expected);
  });
});

describe('buildExportDocument', () => {
  it('lists every key sorted by character code with its document exactly as stored, in that order', async () => {
    const repo = await repoWith({
      sessions: [],
      prefs: { nickname: '小林' },
      'reminders:2026-03-02': { fired: [] },
      events: [],
      attachments: [{ id: 'a1' }],
      Zeta: null,
      trimAudit: TRUSTED,
    });
    const doc = await buildExportDocument(repo, TIME);
    const parsed = JSON.parse(doc.json);
    expect(Object.keys(parsed)).toEqual(['app', 'schema', 'exportedAt', 'keys', 'data', 'diagnostics']);
    expect(parsed.keys).toEqual(['Zeta', 'attachments', 'events', 'prefs', 'reminders:2026-03-02', 'sessions', 'trimAudit']);
    expect(Object.keys(parsed.data)).toEqual(parsed.keys);
    expect(parsed.data.Zeta).toBeNull();
    expect(parsed.data.prefs).toEqual({ nickname: '小林' });
    expect(parsed).toMatchObject({ app: 'nolt', schema: 2, exportedAt: '2026-03-01T17:30:00.250Z', diagnostics: { toolFailurePersistErrors: 0 } });
    expect(doc.json).toBe(JSON.stringify(parsed, null, 2));
    expect(doc.ics).toBeNull();
    expect(doc.trimmed).toBe(0);
  });

  it('an empty repository gives no keys and no calendar', async () => {
    const doc = await buildExportDocument(new MemoryRepo(), TIME);
    expect(JSON.parse(doc.json)).toMatchObject({ keys: [], data: {} });
    expect(doc.ics).toBeNull();
  });

  it('a document that cannot be read fails the export and names its key', async () => {
    const repo = await repoWith({ events: [], todos: [] });
    const get = repo.get.bind(repo);
    repo.get = async (key) => (key === 'todos' ? Promise.reject(new Error('kv 里 todos 的值不是合法 JSON')) : get(key));
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const error = await buildExportDocument(repo, TIME).then(
      () => null,
      (e: unknown) => e,
    );
    expect(error).toBeInstanceOf(UnreadableRecordError);
    expect((error as UnreadableRecordError).key).toBe('todos');
    expect(log.mock.calls[0][0]).toMatch(/^\[export\] todos/);
    log.mockRestore();
    // The user is told which document, and that another try will not help; other failures may pass.
    expect(exportErrorText(error)).toBe('导出没成功 —— 「待办」读不出来,再试也一样;先别清除');
    expect(exportErrorText(new Error('写下载文件失败: No space left on device'))).toBe(EXPORT_FAILED_TOAST);
  });
});

// The store is named as the app names what it holds; a key the app never wrote keeps its key.
it.each([
  ['events', '日程'],
  ['sessions', '对话'],
  ['goals', '目标与习惯'],
  ['sync:alice', '同步记录'],
  ['oldStuff', 'oldStuff'],
])('an unreadable %s is named 「%s」', (key, name) => {
  expect(exportErrorText(new UnreadableRecordError(key, new SyntaxError('bad JSON')))).toContain(`导出没成功 —— 「${name}」读不出来`);
});

describe('exportAllData', () => {
  function deps(repo: MemoryRepo, blobs = new MemoryBlobStore(), failed: string[] = []) {
    const downloads: { name: string; type: string; size: number }[] = [];
    const d: ExportDeps = {
      flush: vi.fn(async () => failed),
      repo: async () => repo,
      blobs: () => blobs,
      download: vi.fn(async (name: string, content: Uint8Array | string, type: string) => {
        downloads.push({ name, type, size: typeof content === 'string' ? new TextEncoder().encode(content).length : content.length });
        return '/home/u/Downloads/' + name;
      }),
      now: () => TIME,
    };
    return { d, downloads };
  }

  it('downloads JSON, calendar and archive named by the UTC day, and reports them in that order', async () => {
    const repo = await repoWith({
      events: [{ id: 'i1', title: '周会', startAt: '2026-03-02T01:00:00.000Z', remindBeforeMin: 10, repeat: 'none', activity: [] }],
      attachments: [{ id: 'a1', name: '合同.pdf' }],
      sessions: [{ trimmed: 2 }],
    });
    const blobs = new MemoryBlobStore();
    await blobs.write('a1', new Uint8Array(300));
    const { d, downloads } = deps(repo, blobs, ['对话']);
    const result = await exportAllData(d);
    expect(downloads.map((x) => [x.name, x.type])).toEqual([
      ['nolt-export-2026-03-01.json', 'application/json'],
      ['nolt-events-2026-03-01.ics', 'text/calendar'],
      ['nolt-attachments-2026-03-01.zip', 'application/zip'],
    ]);
    expect(result).toEqual({
      json: true,
      ics: true,
      keys: 3,
      attachments: 1,
      trimmed: 2,
      failed: ['对话'],
      artifacts: [
        { kind: 'json', label: '数据(JSON)', bytes: downloads[0].size },
        { kind: 'ics', label: '日程(ICS)', bytes: downloads[1].size },
        { kind: 'zip', label: '附件(ZIP)', bytes: downloads[2].size },
      ],
      savedTo: '/home/u/Downloads/nolt-export-2026-03-01.json',
    });
  });

  it('an empty repository exports the JSON alone', async () => {
    const { d, downloads } = deps(new MemoryRepo());
    const result = await exportAllData(d);
    expect(downloads.map((x) => x.name)).toEqual(['nolt-export-2026-03-01.json']);
    expect(result).toMatchObject({ ics: false, attachments: 0, keys: 0, trimmed: null });
  });

  it('reads the archive while the host writes the JSON and calendar, and downloads it after them', async () => {
    const repo = await repoWith({
      events: [{ id: 'i1', title: '周会', startAt: '2026-03-02T01:00:00.000Z', remindBeforeMin: 10, repeat: 'none', activity: [] }],
      attachments: [{ id: 'a1', name: '合同.pdf' }],
    });
    const blobs = new MemoryBlobStore();
    await blobs.write('a1', new Uint8Array(3));
    const steps: string[] = [];
    const writes: (() => void)[] = [];
    const read = blobs.read.bind(blobs);
    blobs.read = async (id) => {
      steps.push('read ' + id);
      return read(id);
    };
    const { d } = deps(repo, blobs);
    d.download = (name) => {
      steps.push('start ' + name);
      return new Promise((resolve) => writes.push(() => resolve(name)));
    };
    const exporting = exportAllData(d);
    await vi.waitFor(() => expect(steps).toContain('read a1'));
    expect(steps).toEqual(['start nolt-export-2026-03-01.json', 'start nolt-events-2026-03-01.ics', 'read a1']);
    writes.forEach((write) => write());
    await vi.waitFor(() => expect(writes).toHaveLength(3));
    writes[2]();
    expect((await exporting).artifacts.map((a) => a.kind)).toEqual(['json', 'ics', 'zip']);
    expect(steps.at(-1)).toBe('start nolt-attachments-2026-03-01.zip');
  });

  it('a failed JSON download is what the export reports, even when the archive fails too; no archive is offered', async () => {
    const repo = await repoWith({ attachments: [{ id: 'a1', name: '合同.pdf' }] });
    const blobs = new MemoryBlobStore();
    blobs.list = async () => Promise.reject(new Error('附件目录读不了'));
    const { d } = deps(repo, blobs);
    const names: string[] = [];
    d.download = async (name) => {
      names.push(name);
      throw new Error('写下载文件失败: No space left on device');
    };
    await expect(exportAllData(d)).rejects.toThrow('No space left on device');
    expect(names).toEqual(['nolt-export-2026-03-01.json']);
  });

  it('a download the host could not write rejects: no result claims the file', async () => {
    const { d } = deps(new MemoryRepo());
    d.download = async () => Promise.reject('写下载文件失败: No space left on device');
    await expect(exportAllData(d)).rejects.toBe('写下载文件失败: No space left on device');
  });
});

describe('the JSON file written by the shell', () => {
  // The host lays each stored document out as JSON.stringify(value, null, 2) at its nesting (its
  // own tests hold it to that); here a stand-in does the same, so what is checked is the outline
  // around the documents that the page sends.
  function withHostWriter(repo: MemoryRepo, handBack: string | null = null) {
    const files: { name: string; text: string }[] = [];
    const kv = Object.assign(Object.create(repo) as MemoryRepo, {
      async saveDocument(name: string, parts: readonly DocumentPart[]) {
        let text = '';
        for (const part of parts) {
          if (typeof part === 'string') text += part;
          else if (part.key === handBack) return { fallback: part.key };
          else text += JSON.stringify(await repo.get(part.key), null, 2).replace(/\n/g, '\n' + '  '.repeat(part.depth));
        }
        files.push({ name, text });
        return { path: '/home/u/Downloads/' + name, bytes: new TextEncoder().encode(text).length };
      },
      async listMembers(key: string, member: string) {
        const value = await repo.get(key);
        if (value === null) return repo.data.has(key) ? { type: 'null', items: null } : null;
        if (!Array.isArray(value)) return { type: 'object', items: null };
        return {
          type: 'array',
          items: value.map((e): [string, string | null, unknown] => {
            if (!e || typeof e !== 'object' || Array.isArray(e)) return ['integer', null, null];
            if (!(member in e)) return ['object', null, null];
            const v = (e as Record<string, unknown>)[member];
            return ['object', typeof v === 'number' ? (Number.isInteger(v) ? 'integer' : 'real') : 'text', v];
          }),
        };
      },
    });
    return { kv, files };
  }

  it('is the file the page makes, byte for byte, with the same calendar and count', async () => {
    const repo = await repoWith({
      sessions: [{ trimmed: 2, messages: [{ text: '你好\n"引号"' }] }, {}],
      events: [{ id: 'i1', title: '周会', startAt: '2026-03-02T01:00:00.000Z', remindBeforeMin: 10, repeat: 'none', activity: [] }],
      '2026': { a: [1, { b: [] }] },
      'a"b': [],
      prefs: {},
      Zeta: null,
      trimAudit: TRUSTED,
    });
    const { kv, files } = withHostWriter(repo);
    const page = await buildExportDocument(repo, TIME);
    const shell = await saveExportDocumentInShell(kv, 'x.json', TIME);
    expect(files).toHaveLength(1);
    expect(files[0].text).toBe(page.json);
    expect(shell).toEqual({ keys: page.keys, ics: page.ics, trimmed: 2, bytes: new TextEncoder().encode(page.json).length, savedTo: '/home/u/Downloads/x.json' });

    const empty = withHostWriter(new MemoryRepo());
    await saveExportDocumentInShell(empty.kv, 'x.json', TIME);
    expect(empty.files[0].text).toBe((await buildExportDocument(new MemoryRepo(), TIME)).json);
  });

  it('a document the host hands back makes the page write the file itself', async () => {
    const repo = await repoWith({ events: [], todos: [{ id: 't1' }] });
    const { kv, files } = withHostWriter(repo, 'todos');
    expect(await saveExportDocumentInShell(kv, 'x.json', TIME)).toBeNull();
    const downloads: string[] = [];
    const result = await exportAllData({
      flush: async () => [],
      repo: async () => kv,
      blobs: () => new MemoryBlobStore(),
      download: async (name, content) => (downloads.push(typeof content === 'string' ? content : ''), '/d/' + name),
      now: () => TIME,
    });
    expect(files).toHaveLength(0);
    expect(downloads).toEqual([(await buildExportDocument(repo, TIME)).json]);
    expect(result.savedTo).toBe('/d/nolt-export-2026-03-01.json');
  });

  // The count of dropped messages from SQLite's view of the stored sessions, as the host's
  // database gives it, against the count over the parsed sessions.
  // Each case starts the sqlite3 program twice; a busy machine needs room for that.
  it('counts dropped messages from the stored list as the page counts them', { timeout: 120_000 }, async () => {
    const dir = mkdtempSync(join(tmpdir(), 'nolt-export-'));
    try {
      const repo = await SqliteRepo.attach(cliSqlBridge(join(dir, 'nolt.db')), 'sqlite:nolt.db');
      const cases: unknown[] = [
        [{ trimmed: 3 }, { trimmed: 4.5 }, {}],
        [{ trimmed: -1 }],
        [{ trimmed: '3' }],
        [{ trimmed: null }],
        [{ trimmed: true }],
        [{ trimmed: 1 }, 5],
        [{ trimmed: 1 }, [1]],
        [{ trimmed: 1 }, 'text'],
        [{ trimmed: 1 }, null],
        { trimmed: 1 },
        'sessions',
        null,
        [],
        [{ trimmed: 0 }],
      ];
      for (const sessions of cases) {
        await repo.set('sessions', sessions);
        const counted = sessionsForCounting(await repo.listMembers('sessions', 'trimmed'));
        for (const audit of [null, TRUSTED]) {
          expect(trimmedCount(counted, audit), JSON.stringify(sessions)).toBe(trimmedCount(sessions, audit));
        }
      }
      await repo.clear();
      expect(await repo.listMembers('sessions', 'trimmed')).toBeNull();
      expect(trimmedCount(sessionsForCounting(null), TRUSTED)).toBe(0);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('the JSON file written by the shell over the database', () => {
  // The database as the app keeps it, the chat history in rows; the host's writer is stood in for
  // by one that lays out the kv documents it reads the way the host does.
  it('puts the documents kept as rows in, and counts their dropped messages', { timeout: 120_000 }, async () => {
    const dir = mkdtempSync(join(tmpdir(), 'nolt-export-rows-'));
    try {
      const cli = cliSqlBridge(join(dir, 'nolt.db'));
      const files: string[] = [];
      const bridge = Object.assign(cli, {
        async saveDocument(_db: string, _name: string, parts: readonly DocumentPart[]) {
          let text = '';
          for (const part of parts) {
            if (typeof part === 'string') text += part;
            else {
              // The host puts a document kept as rows together from them (its own tests hold it to that).
              const { rows } = part as { rows?: unknown };
              const [row] = await cli.select<{ value: string }>('', 'SELECT value FROM kv WHERE key = $1', [part.key]);
              const value = row ? JSON.parse(row.value) : rows ? await repo.get(part.key) : null;
              text += JSON.stringify(value, null, 2).replace(/\n/g, '\n' + '  '.repeat(part.depth));
              if (part.key === 'sessions') expect(rows).toEqual({ table: 'chat_rows', nested: 'messages' });
            }
          }
          files.push(text);
          return { path: '/d/x.json', bytes: text.length };
        },
      });
      const repo = await SqliteRepo.attach(bridge, 'sqlite:nolt.db');
      await repo.set('prefs', { nickname: '小林' });
      await repo.set('trimAudit', TRUSTED);
      const sessions = [
        { id: 's1', title: '周末计划', trimmed: 2, messages: [{ id: 'm1', text: '周六爬山' }] },
        { id: 's2', title: '空的', messages: [] },
      ];
      await repo.rows.write(CHAT_ROWS, documentEdits(CHAT_ROWS, sessions), { replace: true });
      expect(await repo.get('sessions')).toEqual(sessions);
      const shell = await saveExportDocumentInShell(repo, 'x.json', TIME);
      expect(files[0]).toBe((await buildExportDocument(repo, TIME)).json);
      expect(shell).toMatchObject({ keys: ['prefs', 'sessions', 'trimAudit'], trimmed: 2 });
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
