// A year of use, made by a small seeded generator around the day it runs: 2,909 to-dos (a third
// done, most with a due time), 1,346 events of which 8 repeating series, 40 to-dos in the trash,
// 15 goals, 6 habits checked in on most days of the year, 865 focus sessions. The same seed gives
// the same records; the dates follow the clock, so "today" has its share of them. The chat history
// goes in as rows (`seedChatRows`), as the app keeps it after its first start.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { dbFile, seedKv, sqlite } from './stores.mjs';

const DAY = 86_400_000;
const HOUR = 3_600_000;
const pad = (n) => String(n).padStart(2, '0');
const dayKey = (t) => {
  const d = new Date(t);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};

const TITLES = ['交周报', '给妈妈打电话', '买牛奶', '整理发票', '跑步三公里', '读完第三章', '约牙医', '改方案', '回邮件', '交房租', '订机票', '备份照片'];
const PLACES = ['三楼会议室', '家里', '公司', '咖啡馆'];

export const YEAR_COUNTS = Object.freeze({ todos: 2909, events: 1346, series: 8, trash: 40, goals: 15, habits: 6, focus: 865 });

/** The kv documents of a year of use, for `seedKv`. */
export function makeYear(now = Date.now(), seed = 20261218) {
  let state = seed;
  const random = () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
  const pick = (list) => list[Math.floor(random() * list.length)];
  const midnight = new Date(new Date(now).setHours(0, 0, 0, 0)).getTime();
  const iso = (t) => new Date(t).toISOString();
  const yearAgo = midnight - 365 * DAY;

  const goals = [];
  for (let g = 0; g < YEAR_COUNTS.goals; g++) {
    goals.push({ id: `g${9000 + g}`, title: `目标 ${g + 1}`, createdAt: iso(yearAgo + g * 20 * DAY), targetAt: dayKey(midnight + (30 + g * 10) * DAY), manualRank: g });
  }

  const todos = [];
  for (let i = 0; i < YEAR_COUNTS.todos; i++) {
    const created = yearAgo + Math.floor(random() * 365) * DAY;
    // Older to-dos are mostly done; the last weeks' mostly open.
    const done = created < midnight - 30 * DAY ? random() < 0.8 : random() < 0.2;
    const due = random() < 0.75 ? created + Math.floor(random() * 14) * DAY + (8 + Math.floor(random() * 12)) * HOUR : undefined;
    const todo = {
      id: `i${300000 + i}`,
      title: `${pick(TITLES)} ${i}`,
      priority: pick(['high', 'mid', 'low']),
      done,
      source: { kind: pick(['mini', 'manual', 'chat']), at: iso(created) },
      activity: [{ at: iso(created), text: '创建' }],
    };
    if (due !== undefined) todo.dueAt = iso(due);
    if (done) todo.doneAt = iso(due ?? created + DAY);
    if (!done && random() < 0.15) todo.stage = pick(['doing', 'waiting']);
    if (random() < 0.1) todo.goalId = pick(goals).id;
    if (random() < 0.1) todo.note = '带一段备注,**加粗** 和 - 列表';
    todos.push(todo);
  }
  // Newest first, as the store keeps them.
  todos.reverse();

  const trash = [];
  for (let i = 0; i < YEAR_COUNTS.trash; i++) {
    const at = midnight - (i + 1) * 2 * DAY;
    trash.push({ id: `i${350000 + i}`, title: `不要了 ${i}`, priority: 'low', done: false, activity: [], deletedAt: iso(at) });
  }

  const events = [];
  const repeats = ['daily', 'weekdays', 'weekly', 'weekly', 'monthly', 'weekly', 'weekdays', 'monthly'];
  for (let i = 0; i < YEAR_COUNTS.events; i++) {
    const series = i < YEAR_COUNTS.series;
    const day = series ? -300 + i * 20 : Math.floor(random() * 395) - 365;
    const start = midnight + day * DAY + (7 + Math.floor(random() * 26)) * 1_800_000;
    const event = {
      id: `i${400000 + i}`,
      title: series ? `例会 ${i + 1}` : `日程 ${i}`,
      startAt: iso(start),
      endAt: iso(start + (1 + Math.floor(random() * 3)) * 1_800_000),
      remindBeforeMin: 15,
      repeat: series ? repeats[i] : 'none',
      activity: [{ at: iso(start - DAY), text: '创建' }],
    };
    if (random() < 0.3) event.location = pick(PLACES);
    events.push(event);
  }

  const habits = [];
  for (let h = 0; h < YEAR_COUNTS.habits; h++) {
    const checkIns = [];
    for (let d = 365; d >= 1; d--) if (random() < 0.7) checkIns.push(dayKey(midnight - d * DAY + 12 * HOUR));
    habits.push({ id: `h${9100 + h}`, title: `习惯 ${h + 1}`, cadence: { per: 'day', times: 1 }, checkIns, createdAt: iso(yearAgo) });
  }

  const focusRecords = [];
  for (let i = 0; i < YEAR_COUNTS.focus; i++) {
    const start = midnight - (1 + Math.floor(i / 2.4)) * DAY + (9 + (i % 8)) * HOUR;
    const minutes = pick([25, 25, 25, 40, 50]);
    focusRecords.push({
      id: `f${500000 + i}`,
      startAt: iso(start),
      endAt: iso(start + minutes * 60_000),
      endedBy: random() < 0.85 ? 'done' : 'stopped',
      mode: minutes === 25 ? 'pomodoro' : 'stopwatch',
      pausedMs: 0,
    });
  }

  return { events, todos, trash, slots: [], goals: { goals, goalTrash: [], habits, habitTrash: [] }, focusRecords };
}

/** Seeds a year of use into the home's database; gives the documents. */
export function seedYear(home, now = Date.now()) {
  const docs = makeYear(now);
  seedKv(home, docs);
  return docs;
}

const sqlText = (value) => `'${String(value).replaceAll("'", "''")}'`;

/**
 * Writes conversations into the home's database as the app keeps them after its first start: one
 * row per conversation (without its messages) and one per message, in their own table.
 */
export function seedChatRows(home, sessions) {
  const lines = [
    'BEGIN;',
    'CREATE TABLE IF NOT EXISTS chat_rows (list TEXT NOT NULL, seq INTEGER NOT NULL, id TEXT, body TEXT NOT NULL, PRIMARY KEY (list, seq));',
    'CREATE INDEX IF NOT EXISTS chat_rows_id ON chat_rows (CAST(id AS REAL));',
    "DELETE FROM kv WHERE key = 'sessions';",
  ];
  sessions.forEach((session, seq) => {
    const { messages, ...meta } = session;
    lines.push(`INSERT OR REPLACE INTO chat_rows VALUES ('sessions', ${seq}, ${sqlText(session.id)}, ${sqlText(JSON.stringify(meta))});`);
    messages.forEach((message, at) => {
      lines.push(`INSERT OR REPLACE INTO chat_rows VALUES (${sqlText(`sessions/${session.id}`)}, ${at}, ${sqlText(message.id)}, ${sqlText(JSON.stringify(message))});`);
    });
  });
  lines.push('COMMIT;');
  const file = join(home.root, 'chat-rows.sql');
  writeFileSync(file, lines.join('\n'));
  sqlite(dbFile(home), `.read ${file}`);
}
