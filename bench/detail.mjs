// Detail benchmark of the real app: a to-do's panel with 10 files, 30 subtasks and a
// 2,000-character note painted after its selection; "编辑" to the editor painted; a weekday chip
// of the repeat picker to the new preview; a dropped 10 MB file to its row, with the longest gap
// between the main page's frames meanwhile; one collector pass over 2,000 entries and 2,200
// files of which 200 are strays (written into the folder directly). Times are taken in the page, to the next painted frame; each is
// the median of N rounds (the pass: 3). Run through bench/detail.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, stopApp } from '../e2e/lib/app.mjs';
import { waitFor } from '../e2e/lib/webdriver.mjs';
import { timed } from './pageTiming.mjs';
import { seedKv } from '../e2e/lib/stores.mjs';

const rounds = Number(process.argv[2] ?? 7);
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const fmt = (values) => `median ${median(values).toFixed(1)} ms (min ${Math.min(...values).toFixed(1)}, max ${Math.max(...values).toFixed(1)})`;

const day = Date.now();
const owner = { kind: 'todo', id: 'i90001' };
const files = Array.from({ length: 10 }, (_, i) => ({
  id: `aBenchPanel_${i}`,
  owner,
  name: `资料 ${i}.pdf`,
  bytes: 100_000 + i,
  mime: 'application/pdf',
  addedAt: new Date(day).toISOString(),
}));
const todos = [
  {
    id: 'i90001',
    title: '准备季度汇报',
    priority: 'high',
    done: false,
    activity: [],
    dueAt: new Date(day + 86_400_000).toISOString(),
    note: '汇报要点:收入、成本、下季度计划。'.repeat(200).slice(0, 2000),
    subtasks: Array.from({ length: 30 }, (_, i) => ({ id: `i9100${i}`, title: `第 ${i + 1} 步`, done: i % 3 === 0 })),
  },
  { id: 'i90002', title: '收发票', priority: 'mid', done: false, activity: [] },
];
const events = [{ id: 'i90003', title: '周会', startAt: new Date(day + 86_400_000).toISOString(), endAt: new Date(day + 90_000_000).toISOString(), remindBeforeMin: 15, repeat: 'custom', repeatCustom: { unit: 'week', every: 1, weekdays: [1, 3], until: { kind: 'forever' } }, activity: [] }];

function seed(home) {
  seedKv(home, { todos, events, attachments: files });
}


const app = await launchApp({ prepare: seed });
try {
  await waitFor(() => app.in('main', 'return window.__noltCollectorReady === true'), { what: 'the collector started', timeoutMs: 60000 });
  const stores = 'const s = window.__noltStores;';

  const panel = [];
  for (let i = 0; i < rounds; i++) {
    await app.in('main', `${stores} s.picks.getState().selectOne(null);`);
    await waitFor(() => app.in('main', `return !document.querySelector('[data-testid="detail-panel"]')`), { what: 'the panel gone' });
    panel.push(
      await timed(app, `${stores} s.picks.getState().selectOne({ kind: 'todo', id: 'i90001' });`, `return document.querySelectorAll('[data-testid="attachment-row"]').length === 10 && !!document.querySelector('[data-testid="detail-note"]');`),
    );
  }

  const editor = [];
  for (let i = 0; i < rounds; i++) {
    editor.push(await timed(app, `document.querySelector('[data-testid="detail-panel"] button[aria-label="编辑"]').click();`, `return !!document.querySelector('[data-testid="item-editor"]');`));
    await app.in('main', `[...document.querySelectorAll('[data-testid="item-editor"] button')].find((b) => b.textContent === '取消').click();`);
    await waitFor(() => app.in('main', `return !document.querySelector('[data-testid="item-editor"]')`), { what: 'the editor closed' });
  }

  const chip = [];
  await app.in('main', `${stores} s.picks.getState().selectOne({ kind: 'event', id: 'i90003' });`);
  await waitFor(() => app.in('main', `return !!document.querySelector('[data-testid="event-repeat"]')`), { what: 'the event panel' });
  await app.in('main', `document.querySelector('[data-testid="event-repeat"]').click();`);
  await waitFor(() => app.in('main', `return !!document.querySelector('[data-testid="repeat-summary"]')`), { what: 'the picker' });
  for (let i = 0; i < rounds; i++) {
    chip.push(
      await timed(
        app,
        `window.__summaryWas = document.querySelector('[data-testid="repeat-summary"]').textContent;
         [...document.querySelectorAll('[data-testid="repeat-picker"] button')].find((b) => b.textContent === '五').click();`,
        `return document.querySelector('[data-testid="repeat-summary"]').textContent !== window.__summaryWas;`,
      ),
    );
  }
  await app.in('main', `[...document.querySelectorAll('[data-testid="repeat-picker"] button')].find((b) => b.textContent === '取消').click();`);

  console.log(`  panel ${fmt(panel)}; editor ${fmt(editor)}; chip ${fmt(chip)}`);
  const drop = [];
  const gaps = [];
  await app.in('main', `${stores} s.picks.getState().selectOne({ kind: 'todo', id: 'i90002' });`);
  await waitFor(() => app.in('main', `return !!document.querySelector('[data-testid="attachment-drop"]')`), { what: 'the second panel' });
  await app.in('main', `window.__big = new Uint8Array(10 * 1024 * 1024).fill(66);`);
  for (let i = 0; i < rounds; i++) {
    const result = await app.inAsync(
      'main',
      `const callback = arguments[0];
       const before = document.querySelectorAll('[data-testid="attachment-row"]').length;
       let last = performance.now();
       let worst = 0;
       let watching = true;
       const frame = () => { const t = performance.now(); worst = Math.max(worst, t - last); last = t; if (watching) requestAnimationFrame(frame); };
       requestAnimationFrame(frame);
       const dt = new DataTransfer();
       dt.items.add(new File([window.__big], '录像 ${i}.mp4', { type: 'video/mp4' }));
       const t0 = performance.now();
       document.querySelector('[data-testid="attachment-drop"]').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
       const check = () => {
         if (document.querySelectorAll('[data-testid="attachment-row"]').length === before) return requestAnimationFrame(check);
         requestAnimationFrame(() => setTimeout(() => { watching = false; callback([performance.now() - t0, worst]); }));
       };
       check();`,
    );
    drop.push(result[0]);
    gaps.push(result[1]);
    // Take the file away again so the item's limits never refuse the next one.
    await app.in('main', `${stores} const a = s.attachments.getState(); a.dropMeta(a.items.filter((m) => m.owner.id === 'i90002').map((m) => m.id));`);
  }

  console.log(`  drop ${fmt(drop)}; frame gap ${fmt(gaps)}`);
  // 2,000 entries whose owner lives, 2,200 files: their 2,000 and 200 strays. Written in batches,
  // each within WebDriver's script time.
  await app.in(
    'main',
    `const s = window.__noltStores;
     const items = s.attachments.getState().items.slice();
     for (let i = 0; i < 2000; i++) items.push({ id: 'aPass_' + i, owner: { kind: 'todo', id: 'i90001' }, name: 'f' + i + '.txt', bytes: 4, mime: 'text/plain', addedAt: new Date().toISOString() });
     s.attachments.setState({ items });`,
  );
  // The files go straight into the attachments folder: the pass lists that folder, and writing
  // 2,200 of them through the bridge would take minutes on a busy machine.
  const folder = join(app.home.env.XDG_DATA_HOME, 'app.nolt.desktop', 'attachments');
  mkdirSync(folder, { recursive: true });
  const writeFiles = (prefix, count) => {
    for (let i = 0; i < count; i++) writeFileSync(join(folder, prefix + i), 'four');
  };
  writeFiles('aPass_', 2000);
  // A pass removes its strays one after another through the bridge: give it more than a script's usual time.
  await app.session.setTimeouts({ script: 180000 });
  const pass = [];
  for (let i = 0; i < 3; i++) {
    writeFiles('aStray_', 200);
    // A pass the store's own shrinking scheduled may be running: wait for it to end first.
    await waitFor(() => app.in('main', `return !document.querySelector('[data-toast-id]')`), { what: 'no toast', timeoutMs: 60000 });
    await new Promise((r) => setTimeout(r, 5000));
    let result;
    for (;;) {
      result = await app.inAsync(
        'main',
        `const callback = arguments[0];
         const t0 = performance.now();
         window.__noltStores.attachmentCollector.collectAttachments().then((r) => callback([performance.now() - t0, r.blobs, r.skipped]), (e) => callback(['failed ' + e]));`,
      );
      if (result[2] !== '上一轮还没跑完') break;
      await new Promise((r) => setTimeout(r, 1000));
    }
    console.log(`  pass ${i + 1}: ${result[0].toFixed(0)} ms, ${result[1]} files removed`);
    if (typeof result[0] !== 'number' || result[2] !== null) throw new Error(`pass: ${result}`);
    pass.push(result[0]);
  }

  console.log(`Detail panel, real app, median of ${rounds} rounds:`);
  console.log(`  to-do panel (10 files, 30 subtasks, 2,000-character note) painted  ${fmt(panel)}`);
  console.log(`  "编辑" to the editor painted                                       ${fmt(editor)}`);
  console.log(`  weekday chip to the new preview                                     ${fmt(chip)}`);
  console.log(`  dropped 10 MB file to its row                                       ${fmt(drop)}`);
  console.log(`  longest frame gap of the main page during the drop                  ${fmt(gaps)}`);
  console.log(`  collector pass, 2,000 entries and 2,200 files (200 stray), 3 passes  ${fmt(pass)}`);
} finally {
  await stopApp(app);
}
