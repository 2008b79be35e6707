// Attachment files through the real bridge: raw bytes in and out, the folder on disk, and
// opening a copy with the desktop's default application.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, stopApp } from './lib/app.mjs';
import { installRecordingOpener } from './lib/opener.mjs';
import { waitCollectorStarted } from './lib/stores.mjs';
import { waitFor } from './lib/webdriver.mjs';

const TEN_MB = 10 * 1024 * 1024;
let app;
let attachmentsDir;
let openedLog;

before(async () => {
  app = await launchApp({
    prepare: (home) => {
      openedLog = installRecordingOpener(home.env);
    },
  });
  // The files here have no metadata: the collector's pass at start must be over before any is written.
  await waitCollectorStarted(app);
  attachmentsDir = join(app.home.env.XDG_DATA_HOME, 'app.nolt.desktop', 'attachments');
});

after(() => stopApp(app));

// The same pseudo-random bytes in the page and here, so the file on disk can be checked too.
const FILL = `function fill(n, seed) {
  const out = new Uint8Array(n);
  let x = seed >>> 0;
  for (let i = 0; i < n; i++) { x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0; out[i] = x & 255; }
  return out;
}`;
function fill(n, seed) {
  const out = new Uint8Array(n);
  let x = seed >>> 0;
  for (let i = 0; i < n; i++) {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    out[i] = x & 255;
  }
  return out;
}

function invoke(name, args, headers) {
  return app.inAsync(
    'main',
    `const done = arguments[arguments.length - 1];
     const [name, args, headers] = arguments;
     window.__NOLT_INTERNALS__.invoke(name, args, headers ? { headers } : undefined)
       .then((v) => done({ ok: v }), (e) => done({ err: e }));`,
    [name, args, headers],
  );
}

function writeText(id, text) {
  return app.inAsync(
    'main',
    `const done = arguments[arguments.length - 1];
     window.__NOLT_INTERNALS__.invoke('attachment_write', new TextEncoder().encode(arguments[1]), { headers: { 'x-id': arguments[0] } })
       .then((v) => done({ ok: v }), (e) => done({ err: e }));`,
    [id, text],
  );
}

test('10 MB written and read back through the bridge are byte-identical, on disk too', async () => {
  const result = await app.inAsync(
    'main',
    `const done = arguments[arguments.length - 1];
     ${FILL}
     const I = window.__NOLT_INTERNALS__;
     const data = fill(${TEN_MB}, 12345);
     (async () => {
       const wrote = await I.invoke('attachment_write', data, { headers: { 'x-id': 'aBig_0123456789ab' } });
       const back = await I.invoke('attachment_read', { id: 'aBig_0123456789ab' });
       const bytes = new Uint8Array(back);
       let same = back instanceof ArrayBuffer && bytes.length === data.length;
       for (let i = 0; same && i < data.length; i++) same = bytes[i] === data[i];
       return { wrote, same, length: bytes.length };
     })().then(done, (e) => done({ err: e }));`,
  );
  assert.deepEqual(result, { wrote: null, same: true, length: TEN_MB });
  const onDisk = readFileSync(join(attachmentsDir, 'aBig_0123456789ab'));
  assert.ok(Buffer.from(fill(TEN_MB, 12345)).equals(onDisk), 'the stored file holds exactly the bytes sent');
});

test('one byte over 10 MB is refused and the stored file is kept', async () => {
  const result = await app.inAsync(
    'main',
    `const done = arguments[arguments.length - 1];
     window.__NOLT_INTERNALS__.invoke('attachment_write', new Uint8Array(${TEN_MB + 1}), { headers: { 'x-id': 'aBig_0123456789ab' } })
       .then((v) => done({ ok: v }), (e) => done({ err: e }));`,
  );
  assert.equal(typeof result.err, 'string');
  assert.match(result.err, /^写附件失败: .*10 MB/);
  assert.ok(Buffer.from(fill(TEN_MB, 12345)).equals(readFileSync(join(attachmentsDir, 'aBig_0123456789ab'))));
  assert.ok(!existsSync(join(attachmentsDir, 'aBig_0123456789ab.part')));
});

test('bad ids are refused with the id, and nothing is written', async () => {
  const cases = [
    [() => writeText('a.b', 'x'), '附件 id 不合法: a.b'],
    [() => writeText('', 'x'), '附件 id 不合法: '],
    [() => writeText('x'.repeat(65), 'x'), `附件 id 不合法: ${'x'.repeat(65)}`],
    [() => invoke('attachment_read', { id: '../nolt.db' }), '附件 id 不合法: ../nolt.db'],
    [() => invoke('attachment_delete', { id: 'a/b' }), '附件 id 不合法: a/b'],
    [() => invoke('attachment_open', { id: '.', name: 'x.txt' }), '附件 id 不合法: .'],
  ];
  for (const [call, text] of cases) assert.deepEqual(await call(), { err: text });
  assert.deepEqual(readdirSync(attachmentsDir), ['aBig_0123456789ab']);
  const missing = await invoke('attachment_read', { id: 'neverWritten' });
  assert.match(missing.err, /^读附件失败: /);
});

test('list shows only attachment files in byte order; clear counts them and removes the rest too', async () => {
  for (const id of ['b2', 'B1', 'a3']) assert.deepEqual(await writeText(id, `content ${id}`), { ok: null });
  writeFileSync(join(attachmentsDir, 'c4.part'), 'half written');
  mkdirSync(join(attachmentsDir, 'folder'));
  assert.deepEqual(await invoke('attachment_list', {}), { ok: ['B1', 'a3', 'aBig_0123456789ab', 'b2'] });
  assert.deepEqual(await invoke('attachment_delete', { id: 'aBig_0123456789ab' }), { ok: null });
  assert.deepEqual(await invoke('attachment_delete', { id: 'aBig_0123456789ab' }), { ok: null });
  assert.deepEqual(await invoke('attachment_clear', {}), { ok: 3 });
  assert.deepEqual(readdirSync(attachmentsDir), []);
  assert.deepEqual(await invoke('attachment_list', {}), { ok: [] });
});

test('open hands a copy under the cleaned name to the default application', async () => {
  assert.deepEqual(await writeText('aK1_ff', '第一版的内容'), { ok: null });
  assert.deepEqual(await invoke('attachment_open', { id: 'aK1_ff', name: '../docs/报告:第一版?.txt' }), { ok: null });
  const copy = join(app.home.env.XDG_CACHE_HOME, 'app.nolt.desktop', 'attachments-open', 'aK1_ff__报告第一版.txt');
  assert.equal(readFileSync(copy, 'utf8'), '第一版的内容');
  await waitFor(() => existsSync(openedLog) && readFileSync(openedLog, 'utf8').includes('aK1_ff__'), {
    what: 'the default application started',
  });
  assert.deepEqual(readFileSync(openedLog, 'utf8').trim().split('\n'), [copy]);

  // The copy goes with its attachment.
  assert.deepEqual(await invoke('attachment_delete', { id: 'aK1_ff' }), { ok: null });
  assert.ok(!existsSync(copy));
});
