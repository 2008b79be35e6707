// End-to-end tests drive the record stores of the running app before their pages exist. The
// stores are reachable from the page only while the shell runs under automation (`--automation`,
// which marks the page as controlled by WebDriver); a normal run exposes nothing.
import { useChat } from '../assistant/useChat';
import { useFocus } from '../focus/useFocus';
import { useGoals } from '../goals/useGoals';
import { useMemory } from '../memory/useMemory';
import { useSchedule } from '../schedule/useSchedule';

declare global {
  interface Window {
    __noltStores?: Record<string, unknown>;
  }
}

export function underAutomation(): boolean {
  return typeof navigator !== 'undefined' && navigator.webdriver === true;
}

/** Exposes the stores to WebDriver's scripts when under automation; gives the function that withdraws them. */
export function exposeStoresToAutomation(): () => void {
  if (!underAutomation()) return () => undefined;
  window.__noltStores = { chat: useChat, memory: useMemory, goals: useGoals, focus: useFocus, schedule: useSchedule };
  return () => {
    delete window.__noltStores;
  };
}
