// Assistant benchmark: the turn context and system prompt over 500 events (100 repeating), 2,000
// open to-dos, 300 time slots and 200 remembered facts; the upcoming list over ten years; and the
// visible-text guard on a 4,000-character reply; the item tool's whole-horizon query and an update whose
// turn does not name the record (the provenance search over ten years); the slot tool's delete with its
// search of the days around today. Prints one line per figure; run it with bench/agent.sh.
import os from 'node:os';
import { buildTools } from '../ui/src/assistant/agent/agentLoop';
import { textTokens } from '../ui/src/assistant/agent/history';
import { CONTEXT_WINDOW, toToolSpec } from '../ui/src/assistant/agent/localChannel';
import { personaCard } from '../ui/src/assistant/ports/persona';
import { TOOL_SCHEMAS } from '../ui/src/assistant/contract/schemas';
import { storeRepo } from '../ui/src/assistant/ports/storeRepo';
import { fakePorts } from '../ui/src/assistant/tools/fakePorts.testing';
import { itemTool } from '../ui/src/assistant/tools/itemTool';
import { SLOT_SEARCH_DAYS, slotTool } from '../ui/src/assistant/tools/slotTool';
import { buildSystemPrompt, buildTurnContext } from '../ui/src/assistant/agent/turnContext';
import {
  GUARD_CHECK_EVERY,
  armVisibleTextGate,
  checkVisibleText,
  gateCorpus,
  gateIdentifiers,
  visibleTextGate,
} from '../ui/src/assistant/turn/visibleText';
import { createMemoryStore } from '../ui/src/memory/useMemory';
import type { MemoryFact } from '../ui/src/memory/facts';
import { setClock } from '../ui/src/schedule/clock';
import type { ScheduleEvent, TimeSlot, Todo } from '../ui/src/schedule/records';
import { createScheduleStore } from '../ui/src/schedule/useSchedule';
import { MemoryRepo } from '../ui/src/storage/testing';

const NOW = new Date(2026, 2, 4, 9, 0).getTime();
const DAY = 86_400_000;

let seed = 20260304;
function random(): number {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
}
const pick = <T>(list: readonly T[]): T => list[Math.floor(random() * list.length)];
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function timed(runs: number, fn: () => unknown): number[] {
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t = performance.now();
    fn();
    times.push(performance.now() - t);
  }
  return times;
}

async function timedAsync(runs: number, fn: () => Promise<unknown>): Promise<number[]> {
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t = performance.now();
    await fn();
    times.push(performance.now() - t);
  }
  return times;
}

function makeData() {
  const events: ScheduleEvent[] = [];
  for (let i = 0; i < 500; i++) {
    const start = NOW + Math.floor((random() - 0.3) * 60) * DAY + Math.floor(random() * 48) * 1_800_000;
    events.push({
      id: `i${100000 + i}`,
      title: `日程 ${i}`,
      startAt: new Date(start).toISOString(),
      endAt: new Date(start + 3_600_000).toISOString(),
      remindBeforeMin: 15,
      repeat: i < 100 ? pick(['daily', 'weekdays', 'weekly', 'monthly'] as const) : 'none',
      activity: [],
      ...(random() < 0.3 ? { location: `会议室 ${i % 9}` } : {}),
    });
  }
  const todos: Todo[] = Array.from({ length: 2000 }, (_, i) => ({
    id: `i${200000 + i}`,
    title: `待办 ${i}`,
    priority: pick(['high', 'mid', 'low'] as const),
    done: false,
    activity: [],
    ...(random() < 0.6 ? { dueAt: new Date(NOW + Math.floor(random() * 30) * DAY).toISOString() } : {}),
  }));
  const slots: TimeSlot[] = Array.from({ length: 300 }, (_, i) => {
    const start = NOW + Math.floor(random() * 14) * DAY + Math.floor(random() * 20) * 1_800_000;
    return {
      id: `i${300000 + i}`,
      todoId: todos[i].id,
      startAt: new Date(start).toISOString(),
      endAt: new Date(start + 3_600_000).toISOString(),
      by: 'agent',
    };
  });
  const facts: MemoryFact[] = Array.from({ length: 200 }, (_, i) => ({
    id: `m${i}`,
    text: `关于用户的第 ${i} 件事,记得清清楚楚`,
    createdAt: new Date(NOW - i * DAY).toISOString(),
    category: 'people',
    ...(i % 2 ? { source: { at: new Date(NOW - i * DAY).toISOString(), kind: 'observed' as const } } : {}),
  }));
  return { events, todos, slots, facts };
}

/** Field descriptions of a schema, as the stand-in for a tool description of the same size. */
function descriptions(node: unknown): string[] {
  if (!node || typeof node !== 'object') return [];
  const n = node as Record<string, unknown>;
  const own = typeof n.description === 'string' ? [n.description] : [];
  const props = n.properties && typeof n.properties === 'object' ? Object.values(n.properties as object) : [];
  return [...own, ...props.flatMap(descriptions), ...descriptions(n.items)];
}

function reply(length: number): string {
  const sentences = [
    '好的,周五下午三点的评审已经记上了,提前十五分钟提醒你。',
    '这周你还有三件事没做完,最急的是周四交的报告。',
    '要不要我把明天上午空出来的两个小时排给写方案?',
    '记住了:你对花生过敏,以后点餐我会提醒你。',
    'Zoom 链接我放在日程里了。',
  ];
  let text = '';
  while (text.length < length) text += pick(sentences);
  return text.slice(0, length);
}

test('assistant figures', async () => {
  setClock(NOW);
  const data = makeData();
  const repo = new MemoryRepo();
  const schedule = createScheduleStore({ repo: async () => repo, isMainWindow: true });
  await schedule.getState().hydrate();
  schedule.setState({ events: data.events, todos: data.todos, slots: data.slots });
  const memory = createMemoryStore({ repo: async () => repo });
  await memory.getState().hydrate();
  memory.setState({ facts: data.facts });
  const ports = {
    repo: storeRepo({ schedule: () => schedule.getState(), memory: () => memory.getState(), now: () => NOW, turnSource: () => undefined }),
    clock: { now: () => NOW, timeZone: () => 'Asia/Shanghai' },
    persona: { card: () => personaCard('zh'), nickname: () => '小林', replyLang: () => 'zh' },
    telemetry: { toolFailure: () => undefined, schemaReject: () => undefined, badTimeZone: () => undefined },
  };

  await timedAsync(5, async () => buildSystemPrompt(ports));
  const prompt = await timedAsync(30, async () => {
    await buildTurnContext(ports);
    await buildSystemPrompt(ports);
  });
  const prompted = await buildSystemPrompt(ports);
  console.log(
    `context + prompt (500 events, 100 repeating; 2,000 to-dos; 300 slots; 200 facts): ${median(prompt).toFixed(1)} ms median ` +
      `(${prompted.split('\n').length} lines, ${prompted.length} characters)`,
  );

  await timedAsync(3, () => ports.repo.listUpcoming(3650));
  const upcoming = await timedAsync(30, () => ports.repo.listUpcoming(3650));
  const listed = await ports.repo.listUpcoming(3650);
  console.log(
    `listUpcoming(3650): ${median(upcoming).toFixed(1)} ms median (${listed.events.length} events, ${listed.todos.length} to-dos, truncated ${listed.truncated})`,
  );

  const tools = Object.values(TOOL_SCHEMAS).map((schema) => ({ description: descriptions(schema).join(''), parameters: schema }));
  armVisibleTextGate({ tools, ports: { persona: { card: () => personaCard('zh') } } });
  const corpusChars = gateCorpus().reduce((n, t) => n + t.length, 0);
  const text = reply(4000);
  const input = { userText: '这周有什么安排', promptCorpus: gateCorpus(), identifiers: gateIdentifiers(), priorUserTurns: ['帮我把周五的会挪到下午', '我对花生过敏'] };
  timed(20, () => checkVisibleText(text, input));
  const one = timed(100, () => checkVisibleText(text, input));
  console.log(`checkVisibleText on 4,000 characters (corpus ${corpusChars} characters, ${gateIdentifiers().length} identifiers): ${median(one).toFixed(2)} ms median`);
  const whole = timed(20, () => {
    const gate = visibleTextGate({ userText: input.userText, priorUserTurns: input.priorUserTurns });
    for (let end = 16; end <= text.length; end += 16) gate.piece(text.slice(0, end));
    gate.finish(text);
  });
  console.log(
    `one streamed 4,000-character reply (pieces of 16, a check every ${GUARD_CHECK_EVERY} characters and at the end): ${median(whole).toFixed(1)} ms median`,
  );
  const toolPorts = (turn: string) => fakePorts({ repo: ports.repo, turn, now: NOW }).ports;
  const queried = itemTool(toolPorts('我都有哪些安排'));
  const queryAll = () => queried.execute('b', { action: 'query', kind: 'both', range: 'all', asked: true });
  await timedAsync(3, queryAll);
  const queries = await timedAsync(30, queryAll);
  const rows = (await queryAll()).details.display?.items?.length ?? 0;
  console.log(`item query, range all: ${median(queries).toFixed(1)} ms median (${rows} rows)`);

  const moved = data.events[150];
  const updater = itemTool(toolPorts('改到下午三点'));
  let hour = 14;
  const update = async () => {
    hour = hour === 14 ? 15 : 14;
    const at = new Date(2026, 2, 5, hour).toISOString();
    const r = await updater.execute('b', { action: 'update', kind: 'event', id: moved.id, startAt: at });
    if (r.details.display?.action !== 'update') throw new Error(`the update did not go through: ${r.content.map((c) => c.text).join('')}`);
  };
  await timedAsync(3, update);
  const updates = await timedAsync(30, update);
  console.log(`item update, turn without the title (provenance search over 3650 days): ${median(updates).toFixed(1)} ms median`);

  const slots = slotTool(toolPorts('把这段安排去掉'));
  let next = 0;
  const deleted = async () => {
    const slot = data.slots[next++ % data.slots.length];
    const t = performance.now();
    const r = await slots.execute('b', { action: 'delete', id: slot.id });
    const took = performance.now() - t;
    const undo = r.details.display?.undo;
    if (!undo) throw new Error(`the slot was not deleted: ${r.content.map((c) => c.text).join('')}`);
    await ports.repo.restoreSlots((undo.patch as { slots: TimeSlot[] }).slots);
    return took;
  };
  for (let i = 0; i < 3; i++) await deleted();
  const deletes: number[] = [];
  for (let i = 0; i < 30; i++) deletes.push(await deleted());
  console.log(`slot delete (search ±${SLOT_SEARCH_DAYS} days over 300 slots): ${median(deletes).toFixed(2)} ms median`);

  // What every request to the engine carries before any conversation: the seven tool declarations
  // and the persona card at the head of the system prompt.
  const declarations = JSON.stringify(buildTools(fakePorts().ports).map(toToolSpec));
  const fixedTokens = textTokens(declarations + personaCard('zh'), 4);
  console.log(
    `fixed part of a request (tool declarations ${declarations.length} + persona card ${personaCard('zh').length} characters): ` +
      `about ${fixedTokens} tokens by the loop's estimate (a Chinese character a token, a quarter of the rest), window ${CONTEXT_WINDOW}`,
  );
  console.log(`(machine load ${os.loadavg().map((n) => n.toFixed(1)).join(' / ')}, ${os.cpus().length} cores)`);
  setClock(null);
});
