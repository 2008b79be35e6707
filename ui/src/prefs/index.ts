export { usePrefs, createPrefsStore, PREFS_KEY, PANE_KEY, type PrefsState, type LastRoute } from './usePrefs';
export { DEFAULT_PREFS, DEFAULT_HOTKEY, PREFS_FIELDS, pickRecord, type PrefsRecord, type Appearance } from './record';
export { applyTheme, themeFor } from './theme';
export { applyWeekStart } from './weekStart';
