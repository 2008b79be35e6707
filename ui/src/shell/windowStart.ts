// What each window's page does once at its first mount: the start-up chain (the stores both
// windows read, then the main window's own reads and background jobs) and the listeners both
// windows install (the network state, the mock's schedule), then the window's own wiring.
import { useEffect } from 'react';

import { useAccount } from '../account/useAccount';
import { refreshLocalAiReady } from '../assistant/turn/localAi';
import { MOCK_KIND, platform, serveMockSchedule } from '../platform';
import { usePrefs } from '../prefs';
import { useSchedule } from '../schedule/useSchedule';
import { runStartup, type StartupJobs } from './startup';

export type Listen = (target: Window, event: string, handler: EventListener) => void;

/** The main window's reads and background jobs, run after the reads both windows share. */
export type MainJobs = Omit<StartupJobs, 'isMain' | 'readFirst' | 'hydrateBoth' | 'syncMe'>;

export interface WindowStart {
  /** Present in the main window only: the mini window starts no job of its own. */
  main?: MainJobs;
  /** Installs the window's own listeners once the chain has started; gives what removes them. */
  wire(listen: Listen): (() => void)[];
}

/** The mini window's chain has nothing after the shared reads; these never run there. */
const NO_MAIN_JOBS: MainJobs = {
  hydrateMain: [],
  recordLaunch: () => undefined,
  armMemoryProbe: () => () => undefined,
};

function setOfflineFromBrowser() {
  usePrefs.getState().setOffline(typeof navigator !== 'undefined' && navigator.onLine === false);
}

/** Runs `start` once at the first mount; the cleanups run in reverse when the page's root unmounts. */
export function useWindowStart(start: () => WindowStart) {
  useEffect(() => {
    const part = start();
    const account = useAccount.getState();
    const run = runStartup({
      isMain: part.main !== undefined,
      readFirst: [() => usePrefs.getState().hydratePrefs(), () => useSchedule.getState().hydrate()],
      hydrateBoth: [
        () => Promise.all([account.hydrateAccount(), account.loadMethods()]),
        // Whether the local engine is installed: the chat column, the send mode and a line said in
        // the mini bar read it from the start.
        () => refreshLocalAiReady(),
      ],
      syncMe: () => useAccount.getState().syncMe(),
      ...(part.main ?? NO_MAIN_JOBS),
    });
    // A failed start of the background jobs reaches the crash hooks as an unhandled rejection.
    void run.done;

    const cleanups: (() => void)[] = [run.stop];
    const listen: Listen = (target, event, handler) => {
      target.addEventListener(event, handler);
      cleanups.push(() => target.removeEventListener(event, handler));
    };

    // In a plain browser the mini page and the main page are one tab: the mock hands the mini
    // bar's captures straight to this page's schedule.
    if (platform.kind === MOCK_KIND) cleanups.push(serveMockSchedule(() => useSchedule.getState()));

    // Both windows follow the network state.
    setOfflineFromBrowser();
    listen(window, 'online', setOfflineFromBrowser);
    listen(window, 'offline', setOfflineFromBrowser);

    cleanups.push(...part.wire(listen));
    return () => {
      for (const cleanup of cleanups.reverse()) cleanup();
    };
    // Installed once at the first mount.
  }, [start]);
}
