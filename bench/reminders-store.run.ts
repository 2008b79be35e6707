// Reminder-store benchmark: the reminder work one schedule change costs (rebuild of the day's
// plan, the store's refresh, the tray's list) on 2,000 events (300 repeating) and 10,000 to-dos,
// and `startReminders` over four stored day plans of 1,500 items each. Prints one line per
// figure; run it with bench/reminders-store.sh.
import os from 'node:os';
import { vi } from 'vitest';
import { fakeReminderBridge, TextRepo } from '../ui/src/reminders/testKit';
import type { ReminderItem } from '../ui/src/reminders/types';
import { planKey, resetRemindersForTests, startReminders, useReminders } from '../ui/src/reminders/useReminders';
import { setClock } from '../ui/src/schedule/clock';
import { dayKey } from '../ui/src/schedule/records';
import { useSchedule } from '../ui/src/schedule/useSchedule';
import { setRepoForTests } from '../ui/src/storage/openRepo';
import { NOW, makeSchedule } from './scheduleData';

const bridge = vi.hoisted(() => ({ current: null as unknown as ReturnType<typeof import('../ui/src/reminders/testKit').fakeReminderBridge> }));
vi.mock('../ui/src/platform', async (original) => {
  const actual = await original<typeof import('../ui/src/platform')>();
  return { ...actual, platform: new Proxy({}, { get: (_t, name: string) => (bridge.current as Record<string, unknown>)[name] }) };
});

const DAY = 86_400_000;
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** A stored day plan of `n` to-do and event reminders spread over the day, most already rung. */
function storedPlan(day: number, n: number): ReminderItem[] {
  const start = new Date(day).setHours(7, 0, 0, 0);
  return Array.from({ length: n }, (_, i) => {
    const fireAt = start + Math.floor((i * 7919) % (15 * 60)) * 60_000;
    return {
      id: i % 2 ? `ev:i${100000 + i}:${dayKey(day)}` : `td:i${200000 + i}:${dayKey(day)}`,
      kind: i % 2 ? 'event' : 'todo',
      refId: `i${(i % 2 ? 100000 : 200000) + i}`,
      title: `提醒 ${i}`,
      fireAt,
      at: fireAt + 15 * 60_000,
      state: fireAt < NOW.getTime() ? 'fired' : 'pending',
      ...(fireAt < NOW.getTime() ? { firedAt: fireAt } : {}),
    } as ReminderItem;
  });
}

it('reminders store', async () => {
  setClock(NOW);
  const out: string[] = [];
  const { events, todos } = makeSchedule();

  // 1. startReminders over four stored plans (today and the three days before).
  const startTimes: number[] = [];
  for (let run = 0; run < 7; run++) {
    resetRemindersForTests();
    bridge.current = fakeReminderBridge();
    const repo = new TextRepo();
    for (let back = 0; back < 4; back++) {
      const day = NOW.getTime() - back * DAY;
      repo.rows.set(planKey(dayKey(day)), JSON.stringify(storedPlan(day, 1500)));
    }
    setRepoForTests(repo);
    useSchedule.setState({ events, todos, trash: [], slots: [], hydrated: true, readOnly: false });
    const t0 = performance.now();
    await startReminders();
    startTimes.push(performance.now() - t0);
  }
  out.push(`startReminders, four stored plans of 1,500 items: median ${median(startTimes).toFixed(1)} ms (target <= 50)`);

  // 2. One schedule change: the subscription rebuilds the day's plan, refreshes the store and
  //    sends the tray its list, all before the change's own call returns.
  const changeTimes: number[] = [];
  for (let i = 0; i < 21; i++) {
    const list = useSchedule.getState().todos.slice();
    list[i] = { ...list[i], title: `${list[i].title} 改` };
    const t0 = performance.now();
    useSchedule.setState({ todos: list });
    changeTimes.push(performance.now() - t0);
  }
  const items = useReminders.getState().items.length;
  out.push(
    `one schedule change's reminder work (rebuild, refresh, tray list; ${items} items today): median ${median(changeTimes).toFixed(2)} ms (target <= 10)`,
  );
  out.push(`(machine load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores)`);
  console.log(out.join('\n'));
  resetRemindersForTests();
});
