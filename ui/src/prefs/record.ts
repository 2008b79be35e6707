// The preferences record as stored under kv "prefs": every field with its default, in order.

export type Appearance = 'light' | 'dark' | 'system';
export type StartView = 'today' | 'reminders';
export type MiniPos = 'top' | 'center';
export type WeekStart = 0 | 1;

export interface PrefsRecord {
  nickname: string;
  ftuDone: boolean;
  appearance: Appearance;
  autostart: boolean;
  hotkey: string;
  todayPanelOpen: boolean;
  startView: StartView;
  miniAutoHide: boolean;
  miniPos: MiniPos;
  weekStart: WeekStart;
  focusOnDue: boolean;
  privacyMode: boolean;
  replyLang: 'zh' | 'en';
  devVerbose: boolean;
  everEntered: boolean;
  everLoggedIn: boolean;
  zeroBannerClosed: boolean;
  inviteClosed: boolean;
  syncEnabled: boolean;
  syncEnabledBeforePrivacy?: boolean;
}

export const DEFAULT_HOTKEY = 'Alt+Space';

export const DEFAULT_PREFS: Readonly<PrefsRecord> = Object.freeze({
  nickname: '',
  ftuDone: false,
  appearance: 'light',
  autostart: true,
  hotkey: DEFAULT_HOTKEY,
  todayPanelOpen: true,
  startView: 'today',
  miniAutoHide: true,
  miniPos: 'top',
  weekStart: 1,
  focusOnDue: true,
  privacyMode: false,
  replyLang: 'zh',
  devVerbose: false,
  everEntered: false,
  everLoggedIn: false,
  zeroBannerClosed: false,
  inviteClosed: false,
  syncEnabled: false,
});

export const PREFS_FIELDS: ReadonlyArray<keyof PrefsRecord> = [
  'nickname',
  'ftuDone',
  'appearance',
  'autostart',
  'hotkey',
  'todayPanelOpen',
  'startView',
  'miniAutoHide',
  'miniPos',
  'weekStart',
  'focusOnDue',
  'privacyMode',
  'replyLang',
  'devVerbose',
  'everEntered',
  'everLoggedIn',
  'zeroBannerClosed',
  'inviteClosed',
  'syncEnabled',
  'syncEnabledBeforePrivacy',
];

/** Exactly the record's fields, in order, taken from a state (an absent optional field is left out). */
export function pickRecord(state: Partial<PrefsRecord>): PrefsRecord {
  const record: Record<string, unknown> = {};
  for (const field of PREFS_FIELDS) {
    const value = state[field];
    if (value === undefined && field === 'syncEnabledBeforePrivacy') continue;
    record[field] = value;
  }
  return record as unknown as PrefsRecord;
}
