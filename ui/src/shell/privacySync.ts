// On the phone layout, privacy mode and cloud sync exclude each other: turning privacy on
// disconnects sync and remembers the switch, turning it off restores it.
import type { PrefsRecord } from '../prefs';

type SyncFields = Pick<PrefsRecord, 'syncEnabled'> & { syncEnabledBeforePrivacy?: boolean };

export function privacySyncPatch(record: SyncFields, privacyOn: boolean): SyncFields {
  if (privacyOn) {
    return {
      syncEnabled: false,
      syncEnabledBeforePrivacy: record.syncEnabledBeforePrivacy ?? record.syncEnabled,
    };
  }
  if (record.syncEnabledBeforePrivacy === undefined) return { syncEnabled: record.syncEnabled };
  return { syncEnabled: record.syncEnabledBeforePrivacy, syncEnabledBeforePrivacy: undefined };
}

export interface PrivacyWatchDeps {
  layout: 'mobile' | 'desktop';
  subscribe(listener: (next: PrefsRecord, prev: PrefsRecord) => void): () => void;
  setPrefs(partial: Partial<PrefsRecord>): unknown;
  toast(text: string, icon: 'check' | 'bell'): void;
}

/** Decided once when installed; on the desktop layout it watches nothing. */
export function watchPrivacyVsSync(deps: PrivacyWatchDeps): () => void {
  if (deps.layout !== 'mobile') return () => undefined;
  return deps.subscribe((next, prev) => {
    if (next.privacyMode !== prev.privacyMode) {
      deps.setPrefs(privacySyncPatch(next, next.privacyMode) as Partial<PrefsRecord>);
      deps.toast(next.privacyMode ? '已断开云同步 · 数据只存本机' : '云同步已恢复', 'check');
      return;
    }
    if (next.privacyMode && prev.privacyMode && next.syncEnabled && !prev.syncEnabled) {
      deps.setPrefs({ syncEnabled: false });
      deps.toast('隐私模式开着 —— 云同步保持关闭;要恢复请先关掉隐私模式', 'bell');
    }
  });
}
