// The main window's part of the interface: it reads every store, starts the background jobs,
// listens to the host and to the mini bar, and shows the login gate or the desktop frame.
import { useCallback, useRef } from 'react';

import { useAccount } from '../account/useAccount';
import { chatSendMode, miniSayAction } from '../account/loginGate';
import { useLocalAi } from '../assistant/turn/localAi';
import { useChat } from '../assistant';
import { useLoginGate } from '../account/useLoginGate';
import { LoginScreen } from '../account/LoginScreen';
import { useFocus } from '../focus/useFocus';
import { useGoals } from '../goals/useGoals';
import { useMemory } from '../memory/useMemory';
import { layoutMode, platform } from '../platform';
import { usePrefs, type PrefsRecord } from '../prefs';
import { DRAFT_SCHEMA } from '../schedule/draft';
import { startReminders } from '../reminders/useReminders';
import { enterWhenRead, useSchedule } from '../schedule/useSchedule';
import { pushToast } from '../undo/toasts';
import { flushTelemetry, installCrashHooks, startMemoryProbe, track } from '../usage';
import { exposeStoresToAutomation } from './automationHooks';
import { wireFocus } from './focusWiring';
import { createMiniDraftHandler, handleRemoveFromMini } from './miniRequests';
import { watchPrivacyVsSync } from './privacySync';
import { ChannelBadge } from './ChannelBadge';
import { DesktopShell } from './DesktopShell';
import { startSyncWiring } from '../sync/wiring';
import { startAttachmentCollector } from '../attachments/collector';
import { underAutomation } from './automation';
import { preventStrayFileDrops } from '../attachments/AttachmentsSection';
import { Toaster } from './Toaster';
import { offerUpdate } from './updateOffer';
import { afterNextPaint, markPaintedOnceRead, markStart } from './pageMarks';
import { startFocusRestore } from './focusRestore';
import { useWindowStart, type WindowStart } from './windowStart';

const TELEMETRY_FLUSH_MS = 60_000;

function draftProblem(draft: unknown): string | null {
  const parsed = DRAFT_SCHEMA.safeParse(draft);
  return parsed.success ? null : (parsed.error.issues[0]?.message ?? '草稿不对');
}

/** The main window's jobs and wiring; the login gate's visibility is read through its reference. */
function mainWindowStart(gateVisible: React.RefObject<boolean>): WindowStart {
  let stopSync: (() => void) | null = null;
  let stopped = false;
  const stopCollector: (() => void)[] = [];
  return {
    main: {
      // The habits' bar sits above the schedule on the today page: read with it, so the list does
      // not move down when the bar comes.
      readFirstMain: [() => useGoals.getState().hydrate()],
      hydrateMain: [() => useChat.getState().hydrate(), () => useMemory.getState().hydrate(), () => useFocus.getState().hydrate()],
      startReminders,
      startAttachmentCollector: () => {
        void startAttachmentCollector().then((stop) => {
          if (stopped) return stop();
          stopCollector.push(stop);
          // End-to-end tests that write files of their own wait for the pass at start.
          if (underAutomation()) window.__noltCollectorReady = true;
        });
      },
      recordLaunch: () => track('perf_launch', { cold_ms: Math.round(performance.now()) }),
      armMemoryProbe: () => startMemoryProbe(() => platform.processMemoryMb()),
      startSyncWiring: () => {
        stopSync = startSyncWiring();
      },
    },
    wire(listen) {
      const cleanups: (() => void)[] = [
        () => stopSync?.(),
        () => {
          stopped = true;
          for (const stop of stopCollector.splice(0)) stop();
        },
      ];
      installCrashHooks();
      cleanups.push(afterNextPaint(() => markStart('page shown')));
      cleanups.push(markPaintedOnceRead(useSchedule, 'schedule'), markPaintedOnceRead(useChat, 'chat'));
      cleanups.push(preventStrayFileDrops());
      cleanups.push(wireFocus(platform), exposeStoresToAutomation(), startFocusRestore());
      // The schedule's last change is stored without waiting for its frame: the app ends soon.
      cleanups.push(platform.onQuitRequested(() => void useSchedule.getState().lastSave().catch(() => undefined)));
      cleanups.push(
        watchPrivacyVsSync({
          layout: layoutMode(),
          subscribe: (listener) => usePrefs.subscribe((next, prev) => listener(next as PrefsRecord, prev as PrefsRecord)),
          setPrefs: (partial) => usePrefs.getState().setPrefs(partial),
          toast: (text, icon) => pushToast({ text, icon, ttl: 6000 }),
        }),
      );

      cleanups.push(
        platform.onSayFromMini((said) => {
          const text = said.trim();
          if (!text) return;
          usePrefs.getState().setView('today');
          const { enabled, authed } = useAccount.getState();
          const mode = chatSendMode(enabled, authed, useLocalAi.getState().ready);
          if (miniSayAction(gateVisible.current, mode) === 'draft') useChat.getState().setDraft(text);
          else void useChat.getState().send(text);
        }),
      );

      const handleAddDraft = createMiniDraftHandler({
        schedule: () => useSchedule.getState(),
        whenRead: async (change) => {
          const entry = enterWhenRead(change);
          return entry.held ? entry.added : entry.value;
        },
        saved: () => useSchedule.getState().lastSave(),
        validate: draftProblem,
        now: () => new Date().toISOString(),
      });
      cleanups.push(platform.onAddDraftFromMini(handleAddDraft));
      cleanups.push(platform.onRemoveFromMini((kind, id) => handleRemoveFromMini(() => useSchedule.getState(), kind, id)));

      const flushUsage = () => void flushTelemetry();
      listen(window, 'pagehide', flushUsage);
      const flushTimer = setInterval(flushUsage, TELEMETRY_FLUSH_MS);
      cleanups.push(() => clearInterval(flushTimer));

      cleanups.push(platform.onOpenSettings(() => usePrefs.getState().setView('settings')));

      void offerUpdate(() => platform.checkUpdate());

      listen(window, 'keydown', ((e: KeyboardEvent) => {
        if (!e.ctrlKey || (e.key !== 'n' && e.key !== 'N')) return;
        e.preventDefault();
        useChat.getState().newSession();
        usePrefs.getState().setView('today');
      }) as EventListener);
      return cleanups;
    },
  };
}

function MainWindow({ gateVisible }: { gateVisible: React.RefObject<boolean> }) {
  const gate = useLoginGate();
  gateVisible.current = gate.visible;
  return (
    <main data-testid="app-root" data-login-gate={gate.visible ? (gate.forced ? 'forced' : 'visible') : 'off'} className="h-full">
      {gate.visible ? (
        <>
          <LoginScreen forced={gate.forced} />
          <Toaster />
        </>
      ) : (
        <DesktopShell gateVisible={false} />
      )}
      <ChannelBadge />
    </main>
  );
}

export function MainWindowRoot() {
  const gateVisible = useRef(false);
  useWindowStart(useCallback(() => mainWindowStart(gateVisible), []));
  return <MainWindow gateVisible={gateVisible} />;
}
