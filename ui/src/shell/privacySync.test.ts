import { describe, expect, it } from 'vitest';

import { DEFAULT_PREFS, type PrefsRecord } from '../prefs';
import { privacySyncPatch, watchPrivacyVsSync } from './privacySync';

describe('privacySyncPatch', () => {
  it.each([
    ['on, sync was on', { syncEnabled: true }, true, { syncEnabled: false, syncEnabledBeforePrivacy: true }],
    ['on, sync was off', { syncEnabled: false }, true, { syncEnabled: false, syncEnabledBeforePrivacy: false }],
    ['on again keeps the first remembered switch', { syncEnabled: false, syncEnabledBeforePrivacy: true }, true, { syncEnabled: false, syncEnabledBeforePrivacy: true }],
    ['off restores the remembered switch', { syncEnabled: false, syncEnabledBeforePrivacy: true }, false, { syncEnabled: true, syncEnabledBeforePrivacy: undefined }],
    ['off with nothing remembered leaves sync as it is', { syncEnabled: true }, false, { syncEnabled: true }],
  ])('%s', (_what, record, on, patch) => {
    expect(privacySyncPatch(record, on)).toEqual(patch);
  });
});

describe('watchPrivacyVsSync', () => {
  function harness(layout: 'mobile' | 'desktop') {
    let listener: ((next: PrefsRecord, prev: PrefsRecord) => void) | null = null;
    const patches: Partial<PrefsRecord>[] = [];
    const toasts: [string, string][] = [];
    const stop = watchPrivacyVsSync({
      layout,
      subscribe: (l) => ((listener = l), () => (listener = null)),
      setPrefs: (p) => patches.push(p),
      toast: (text, icon) => toasts.push([text, icon]),
    });
    const change = (prev: Partial<PrefsRecord>, next: Partial<PrefsRecord>) =>
      listener?.({ ...DEFAULT_PREFS, ...next }, { ...DEFAULT_PREFS, ...prev });
    return { patches, toasts, change, stop, listening: () => listener !== null };
  }

  it('on the phone layout disconnects sync with privacy mode and keeps it off until privacy ends', () => {
    const h = harness('mobile');
    h.change({ privacyMode: false, syncEnabled: true }, { privacyMode: true, syncEnabled: true });
    h.change({ privacyMode: true, syncEnabled: false }, { privacyMode: true, syncEnabled: true });
    h.change({ privacyMode: true, syncEnabledBeforePrivacy: true }, { privacyMode: false, syncEnabledBeforePrivacy: true });
    expect(h.patches).toEqual([{ syncEnabled: false, syncEnabledBeforePrivacy: true }, { syncEnabled: false }, { syncEnabled: true, syncEnabledBeforePrivacy: undefined }]);
    expect(h.toasts).toEqual([
      ['已断开云同步 · 数据只存本机', 'check'],
      ['隐私模式开着 —— 云同步保持关闭;要恢复请先关掉隐私模式', 'bell'],
      ['云同步已恢复', 'check'],
    ]);
    h.stop();
    expect(h.listening()).toBe(false);
  });

  it('does nothing on the desktop layout', () => {
    const h = harness('desktop');
    expect(h.listening()).toBe(false);
  });
});
