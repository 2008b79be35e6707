// The month view's cells: 42 days from the first day of the week that holds the 1st, each with
// up to two items, a thin bar for the events that repeat every day or weekday, and the count of
// the rest. Pure: computed once per change of the schedule or the shown month.
import dayjs from 'dayjs';
import { monthGridDays } from '../kit/calendar';
import { isFrequentRepeat } from './gridGestures';
import { dayKey, isDoneOn, occurrencesOn, openTodosByDay, type Occurrence, type ScheduleEvent, type Todo } from './records';

export const CELL_ITEMS = 2;

export interface MonthCell {
  key: string;
  date: number;
  inMonth: boolean;
  isToday: boolean;
  weekend: boolean;
  events: { occurrence: Occurrence; done: boolean }[];
  todos: { todo: Todo; overdue: boolean }[];
  frequent: Occurrence[];
  /** The frequent events' titles joined by " · " (the bar's tooltip). */
  frequentTitle: string;
  /** The bar's accessible label: the titles and their number. */
  frequentLabel: string;
  hidden: number;
}

export function monthCells(events: readonly ScheduleEvent[], todos: readonly Todo[], anchor: string, now: number): MonthCell[] {
  const month = dayjs(anchor).startOf('month');
  const today = dayKey(now);
  const dueByDay = openTodosByDay(todos);
  return monthGridDays(month).map((day) => {
    const key = day.format('YYYY-MM-DD');
    const occurrences = occurrencesOn(events, key);
    const frequent = occurrences.filter((o) => isFrequentRepeat(o.event));
    const others = occurrences.filter((o) => !isFrequentRepeat(o.event));
    const dayTodos = dueByDay.get(key) ?? [];
    const shownEvents = others.slice(0, CELL_ITEMS);
    const shownTodos = dayTodos.slice(0, CELL_ITEMS - shownEvents.length);
    const titles = frequent.map((o) => o.event.title).join(' · ');
    return {
      key,
      date: day.date(),
      inMonth: day.month() === month.month(),
      isToday: key === today,
      weekend: day.day() === 0 || day.day() === 6,
      events: shownEvents.map((occurrence) => ({ occurrence, done: isDoneOn(occurrence.event, key) })),
      todos: shownTodos.map((todo) => ({ todo, overdue: Date.parse(todo.dueAt as string) < now })),
      frequent,
      frequentTitle: titles,
      frequentLabel: frequent.length ? `${titles}(${frequent.length} 条重复日程)` : '',
      hidden: others.length + dayTodos.length - shownEvents.length - shownTodos.length,
    };
  });
}
