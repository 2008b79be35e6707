// UI-core benchmark: the capture parsers, the schedule store's hydration and save path, and the
// occurrence expansion of a month grid, on a schedule of 10,000 to-dos and 2,000 events (300 of
// them repeating). Prints one line per figure; run it with bench/ui-core.sh.
import os from 'node:os';
import { buildEveningReview, buildMorningBrief } from '../ui/src/reminders/brief';
import { setClock } from '../ui/src/schedule/clock';
import { parseQuickAdd } from '../ui/src/schedule/quickAdd';
import { dayRows } from '../ui/src/schedule/dayRows';
import { classifyQuickEntry } from '../ui/src/schedule/quickEntry';
import { occurrencesOn } from '../ui/src/schedule/records';
import { useSchedule } from '../ui/src/schedule/useSchedule';
import { setRepoForTests } from '../ui/src/storage/openRepo';
import { MemoryRepo } from '../ui/src/storage/testing';
import { LINES, NOW, makeSchedule, pick } from './scheduleData';

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

it('ui-core', async () => {
  setClock(NOW);
  const lines: string[] = [];
  for (let i = 0; i < 10_000; i++) lines.push(pick(LINES) + (i % 3 === 0 ? ` ${i % 97}` : ''));

  // 1. Capture parsing: the mini bar's classification and quick add, alternately.
  const parse = () => {
    const t0 = performance.now();
    for (let i = 0; i < lines.length; i++) {
      if (i % 2 === 0) classifyQuickEntry(lines[i]);
      else parseQuickAdd(lines[i]);
    }
    return performance.now() - t0;
  };
  parse();
  const parseMs = median([parse(), parse(), parse(), parse(), parse()]);

  // 2. Hydration of the whole schedule from the repository.
  const { events, todos } = makeSchedule();
  const documents = {
    events: JSON.stringify(events),
    todos: JSON.stringify(todos),
    trash: '[]',
    slots: '[]',
  };
  const hydrateTimes: number[] = [];
  for (let run = 0; run < 7; run++) {
    const repo = new MemoryRepo();
    for (const [key, text] of Object.entries(documents)) repo.data.set(key, text);
    setRepoForTests(repo);
    useSchedule.setState({ events: [], todos: [], trash: [], slots: [], hydrated: false, readOnly: false });
    const t0 = performance.now();
    await useSchedule.getState().hydrate();
    hydrateTimes.push(performance.now() - t0);
  }

  // 3. One action's full save path: the change, its queued save through the serial writer, the
  //    four documents serialised and written.
  const saveTimes: number[] = [];
  const ids = useSchedule.getState().todos.slice(0, 21).map((t) => t.id);
  for (const id of ids) {
    const t0 = performance.now();
    useSchedule.getState().toggleTodo(id);
    await useSchedule.getState().writesSettled();
    saveTimes.push(performance.now() - t0);
  }

  // 4. Occurrences of a 42-day month grid (March 2026 shown from Monday 23 February).
  const gridCpu: number[] = [];
  const grid = () => {
    const c0 = process.cpuUsage();
    const t0 = performance.now();
    for (let d = 0; d < 42; d++) occurrencesOn(useSchedule.getState().events, new Date(2026, 1, 23 + d));
    const wall = performance.now() - t0;
    const cpu = process.cpuUsage(c0);
    gridCpu.push((cpu.user + cpu.system) / 1000);
    return wall;
  };
  // The first expansion parses every event's start; the page then redraws the grid on every
  // change, so the steady figure is taken after a few redraws.
  const gridCold = grid();
  for (let i = 0; i < 10; i++) grid();
  gridCpu.length = 0;
  const gridWarm = median(Array.from({ length: 15 }, grid));

  // 5. The morning brief and the evening review texts of the same schedule.
  const timed = (build: () => unknown) => () => {
    const t0 = performance.now();
    build();
    return performance.now() - t0;
  };
  const briefOnce = timed(() => buildMorningBrief('小林', useSchedule.getState().events, useSchedule.getState().todos, '上海今天晴 3–12°C'));
  const reviewOnce = timed(() => buildEveningReview(useSchedule.getState().events, useSchedule.getState().todos));
  for (let i = 0; i < 5; i++) briefOnce(), reviewOnce();
  const briefMs = median(Array.from({ length: 15 }, briefOnce));
  const reviewMs = median(Array.from({ length: 15 }, reviewOnce));

  // 6. One day of the phone schedule: 1,000 events (200 repeating) and 2,000 to-dos.
  const allEvents = useSchedule.getState().events;
  const dayEvents = [...allEvents.filter((e) => e.repeat !== 'none').slice(0, 200), ...allEvents.filter((e) => e.repeat === 'none').slice(0, 800)];
  const dayTodos = useSchedule.getState().todos.slice(0, 2000);
  const dayOnce = timed(() => dayRows(dayEvents, dayTodos, NOW, NOW));
  for (let i = 0; i < 5; i++) dayOnce();
  const dayMs = median(Array.from({ length: 21 }, dayOnce));

  const fmt = (n: number) => n.toFixed(2);
  console.log(
    [
      `parse 10,000 mixed capture lines: ${fmt(parseMs)} ms (${Math.round(10_000 / (parseMs / 1000)).toLocaleString('en-US')} lines/s; target >= 50,000)`,
      `hydrate 10,000 to-dos + 2,000 events (300 repeating): median ${fmt(median(hydrateTimes))} ms (target <= 100)`,
      `one action's full save path through the serial writer: median ${fmt(median(saveTimes))} ms (target <= 30)`,
      `occurrences of a 42-day month grid: ${fmt(gridCold)} ms first, median ${fmt(gridWarm)} ms when redrawn (${fmt(median(gridCpu))} ms CPU; target <= 10)`,
      `morning brief / evening review of that schedule: median ${fmt(briefMs)} ms / ${fmt(reviewMs)} ms (target <= 5 each)`,
      `phone day rows, 1,000 events (200 repeating) + 2,000 to-dos: median ${fmt(dayMs)} ms (target <= 3)`,
      `(machine load average while measuring: ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} CPUs)`,
    ].join('\n'),
  );
  setClock(null);
});
