// Reading the stored care settings, the pause and a day's plan. A damaged row must never silence
// every reminder: what cannot be read gives the defaults, and the row stays untouched on disk
// until the user changes a setting.

import { CARE_DEFAULTS, type CareSettings, type ReminderItem } from './types';

/** The stored record merged over the defaults; a field of the wrong type keeps its default. */
export function careFromStored(stored: unknown): CareSettings {
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) {
    if (stored !== null && stored !== undefined) console.error('[reminders] 提醒设置不是一条记录,这次按默认设置提醒', stored);
    return { ...CARE_DEFAULTS };
  }
  const merged: Record<string, unknown> = { ...CARE_DEFAULTS };
  for (const [key, value] of Object.entries(stored)) {
    const fallback = (CARE_DEFAULTS as Record<string, unknown>)[key];
    if (fallback === undefined || typeof fallback === typeof value) merged[key] = value;
  }
  return merged as unknown as CareSettings;
}

/** A stored day plan: a list of items, anything else (or an unreadable row) counts as empty. */
export function planFromStored(stored: unknown): ReminderItem[] {
  if (!Array.isArray(stored)) return [];
  return stored.filter(
    (item): item is ReminderItem =>
      typeof item === 'object' && item !== null && typeof item.id === 'string' && typeof item.fireAt === 'number',
  );
}

/** The stored end of the pause; anything but a finite number is no pause. */
export function pauseFromStored(stored: unknown): number {
  return typeof stored === 'number' && Number.isFinite(stored) ? stored : 0;
}
