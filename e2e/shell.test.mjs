// The real app under a virtual display: it starts, its pages render, the bridge answers, and
// the windows live on the desktop as the user expects.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { launchApp, requestClose, stopApp } from './lib/app.mjs';
import { waitCollectorStarted } from './lib/stores.mjs';
import { waitFor } from './lib/webdriver.mjs';

let app;

// The system opener of this test: a desktop application that handles web and mail addresses by
// writing them to a file.
function installOpenerProbe(home) {
  const opened = join(home.root, 'opened.txt');
  const script = join(home.root, 'opener-probe.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  const apps = join(home.env.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  writeFileSync(
    join(apps, 'nolt-opener-probe.desktop'),
    `[Desktop Entry]\nType=Application\nName=Opener probe\nExec=${script} %u\nNoDisplay=true\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n',
  );
  writeFileSync(
    join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\n' +
      ['http', 'https', 'mailto', 'tel'].map((s) => `x-scheme-handler/${s}=nolt-opener-probe.desktop\n`).join(''),
  );
  return () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);
}

let openedAddresses;

before(async () => {
  app = await launchApp({ prepare: (home) => (openedAddresses = installOpenerProbe(home)) });
});

after(() => stopApp(app));

const rendered = `const root = document.getElementById('root');
  return document.readyState === 'complete' && !!root && root.childElementCount > 0;`;

test('both pages render with the internals object of their own window', async () => {
  for (const label of ['main', 'mini']) {
    await waitFor(() => app.in(label, rendered), { what: `${label} page rendered` });
    const internals = await app.in(
      label,
      `const I = window.__NOLT_INTERNALS__;
       return { shell: I.shell, label: I.label, os: I.os, version: I.version, frozen: Object.isFrozen(I),
                keys: Object.keys(I).sort(), hidden: Object.keys(window).filter(k => k.startsWith('__nolt_hook')) };`,
    );
    assert.deepEqual(internals, {
      shell: true,
      label,
      os: 'linux',
      version: '0.2.0',
      frozen: true,
      keys: ['emit', 'emitTo', 'invoke', 'label', 'listen', 'os', 'shell', 'version'],
      hidden: [],
    });
  }
  assert.equal(await app.in('main', 'return document.title'), 'Nolt');
});

// What the X server knows of a top-level window of ours, found by its title.
function x11Window(title) {
  const info = execFileSync('xwininfo', ['-name', title], { encoding: 'utf8' });
  const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  const id = /Window id: (0x[0-9a-f]+)/.exec(info)[1];
  const props = execFileSync('xprop', ['-id', id, '_MOTIF_WM_HINTS', 'WM_NORMAL_HINTS'], { encoding: 'utf8' });
  return {
    x: num('Absolute upper-left X'),
    y: num('Absolute upper-left Y'),
    width: num('Width'),
    height: num('Height'),
    mapped: /Map State: IsViewable/.test(info),
    decorated: !/_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0/.test(props),
    minimum: /minimum size: (\d+) by (\d+)/.exec(props)?.slice(1).map(Number) ?? null,
  };
}

test('the main window is on screen, centred; the mini window exists off screen without a frame', () => {
  const main = x11Window('Nolt');
  const mini = x11Window('Nolt 迷你条');
  const root = execFileSync('xwininfo', ['-root'], { encoding: 'utf8' });
  const screenW = Number(/Width: (\d+)/.exec(root)[1]);
  const screenH = Number(/Height: (\d+)/.exec(root)[1]);
  const centred = { x: Math.round((screenW - 1500) / 2), y: Math.round((screenH - 760) / 2) };
  assert.deepEqual(main, { ...centred, width: 1500, height: 760, mapped: true, decorated: true, minimum: [1000, 640] });
  assert.deepEqual(
    { width: mini.width, height: mini.height, mapped: mini.mapped, decorated: mini.decorated },
    { width: 656, height: 400, mapped: false, decorated: false },
  );
});

test('bridge calls round-trip and failures reject with the plain text', async () => {
  const results = await app.inAsync(
    'mini',
    `const done = arguments[arguments.length - 1];
     const I = window.__NOLT_INTERNALS__;
     const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e, isString: typeof e === 'string' }));
     Promise.all([
       settle(I.invoke('no_such_command', {})),
       settle(I.invoke('plugin:process|exit', { code: 0 })),
       settle(I.invoke('plugin:nolt-notify|sync_reminders', { items: [] })),
       settle(I.invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' })),
       settle(I.invoke('plugin:event|emit', { event: 'bad name!' })),
     ]).then(done);`,
  );
  assert.deepEqual(results, [
    { err: 'Command no_such_command not found', isString: true },
    { err: 'plugin:process|exit not allowed in window mini', isString: true },
    { err: 'plugin:nolt-notify|sync_reminders not allowed in window mini', isString: true },
    { err: 'plugin:opener|open_url: this address is outside the allowed scope', isString: true },
    { err: 'invalid event name', isString: true },
  ]);
});

test('raw bytes travel both ways untouched, with the request header', async () => {
  // A file without metadata is a stray to the attachment collector: its pass at start goes first.
  await waitCollectorStarted(app);
  const result = await app.inAsync(
    'main',
    `const done = arguments[arguments.length - 1];
     const I = window.__NOLT_INTERNALS__;
     const bytes = new Uint8Array(300000);
     for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7919) & 0xff;
     (async () => {
       const written = await I.invoke('attachment_write', bytes, { headers: { 'x-id': 'e2e_bytes-1' } });
       const back = await I.invoke('attachment_read', { id: 'e2e_bytes-1' });
       const got = new Uint8Array(back);
       let same = got.length === bytes.length;
       for (let i = 0; same && i < got.length; i++) same = got[i] === bytes[i];
       const jsonRefused = await I.invoke('attachment_write', { id: 'x' }, { headers: { 'x-id': 'e2e_bytes-1' } })
         .then(() => 'accepted', (e) => e);
       return { written, isBuffer: back instanceof ArrayBuffer, length: got.length, same, jsonRefused };
     })().then(done, (e) => done({ failed: String(e) }));`,
  );
  assert.deepEqual(result, {
    written: null,
    isBuffer: true,
    length: 300000,
    same: true,
    jsonRefused: '附件要按原始字节传,不许走 JSON',
  });
});

test('events reach every listening window with the sender label', async () => {
  const listen = `const done = arguments[arguments.length - 1];
    window.__got = [];
    window.__NOLT_INTERNALS__.listen('e2e:ping', (e) => window.__got.push(e))
      .then((un) => { window.__unlisten = un; done(true); }, done);`;
  assert.equal(await app.inAsync('main', listen), true);
  assert.equal(await app.inAsync('mini', listen), true);

  const payload = { text: '加好了 —— 明天 9:00 "写周报"', n: 3, nested: [null, true] };
  await app.inAsync(
    'mini',
    `const done = arguments[arguments.length - 1];
     window.__NOLT_INTERNALS__.emit('e2e:ping', arguments[0]).then(() => done(true), done);`,
    [payload],
  );
  const expected = [{ event: 'e2e:ping', payload, source: 'mini' }];
  for (const label of ['main', 'mini']) {
    const got = await waitFor(() => app.in(label, 'return window.__got.length ? window.__got : null'), {
      what: `event in ${label}`,
    });
    assert.deepEqual(got, expected, label);
  }

  // emit_to reaches only its target; after unlisten nothing more arrives.
  await app.inAsync(
    'main',
    `const done = arguments[arguments.length - 1];
     window.__NOLT_INTERNALS__.emitTo('mini', 'e2e:ping', 'only mini').then(() => done(true), done);`,
  );
  await waitFor(() => app.in('mini', 'return window.__got.length === 2'), { what: 'targeted event' });
  assert.deepEqual(await app.in('mini', 'return window.__got[1]'), {
    event: 'e2e:ping',
    payload: 'only mini',
    source: 'main',
  });
  await app.in('main', 'window.__unlisten(); return true');
  await app.inAsync(
    'mini',
    `const done = arguments[arguments.length - 1];
     window.__NOLT_INTERNALS__.emit('e2e:ping', 'after').then(() => setTimeout(() => done(true), 300));`,
  );
  assert.equal(await app.in('main', 'return window.__got.length'), 1);
  assert.equal(await app.in('mini', 'return window.__got.length'), 3);
});

test('pages are served with their policy, unknown paths are 404 and other origins stay out', async () => {
  const served = await app.inAsync(
    'main',
    `const done = arguments[arguments.length - 1];
     Promise.all([fetch('/index.html'), fetch('/no/such/file.js')]).then(([a, b]) => done({
       status: a.status, type: a.headers.get('content-type'), csp: a.headers.get('content-security-policy'),
       missing: b.status }), (e) => done(String(e)));`,
  );
  assert.deepEqual(served, {
    status: 200,
    type: 'text/html; charset=utf-8',
    csp:
      "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; " +
      "connect-src 'self' nolt: nolt://localhost https: http://localhost:* http://127.0.0.1:*",
    missing: 404,
  });

  // The policy lets the pages reach plain HTTP on the loopback interface (the local model
  // server) and nothing else over plain HTTP; window.open opens nothing.
  const server = createServer((req, res) => {
    res.writeHead(200, { 'access-control-allow-origin': '*', 'content-type': 'text/plain' });
    res.end('pong ' + req.url);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  try {
    const reached = await app.inAsync(
      'main',
      `const done = arguments[arguments.length - 1];
       const port = arguments[0];
       const violations = [];
       document.addEventListener('securitypolicyviolation', (e) =>
         violations.push(e.violatedDirective + ' ' + e.blockedURI));
       const get = (url) => fetch(url).then((r) => r.text(), (e) => 'refused');
       (async () => {
         const loopback = await get('http://127.0.0.1:' + port + '/a');
         const localhost = await get('http://localhost:' + port + '/b');
         const elsewhere = await get('http://192.0.2.1:' + port + '/c');
         const opened = window.open('https://example.com/');
         await new Promise((r) => setTimeout(r, 100));
         return { loopback, localhost, elsewhere, opened: opened !== null, violations };
       })().then(done, (e) => done(String(e)));`,
      [port],
    );
    assert.deepEqual(reached, {
      loopback: 'pong /a',
      localhost: 'pong /b',
      elsewhere: 'refused',
      opened: false,
      violations: [`connect-src http://192.0.2.1:${port}/c`],
    });
  } finally {
    server.close();
  }

  await app.in('main', "window.__stay = 'here'; location.href = 'https://example.com/'; return true");
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await app.in('main', 'return location.href + " " + window.__stay'), 'nolt://localhost/index.html here');
});

test('links the user opens outside go to the system opener; the page never leaves', async () => {
  await app.in(
    'main',
    `for (const [id, href, target] of arguments[0]) {
       const a = document.createElement('a');
       a.id = id; a.href = href; a.textContent = id;
       if (target) a.target = target;
       a.style.cssText = 'position:fixed;left:10px;z-index:99999;display:block;padding:4px;background:#fff';
       a.style.top = (20 + 30 * document.querySelectorAll('a[id^=link-]').length) + 'px';
       document.body.appendChild(a);
     }
     return true;`,
    [
      [
        ['link-blank', 'https://example.com/blank', '_blank'],
        ['link-mail', 'mailto:someone@example.com', '_blank'],
        ['link-plain', 'https://example.com/plain', ''],
        ['link-file', 'file:///etc/hostname', '_blank'],
      ],
    ],
  );
  const handlesBefore = await app.session.handles();
  await app.session.switchTo(app.windows.main);
  for (const id of ['link-plain', 'link-file', 'link-blank', 'link-mail']) {
    await app.session.click(await app.session.findElement(`#${id}`));
  }
  const opened = await waitFor(() => (openedAddresses().length >= 2 ? openedAddresses() : null), {
    what: 'the system opener',
  });
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(openedAddresses().sort(), ['https://example.com/blank', 'mailto:someone@example.com']);
  assert.equal(opened.length, 2);
  assert.equal(await app.in('main', 'return location.href'), 'nolt://localhost/index.html');
  assert.deepEqual((await app.session.handles()).sort(), handlesBefore.sort());  // no new window
});

test('local storage lives in the app folders, not WebKit defaults', async () => {
  await app.in('main', "localStorage.setItem('nolt:e2e', 'kept'); return true");
  await waitFor(() => app.in('mini', "return localStorage.getItem('nolt:e2e') === 'kept'"), {
    what: 'the same local storage in both windows',
  });
  const data = join(app.home.env.XDG_DATA_HOME, 'app.nolt.desktop');
  await waitFor(() => existsSync(join(data, 'webview')), { what: 'website data folder' });
  for (const base of [app.home.env.XDG_DATA_HOME, app.home.env.XDG_CACHE_HOME]) {
    const names = readdirSync(base);
    assert.ok(!names.includes('nolt') && !names.includes('webkitgtk'), `${base}: ${names}`);
  }
});

test('closing the main window hides it and a second launch shows it again', async () => {
  await app.in('main', "window.__marker = 'same page'; return true");
  assert.equal(await app.in('main', 'return document.visibilityState'), 'visible');
  requestClose('Nolt');
  await waitFor(() => app.in('main', "return document.visibilityState === 'hidden'"), {
    what: 'main window hidden',
  });
  assert.ok(app.pid(), 'the app keeps running');

  assert.equal(await app.launchAgain(['--ignored-argument']), 0);
  await waitFor(() => app.in('main', "return document.visibilityState === 'visible'"), {
    what: 'main window shown again',
  });
  assert.equal(await app.in('main', 'return window.__marker'), 'same page');
});

test('a close request on the mini window hides it; its page lives on and it shows again', async () => {
  const call = (name, args) =>
    app.inAsync(
      'main',
      `const done = arguments[arguments.length - 1];
       window.__NOLT_INTERNALS__.invoke(arguments[0], arguments[1]).then((ok) => done({ ok }), (err) => done({ err }));`,
      [name, args],
    );
  await app.in('mini', "window.__miniMarker = 'still here'; return true");
  assert.deepEqual(await call('plugin:window|show', { label: 'mini' }), { ok: null });
  await waitFor(() => x11Window('Nolt 迷你条').mapped, { what: 'mini window shown' });

  requestClose('Nolt 迷你条');
  await waitFor(() => !x11Window('Nolt 迷你条').mapped, { what: 'mini window hidden' });
  assert.deepEqual(await call('plugin:window|is_visible', { label: 'mini' }), { ok: false });
  assert.equal(await app.in('mini', 'return window.__miniMarker'), 'still here');

  assert.deepEqual(await call('plugin:window|show', { label: 'mini' }), { ok: null });
  await waitFor(() => x11Window('Nolt 迷你条').mapped, { what: 'mini window shown again' });
  assert.deepEqual(await call('plugin:window|hide', { label: 'mini' }), { ok: null });
});

test("a WebDriver session's own windows close for real, the app's stay", async () => {
  const { handle } = await app.session.newWindow();
  assert.ok((await app.session.handles()).includes(handle));
  await app.session.switchTo(handle);
  // A session window is not an app window: it gets no internals and the bridge refuses it.
  assert.equal(await app.session.execute('return typeof window.__NOLT_INTERNALS__'), 'undefined');
  await app.session.closeWindow();
  const left = await waitFor(async () => {
    const handles = await app.session.handles();
    return handles.includes(handle) ? null : handles;
  }, { what: 'the session window to close' });
  assert.ok(left.includes(app.windows.main) && left.includes(app.windows.mini));
});
