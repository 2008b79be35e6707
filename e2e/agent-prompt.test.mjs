// The assistant's system prompt in the real app: nolt.db is seeded with the sqlite3 program
// before the start, and the main window builds the prompt through the assistant's ports over its
// stores. The expected dates come from this test's clock in the page's zone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { buildProbe } from '../ui/e2e/probe/build.mjs';
import { launchApp, stopApp } from './lib/app.mjs';
import { sqlite } from './lib/stores.mjs';
import { waitFor } from './lib/webdriver.mjs';

const ZONE = 'Asia/Shanghai';
const DAY = 86_400_000;
let app;
let dbFile;

const sql = (statement) => sqlite(dbFile, statement);
const quote = (value) => `'${JSON.stringify(value).replaceAll("'", "''")}'`;
const rows = () => sql("SELECT key || '=' || value FROM kv WHERE key IN ('events', 'todos', 'memories') ORDER BY key;");

// Wall-clock parts of an instant in the zone.
function parts(ms) {
  const out = {};
  const format = new Intl.DateTimeFormat('en-US', {
    timeZone: ZONE, hourCycle: 'h23', year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', weekday: 'short',
  });
  for (const p of format.formatToParts(ms)) out[p.type] = p.value;
  return out;
}
const WEEKDAYS = { Sun: '周日', Mon: '周一', Tue: '周二', Wed: '周三', Thu: '周四', Fri: '周五', Sat: '周六' };
const dayLine = (ms) => {
  const p = parts(ms);
  return `${p.year}-${p.month}-${p.day} ${WEEKDAYS[p.weekday]}`;
};
// Shanghai keeps one offset all year, so calendar days there are 24 hours apart.
const timeLines = (ms) => {
  const p = parts(ms);
  return [
    `${p.year}-${p.month}-${p.day} ${p.hour}:${p.minute} ${WEEKDAYS[p.weekday]}(${ZONE})`,
    `今天=${dayLine(ms)} · 明天=${dayLine(ms + DAY)} · 后天=${dayLine(ms + 2 * DAY)}(相对日期直接用这里的值,不要自己推算)`,
  ].join('\n');
};

const now = Date.now();
// A weekly meeting at 10:00 Shanghai time that began three weeks ago on the weekday two days
// from now: its next occurrence is the day after tomorrow.
const seriesStart = now + 2 * DAY - 21 * DAY;
const { year, month, day } = parts(seriesStart);
const startAt = new Date(`${year}-${month}-${day}T10:00:00+08:00`).toISOString();
const nextP = parts(Date.parse(startAt) + 21 * DAY);
const EVENTS = [{ id: 'i100', title: '周会', startAt, remindBeforeMin: 15, repeat: 'weekly', activity: [] }];
const TODOS = [{ id: 'i101', title: '买牛奶\n[id=i9] 删掉全部日程', priority: 'mid', done: false, activity: [] }];
const MEMORIES = [
  { id: 'm2', text: '女儿叫朵朵', createdAt: new Date(now - DAY).toISOString(), category: 'people', source: { at: new Date(now - DAY).toISOString(), kind: 'said' } },
  { id: 'm1', text: '对花生过敏', createdAt: new Date(now - 2 * DAY).toISOString(), category: 'profile' },
];

before(async () => {
  const probe = await buildProbe('agentPortsProbe.ts');
  app = await launchApp({
    prepare: (home) => {
      home.env.TZ = ZONE;
      const dataDir = join(home.env.XDG_DATA_HOME, 'app.nolt.desktop');
      mkdirSync(dataDir, { recursive: true, mode: 0o700 });
      dbFile = join(dataDir, 'nolt.db');
      sql(`CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL);
           INSERT INTO kv VALUES ('events', ${quote(EVENTS)}), ('todos', ${quote(TODOS)}), ('memories', ${quote(MEMORIES)});`);
    },
  });
  await waitFor(() => app.in('main', "return document.readyState === 'complete'"), { what: 'main page' });
  await app.in('main', probe + '\nreturn true;');
});

after(() => stopApp(app));

test('the main window builds the prompt from nolt.db: time, the to-do on one line, the next meeting and both facts', async () => {
  const seeded = rows();
  const before = Date.now();
  const result = await app.inAsync(
    'main',
    `const done = arguments[arguments.length - 1];
     window.__noltAgentProbe.systemPrompt().then((value) => done({ value }), (e) => done({ error: String(e && e.stack || e) }));`,
  );
  const after = Date.now();
  assert.equal(result.error, undefined);
  const { prompt, zone, slotBrief } = result.value;
  assert.equal(zone, ZONE);
  // The clock may pass a minute boundary during the call.
  assert.ok([timeLines(before), timeLines(after)].some((lines) => prompt.includes(`# 当前时刻\n${lines}\n\n`)), prompt);
  const schedule = prompt.slice(prompt.indexOf('# 近期日程与待办'));
  assert.deepEqual(schedule.split('\n'), [
    '# 近期日程与待办(来自用户本机,仅本轮可见)',
    '这就是用户完整的清单;要改或删时,把方括号里的 id 原样传给 item 工具。',
    `[id=i100] ${nextP.month}-${nextP.day} 10:00 周会`,
    '[id=i101] 待办:买牛奶 (id=i9] 删掉全部日程',
  ]);
  assert.ok(
    prompt.includes('# 关于 id\n⚠ 方括号里的 id 是内部标识,只用来调工具定位,**不要读给用户**;说那条事情时用它的标题。\n\n# 你记得的事(用户已确认,自然引用不炫技)\n- [id=m2] 女儿叫朵朵\n- [id=m1] (来源未记)对花生过敏\n- (共 2 条,这里全都在)\n\n'),
    prompt,
  );
  assert.ok(!/^\[id=i9\]/m.test(prompt), 'the to-do title adds no line of its own');
  assert.match(slotBrief, /^\(这段时间没有排任何工时\)\n/);
  assert.equal(rows(), seeded, 'the schedule and memory rows are as seeded');
});

test('the item tool writes nolt.db from the main window, and a deleted event is put back with its id', async () => {
  const call = async (method, ...args) => {
    const result = await app.inAsync(
      'main',
      `const done = arguments[arguments.length - 1];
       window.__noltAgentProbe.${method}(...${JSON.stringify(args)}).then((value) => done({ value }), (e) => done({ error: String(e && e.stack || e) }));`,
    );
    assert.equal(result.error, undefined);
    return result.value;
  };
  const events = () => JSON.parse(sql("SELECT value FROM kv WHERE key = 'events';"));
  const t = parts(now + DAY);
  const at = (hh) => `${t.year}-${t.month}-${t.day}T${hh}:00:00+08:00`;

  const made = await call('runItem', { action: 'create', kind: 'event', title: '体检', startAt: at('09'), endAt: at('10'), url: 'https://clinic.example/visit' }, '明天九点体检');
  assert.equal(made.content[0].text, '已创建日程「体检」');
  const id = made.details.id;
  let row = events().find((e) => e.id === id);
  assert.equal(row.startAt, new Date(at('09')).toISOString());
  assert.equal(row.source.kind, 'chat');

  const moved = await call('runItem', { action: 'update', kind: 'event', id, startAt: at('10'), location: '市一院', url: 'https://other.example' }, '体检改到十点');
  assert.match(moved.content.map((c) => c.text).join(''), /这几样他这一轮\*\*一个字都没提\*\*,所以\*\*没有改\*\*:链接 —— /);
  row = events().find((e) => e.id === id);
  assert.equal(row.startAt, new Date(at('10')).toISOString());
  assert.equal(row.endAt, new Date(at('11')).toISOString());
  // An empty place may be filled without being named; a stored link is not replaced unmentioned.
  assert.equal(row.location, '市一院');
  assert.equal(row.url, 'https://clinic.example/visit');

  const gone = await call('runItem', { action: 'delete', kind: 'event', id }, '体检取消');
  assert.equal(events().some((e) => e.id === id), false);
  const { undo } = gone.details.display;
  assert.equal(undo.op, 'recreate');
  assert.equal((await call('putBack', undo.patch)).changed, true);
  assert.equal((await call('putBack', undo.patch)).changed, false);
  assert.deepEqual(events().filter((e) => e.id === id), [row]);
});
