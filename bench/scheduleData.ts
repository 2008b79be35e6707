// The benchmarks' schedule: 2,000 events (300 of them repeating) and 10,000 to-dos around a fixed
// day, the same on every run (a fixed seed).
import type { ScheduleEvent, Todo } from '../ui/src/schedule/records';

export const NOW = new Date(2026, 2, 4, 9, 0);

let seed = 20260304;
function random(): number {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
}
export function pick<T>(list: readonly T[]): T {
  return list[Math.floor(random() * list.length)];
}

export const LINES = [
  '明天下午3点和老板开会',
  '记得周五前交报销单',
  '买牛奶',
  '每天早上7点跑步',
  '每周五下午4点周会',
  '3点到5点 写方案',
  '今晚8点交报告',
  '：问问明天的安排',
  '下周三上午十点半 面试',
  '帮我记一下 3月12日 体检',
  '周五能不能交?',
  '买3.5斤苹果',
  '晚上11点到1点 看球',
  '15号 交房租',
  '后天 10:30 牙医',
  '给妈妈打电话',
];

/** 2,000 events (300 repeating) spread over four months around `NOW`, and 10,000 to-dos. */
export function makeSchedule(): { events: ScheduleEvent[]; todos: Todo[] } {
  const base = NOW.getTime();
  const day = 86_400_000;
  const events: ScheduleEvent[] = [];
  for (let i = 0; i < 2000; i++) {
    const start = base + Math.floor((random() - 0.5) * 120) * day + Math.floor(random() * 48) * 1_800_000;
    const repeating = i < 300;
    const repeat = repeating ? pick(['daily', 'weekdays', 'weekly', 'monthly', 'custom'] as const) : 'none';
    events.push({
      id: `i${100000 + i}`,
      title: `日程 ${i}`,
      startAt: new Date(start).toISOString(),
      endAt: new Date(start + 3_600_000).toISOString(),
      remindBeforeMin: 15,
      repeat,
      repeatCustom:
        repeat === 'custom'
          ? pick([
              { every: 2, weekdays: [1, 3, 5], until: { kind: 'count' as const, count: 40 } },
              { unit: 'month' as const, every: 1, weekdays: [], monthDay: -1, until: { kind: 'forever' as const } },
              { every: 1, weekdays: [0, 6], until: { kind: 'date' as const, date: '2026-12-31' } },
            ])
          : undefined,
      location: random() < 0.3 ? '三楼会议室' : undefined,
      activity: [{ at: new Date(start - day).toISOString(), text: '创建' }],
      doneOn: random() < 0.1 ? ['2026-03-01'] : undefined,
    });
  }
  const todos: Todo[] = [];
  for (let i = 0; i < 10_000; i++) {
    const due = random() < 0.6 ? new Date(base + Math.floor((random() - 0.3) * 60) * day).toISOString() : undefined;
    todos.push({
      id: `i${200000 + i}`,
      title: `待办 ${i} ${pick(LINES)}`,
      dueAt: due,
      priority: pick(['high', 'mid', 'low'] as const),
      done: random() < 0.4,
      note: random() < 0.2 ? '带一段备注,**加粗** 和 - 列表' : undefined,
      source: { kind: 'mini', at: NOW.toISOString() },
      activity: [{ at: NOW.toISOString(), text: '由迷你条创建' }],
    });
  }
  return { events, todos };
}
