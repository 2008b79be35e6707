// End-to-end tests drive the record stores of the running app before their pages exist. The
// stores are reachable from the page only while the shell runs under automation (`--automation`,
// which marks the page as controlled by WebDriver); a normal run exposes nothing.
import { setStallLimitMs } from '../assistant/agent/localChannel';
import { useLocalAi } from '../assistant/turn/localAi';
import { useChat } from '../assistant';
import { useFocus } from '../focus/useFocus';
import { useGoals } from '../goals/useGoals';
import { useMemory } from '../memory/useMemory';
import { collectAttachments } from '../attachments/collector';
import { useAttachments } from '../attachments/useAttachments';
import { useReminders } from '../reminders/useReminders';
import { usePicks } from '../schedule/picks';
import { useSchedule } from '../schedule/useSchedule';
import { lendStoresToAutomation, underAutomation } from './automation';

declare global {
  interface Window {
    /** When each store finished its first read, in milliseconds since the page began loading. */
    __noltHydratedAt?: Record<string, number>;
  }
}

interface Hydrating {
  getState(): { hydrated: boolean };
  subscribe(listener: (state: { hydrated: boolean }) => void): () => void;
}

/** Exposes the stores to WebDriver's scripts when under automation; gives the function that withdraws them. */
export function exposeStoresToAutomation(): () => void {
  if (!underAutomation()) return () => undefined;
  const stores: Record<string, Hydrating> = {
    chat: useChat,
    memory: useMemory,
    goals: useGoals,
    focus: useFocus,
    schedule: useSchedule,
    attachments: useAttachments,
  };
  // The pick store says what the detail panel shows, the local engine's store an install's
  // progress, and the collector runs a pass on demand; none has documents to read. The reminder
  // store is lent for its refresh, which a benchmark times.
  const takeBack = lendStoresToAutomation({
    ...stores,
    reminders: useReminders,
    picks: usePicks,
    localAi: useLocalAi,
    attachmentCollector: { collectAttachments },
    // How long the local engine may stay silent in a reply, set short by a test that stalls it.
    localEngine: { setStallLimitMs },
  });
  const stamps: Record<string, number> = (window.__noltHydratedAt = {});
  const unsubscribe = Object.entries(stores).map(([name, store]) => {
    const stamp = (state: { hydrated: boolean }) => {
      if (state.hydrated && !(name in stamps)) stamps[name] = performance.now();
    };
    stamp(store.getState());
    return store.subscribe(stamp);
  });
  return () => {
    for (const off of unsubscribe) off();
    takeBack();
    delete window.__noltHydratedAt;
  };
}
