// The schedule page's rules as plain functions: the title and subtitle of the shown span, the
// steps of 上一个/下一个, the time a new event proposes, the unsaved event the editor opens on,
// and the chat column's width.
import dayjs from 'dayjs';
import { dayKey, getDefaultLead, startOfWeek, type ScheduleEvent } from './records';

export type CalendarMode = 'day' | 'week' | 'month';

export const MODE_LABEL: Record<CalendarMode, string> = { day: '日', week: '周', month: '月' };
export const PANE_LABEL = { list: '清单', cal: '日历' } as const;

export const HEADER_H = 46;
export const DETAIL_COLUMN_W = 424;
export const DETAIL_LAYER_W = 360;
export const CHAT_DEFAULT_W = 424;
export const CHAT_MIN_W = 320;
export const CHAT_MAX_W = 560;
export const CHAT_RESET_W = 340;
export const PAGE_ROOM_W = 380;
export const RAIL_W = 56;
export const DETAIL_COLUMN_FROM = 1400;
export const DETAIL_LAYER_FROM = 1100;
export const CHAT_WIDTH_KEY = 'nolt:chatWidth';

export function spanTitle(mode: CalendarMode, anchor: string, now: number): { title: string; subtitle: string } {
  const day = dayjs(anchor);
  if (mode === 'day') {
    const today = dayKey(now);
    const title = anchor === today ? '今天' : anchor === dayKey(dayjs(now).add(1, 'day')) ? '明天' : day.format('M月D日');
    return { title, subtitle: day.format('M月D日 ddd') };
  }
  if (mode === 'week') {
    const first = startOfWeek(anchor);
    const current = startOfWeek(now).isSame(first, 'day');
    return {
      title: current ? '本周' : first.format('M月D日') + ' 那周',
      subtitle: `${first.format('M月D日')} – ${first.add(6, 'day').format('M月D日')}`,
    };
  }
  return { title: day.format('M月'), subtitle: day.format('YYYY') };
}

/** The anchor one day, week or month before (-1) or after (+1); whole calendar steps. */
export function stepAnchor(mode: CalendarMode, anchor: string, direction: 1 | -1): string {
  return dayKey(dayjs(anchor).add(direction, mode));
}

/** The next whole hour after now; on a day other than today, that hour of the day. */
export function defaultNewEventTime(day: string, now: number): Date {
  const next = dayjs(now).add(1, 'hour').startOf('hour');
  if (day === dayKey(now)) return next.toDate();
  return dayjs(day).hour(next.hour()).toDate();
}

export function newEventTemplate(start: Date | string): ScheduleEvent {
  const begin = dayjs(start);
  return {
    id: 'new',
    title: '',
    startAt: begin.toISOString(),
    endAt: begin.add(1, 'hour').toISOString(),
    remindBeforeMin: getDefaultLead(),
    repeat: 'none',
    activity: [],
  };
}

/** The chat width after the divider moved by dx (not a number: the reset of a double click). */
export function chatWidthAfterDrag(width: number, dx: number, windowWidth: number, detailWidth: number): number {
  if (Number.isNaN(dx)) return CHAT_RESET_W;
  const upper = Math.min(CHAT_MAX_W, Math.max(CHAT_MIN_W, windowWidth - RAIL_W - detailWidth - PAGE_ROOM_W));
  return Math.round(Math.min(Math.max(width - dx, CHAT_MIN_W), upper));
}

/** The stored chat width: missing, zero or not a number reads as 424; others are kept within bounds. */
export function readChatWidth(stored: string | null): number {
  const value = stored === null ? NaN : Number(stored);
  if (!Number.isFinite(value) || value === 0 || stored?.trim() === '') return CHAT_DEFAULT_W;
  return Math.min(CHAT_MAX_W, Math.max(CHAT_MIN_W, Math.round(value)));
}

export type DetailPlacement = 'column' | 'layer' | 'page';

export function detailPlacement(windowWidth: number): DetailPlacement {
  if (windowWidth >= DETAIL_COLUMN_FROM) return 'column';
  if (windowWidth >= DETAIL_LAYER_FROM) return 'layer';
  return 'page';
}
