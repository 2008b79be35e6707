export { platform, capabilities } from './platform';
export {
  APP_VERSION,
  isShell,
  isMiniWindow,
  isMainWindow,
  windowKindOf,
  type WindowKind,
  detectOs,
  isPhone,
  layoutMode,
  type LayoutMode,
} from './env';
export { SHELL_KIND, createShellBridge, shellCapabilities } from './shellBridge';
export { browserMockBridge, MOCK_KIND, serveMockSchedule, type MockSchedule } from './browserMockBridge';
export { normaliseHotkey, HotkeyError, FALLBACK_HOTKEY, FALLBACK_HOTKEY_LABEL } from './hotkey';
export { DraftRefused, MINI_ADD_TIMEOUT_MS, makeRequestId } from './handoff';
export { getInternals, type NoltInternals, type ShellEvent } from './internals';
export type * from './types';
