// @vitest-environment node
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { crc32 as zlibCrc32 } from 'node:zlib';
import { afterAll, describe, expect, it } from 'vitest';
import { MemoryBlobStore } from '../attachments/blobStore';
import { MemoryRepo } from '../storage/testing';
import { archiveEntryName, buildAttachmentsArchive, saveAttachmentsArchiveInShell, type ShellArchiveWriter } from './attachmentsArchive';
import { buildZip, crc32, dosDateTime } from './zip';

const text = (s: string) => new TextEncoder().encode(s);
const ARCHIVE_TIME = new Date(2026, 2, 5, 14, 37, 59);

describe('crc32', () => {
  it.each([
    ['', 0],
    ['123456789', 0xcbf43926],
    ['a', 0xe8b7be43],
    ['The quick brown fox jumps over the lazy dog', 0x414fa339],
  ])('of %j is %d', (input, expected) => {
    expect(crc32(text(input))).toBe(expected);
  });

  it('agrees with zlib over every alignment and tail length of the word-wise loop', () => {
    const bytes = new Uint8Array(4096 + 64);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7919 + (i >>> 8)) & 0xff;
    for (let start = 0; start < 8; start++) {
      for (const length of [0, 1, 3, 15, 16, 17, 31, 33, 1000, 4095]) {
        const slice = bytes.subarray(start, start + length);
        expect(crc32(slice), `offset ${start}, ${length} bytes`).toBe(zlibCrc32(slice));
      }
    }
  });
});

describe('dosDateTime', () => {
  it.each([
    ['14:37:59 on 5 March 2026', new Date(2026, 2, 5, 14, 37, 59), 0x74bd, 0x5c65],
    ['midnight on 1 January 1980', new Date(1980, 0, 1, 0, 0, 0), 0, 33],
    ['a year before 1980 counts as 1980', new Date(1975, 5, 15, 8, 0, 1), 8 * 2048, 6 * 32 + 15],
    ['last second of a day', new Date(2024, 11, 31, 23, 59, 59), 23 * 2048 + 59 * 32 + 29, 44 * 512 + 12 * 32 + 31],
  ])('%s', (_, time, dosTime, dosDate) => {
    expect(dosDateTime(time)).toEqual({ time: dosTime, date: dosDate });
  });

  it('reads milliseconds and ISO texts in the local zone; unreadable times give 0 and 0', () => {
    expect(dosDateTime('2026-03-05T06:37:59.000Z')).toEqual({ time: 0x74bd, date: 0x5c65 });
    expect(dosDateTime(ARCHIVE_TIME.getTime())).toEqual({ time: 0x74bd, date: 0x5c65 });
    for (const bad of ['not a time', '', null, undefined, Number.NaN]) expect(dosDateTime(bad)).toEqual({ time: 0, date: 0 });
  });
});

describe('buildZip', () => {
  it('one empty entry named "a" is exactly 100 bytes', () => {
    const zip = buildZip([{ name: 'a', data: new Uint8Array(0) }], ARCHIVE_TIME);
    const v = new DataView(zip.buffer);
    expect(zip.length).toBe(100);
    expect(v.getUint32(14, true)).toBe(0);
    expect(v.getUint32(100 - 22 + 12, true)).toBe(47);
    expect(v.getUint32(100 - 22 + 16, true)).toBe(31);
  });

  it('writes every field of the local record, central header and end record', () => {
    const name = '报告.txt';
    const nameBytes = text(name);
    const data = text('你好,Nolt');
    const zip = buildZip([{ name, data, mtime: ARCHIVE_TIME }], new Date(2000, 0, 1));
    const v = new DataView(zip.buffer);
    const n = nameBytes.length;
    expect(n).toBe(10);

    const local = [0x04034b50, 20, 0x0800, 0, 0x74bd, 0x5c65, crc32(data), data.length, data.length, n, 0];
    const localSizes = [4, 2, 2, 2, 2, 2, 4, 4, 4, 2, 2];
    let at = 0;
    local.forEach((value, i) => {
      expect(localSizes[i] === 4 ? v.getUint32(at, true) : v.getUint16(at, true)).toBe(value);
      at += localSizes[i];
    });
    expect(zip.slice(30, 30 + n)).toEqual(nameBytes);
    expect(zip.slice(30 + n, 30 + n + data.length)).toEqual(data);

    const central = 30 + n + data.length;
    const centralFields = [
      0x02014b50, 20, 20, 0x0800, 0, 0x74bd, 0x5c65, crc32(data), data.length, data.length, n, 0, 0, 0, 0, 0, 0,
    ];
    const centralSizes = [4, 2, 2, 2, 2, 2, 2, 4, 4, 4, 2, 2, 2, 2, 2, 4, 4];
    at = central;
    centralFields.forEach((value, i) => {
      expect(centralSizes[i] === 4 ? v.getUint32(at, true) : v.getUint16(at, true)).toBe(value);
      at += centralSizes[i];
    });
    expect(zip.slice(central + 46, central + 46 + n)).toEqual(nameBytes);

    const end = central + 46 + n;
    expect([
      v.getUint32(end, true),
      v.getUint16(end + 4, true),
      v.getUint16(end + 6, true),
      v.getUint16(end + 8, true),
      v.getUint16(end + 10, true),
      v.getUint32(end + 12, true),
      v.getUint32(end + 16, true),
      v.getUint16(end + 20, true),
    ]).toEqual([0x06054b50, 0, 0, 1, 1, 46 + n, central, 0]);
    expect(zip.length).toBe(end + 22);
  });

  it('entries without a time take the archive time; offsets follow each earlier record', () => {
    const zip = buildZip(
      [
        { name: 'x', data: text('12345') },
        { name: 'y', data: text('6'), mtime: null },
      ],
      ARCHIVE_TIME,
    );
    const v = new DataView(zip.buffer);
    const central = 30 + 1 + 5 + 30 + 1 + 1;
    expect(v.getUint16(10, true)).toBe(0x74bd);
    expect(v.getUint16(36 + 10, true)).toBe(0);
    expect(v.getUint32(central + 42, true)).toBe(0);
    expect(v.getUint32(central + 47 + 42, true)).toBe(36);
  });
});

describe('archive entry names', () => {
  it.each([
    ['a1', '报告/2024\\\\final.pdf', 'a1__报告_2024_final.pdf'],
    ['a1', '', 'a1__a1'],
    ['a1', undefined, 'a1__a1'],
    ['a2', '//lead\\/mixed/', 'a2___lead_mixed_'],
  ])('%s with %j', (id, name, expected) => {
    expect(archiveEntryName(id, name)).toBe(expected);
  });
});

describe('buildAttachmentsArchive', () => {
  async function fixture(meta: unknown, blobs: Record<string, string>) {
    const kv = new MemoryRepo();
    if (meta !== undefined) await kv.set('attachments', meta);
    const store = new MemoryBlobStore();
    for (const [id, content] of Object.entries(blobs)) await store.write(id, text(content));
    return { kv, store };
  }

  // The checks below start unzip, zipinfo and python; a busy machine needs room for that.
  it('archives stored bytes, strays under their id twice, and lists metadata without bytes as missing', { timeout: 120_000 }, async () => {
    const meta = [
      { id: 'a1', name: '丢了.txt', addedAt: ARCHIVE_TIME.getTime() },
      { id: 'a2', name: '周报/草稿.md', addedAt: '2026-03-05T06:37:59.000Z' },
    ];
    const { kv, store } = await fixture(meta, { a2: '# 周报', a3: 'stray' });
    const archive = await buildAttachmentsArchive(kv, store, ARCHIVE_TIME);
    expect(archive).not.toBeNull();
    expect(archive!.count).toBe(2);
    expect(archive!.missing).toEqual(['a1']);
    const listing = unzipNames(archive!.bytes);
    expect(listing).toEqual(['index.json', 'a2__周报_草稿.md', 'a3__a3']);
    const index = JSON.parse(extract(archive!.bytes, 'index.json'));
    expect(index).toEqual({ app: 'nolt', kind: 'attachments', exportedAt: ARCHIVE_TIME.toISOString(), items: meta, missing: ['a1'] });
  });

  it('an id whose bytes read as none is reported missing, not dropped silently', async () => {
    const { kv, store } = await fixture([{ id: 'a1', name: 'x' }], { a1: 'gone' });
    store.read = async () => null;
    const archive = await buildAttachmentsArchive(kv, store, ARCHIVE_TIME);
    expect(archive!.count).toBe(0);
    expect(archive!.missing).toEqual(['a1']);
  });

  it('reads a few files at once and keeps them in id order, whichever read ends first', async () => {
    const ids = ['a1', 'a2', 'a3', 'a4', 'a5', 'a6', 'a7'];
    const { kv, store } = await fixture([], Object.fromEntries(ids.map((id) => [id, id])));
    const read = store.read.bind(store);
    let inFlight = 0;
    let most = 0;
    store.read = async (id) => {
      most = Math.max(most, ++inFlight);
      // Later ids answer sooner.
      await new Promise((resolve) => setTimeout(resolve, 2 * (ids.length - ids.indexOf(id))));
      inFlight--;
      return id === 'a3' ? null : read(id);
    };
    const archive = await buildAttachmentsArchive(kv, store, ARCHIVE_TIME);
    expect(most).toBe(4);
    expect(archive!.count).toBe(6);
    expect(unzipNames(archive!.bytes)).toEqual(['index.json', ...ids.filter((id) => id !== 'a3').map((id) => `${id}__${id}`)]);
  });

  // Each local record's name and MS-DOS time and date, walking the archive from its start.
  function records(zip: Uint8Array): { name: string; time: number; date: number }[] {
    const v = new DataView(zip.buffer, zip.byteOffset);
    const out = [];
    for (let at = 0; v.getUint32(at, true) === 0x04034b50; ) {
      const n = v.getUint16(at + 26, true);
      out.push({ name: new TextDecoder().decode(zip.subarray(at + 30, at + 30 + n)), time: v.getUint16(at + 10, true), date: v.getUint16(at + 12, true) });
      at += 30 + n + v.getUint32(at + 18, true);
    }
    return out;
  }

  it('the shell is asked for the archive the page would make: same index, names and times', async () => {
    const meta = [
      { id: 'a1', name: '丢了.txt', addedAt: ARCHIVE_TIME.getTime() },
      { id: 'a2', name: '周报/草稿.md', addedAt: '2025-12-31T23:59:59' },
      { id: 'a4', name: '没有时间.png' },
    ];
    const { kv, store } = await fixture(meta, { a2: '# 周报', a3: 'stray', a4: 'png' });
    const inPage = await buildAttachmentsArchive(kv, store, ARCHIVE_TIME);
    const asked: Parameters<ShellArchiveWriter>[0][] = [];
    const saved = await saveAttachmentsArchiveInShell(
      kv,
      store,
      async (request) => {
        asked.push(request);
        return { path: '/home/u/Downloads/x.zip', bytes: 1234 };
      },
      ARCHIVE_TIME,
    );
    expect(saved).toEqual({ count: 3, bytes: 1234, missing: ['a1'], path: '/home/u/Downloads/x.zip' });
    expect(asked).toHaveLength(1);
    const [index, ...files] = records(inPage!.bytes);
    expect(asked[0].index).toBe(extract(inPage!.bytes, 'index.json'));
    expect({ time: asked[0].indexTime, date: asked[0].indexDate }).toEqual({ time: index.time, date: index.date });
    expect(asked[0].files).toEqual(files.map((f, i) => ({ id: ['a2', 'a3', 'a4'][i], ...f })));
    expect(asked[0].files.find((f) => f.id === 'a4')).toMatchObject({ time: 0, date: 0 });
  });

  it('a file the shell cannot open is laid out again as missing; an answer naming nothing new fails', async () => {
    const { kv, store } = await fixture([{ id: 'a1', name: 'x' }, { id: 'a2', name: 'y' }], { a1: '1', a2: '2', a3: 'stray' });
    const asked: Parameters<ShellArchiveWriter>[0][] = [];
    const replies = [{ unreadable: ['a2', 'a3'] }, { path: '/d/x.zip', bytes: 9 }];
    const saved = await saveAttachmentsArchiveInShell(kv, store, async (request) => (asked.push(request), replies.shift()!), ARCHIVE_TIME);
    expect(asked.map((r) => r.files.map((f) => f.id))).toEqual([['a1', 'a2', 'a3'], ['a1']]);
    expect(JSON.parse(asked[1].index).missing).toEqual(['a2']);
    expect(saved).toMatchObject({ count: 1, missing: ['a2'] });

    const stuck = saveAttachmentsArchiveInShell(kv, store, async () => ({ unreadable: ['zz'] }), ARCHIVE_TIME);
    await expect(stuck).rejects.toThrow('附件压缩包没写成');
  });

  it('nothing stored and no metadata give no archive; metadata that is not a list counts as none', async () => {
    expect(await buildAttachmentsArchive((await fixture(undefined, {})).kv, new MemoryBlobStore())).toBeNull();
    expect(await buildAttachmentsArchive((await fixture({ not: 'a list' }, {})).kv, new MemoryBlobStore())).toBeNull();
  });
});

// The archives must open in the system's own tools: unzip tests and lists them, zipinfo reads
// every header, and extracted files equal the bytes put in.
const work = mkdtempSync(join(tmpdir(), 'nolt-zip-'));
afterAll(() => rmSync(work, { recursive: true, force: true }));
let serial = 0;

function saveZip(bytes: Uint8Array): string {
  const path = join(work, `t${serial++}.zip`);
  writeFileSync(path, bytes);
  return path;
}

// Names are read by python's zipfile, which honours the UTF-8 flag; Info-ZIP's unzip converts
// the names of entries made on "MS-DOS" (which the format here fixes) from an OEM code page.
function unzipNames(bytes: Uint8Array): string[] {
  const path = saveZip(bytes);
  execFileSync('unzip', ['-tq', path]);
  const script = 'import sys, zipfile, json; print(json.dumps([i.filename for i in zipfile.ZipFile(sys.argv[1]).infolist()]))';
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, path], { encoding: 'utf8' })) as string[];
}

function extract(bytes: Uint8Array, name: string): string {
  return execFileSync('unzip', ['-p', saveZip(bytes), name], { encoding: 'utf8' });
}

describe('archives in unzip and zipinfo', () => {
  it('pass unzip -tq, read in zipinfo -v as stored UTF-8 entries, and extract byte-identical', { timeout: 120_000 }, () => {
    const binary = new Uint8Array(70_000).map((_, i) => (i * 7919) % 256);
    const entries = [
      { name: 'index.json', data: text('{}') },
      { name: 'a1__scan 2026.pdf', data: binary, mtime: ARCHIVE_TIME },
      { name: 'a2__empty', data: new Uint8Array(0) },
    ];
    const path = saveZip(buildZip(entries, ARCHIVE_TIME));
    execFileSync('unzip', ['-tq', path]);
    const info = execFileSync('zipinfo', ['-v', path], { encoding: 'utf8' });
    expect(info).toContain('a1__scan 2026.pdf');
    expect(info.match(/length of extra field:\s+0 bytes/g)).toHaveLength(3);
    expect(info.match(/compression method:\s+none \(stored\)/g)).toHaveLength(3);
    expect(info).toContain('2026 Mar 5 14:37:58');
    expect(info).toMatch(/file system or operating system of origin:\s+MS-DOS/);
    const out = join(work, 'out');
    execFileSync('unzip', ['-q', '-o', path, '-d', out]);
    expect(new Uint8Array(readFileSync(join(out, 'a1__scan 2026.pdf')))).toEqual(binary);
    expect(readFileSync(join(out, 'a2__empty')).length).toBe(0);
  });
});

// The host writes the same archive from its attachments folder (plugin:download|save_attachments):
// both writers are held to one archive, kept with the host's tests. The layout below is what the
// page sends the host; the files are what the attachments folder holds.
const SHARED = join(__dirname, '../../../host/tests/data');
const SHARED_FILES: { id: string; name: string; content: Uint8Array; mtime: Date | null }[] = [
  { id: 'a1', name: 'a1__报告 第一版.txt', content: text('第一版的内容'), mtime: new Date(2025, 11, 31, 23, 59, 59) },
  { id: 'b_2', name: 'b_2__b_2', content: new Uint8Array(0), mtime: null },
  { id: 'c-3', name: 'c-3__scan_2026.pdf', content: new Uint8Array(5000).map((_, i) => (i * 7919) % 256), mtime: new Date(1980, 0, 1, 0, 0, 0) },
];
const SHARED_INDEX = '{\n  "app": "nolt",\n  "kind": "attachments"\n}';

describe('the archive the host writes', () => {
  it('is the one this writer makes from the same layout, byte for byte', () => {
    const zip = buildZip(
      [{ name: 'index.json', data: text(SHARED_INDEX) }, ...SHARED_FILES.map((f) => ({ name: f.name, data: f.content, mtime: f.mtime }))],
      ARCHIVE_TIME,
    );
    const stamp = dosDateTime(ARCHIVE_TIME);
    const layout = {
      index: SHARED_INDEX,
      indexTime: stamp.time,
      indexDate: stamp.date,
      files: SHARED_FILES.map((f) => ({ id: f.id, name: f.name, ...dosDateTime(f.mtime) })),
    };
    expect(JSON.parse(readFileSync(join(SHARED, 'attachments-archive.json'), 'utf8'))).toEqual({
      layout,
      contents: Object.fromEntries(SHARED_FILES.map((f) => [f.id, Buffer.from(f.content).toString('base64')])),
    });
    expect(new Uint8Array(readFileSync(join(SHARED, 'attachments-archive.zip')))).toEqual(zip);
  });
});
