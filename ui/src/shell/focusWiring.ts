// The main window's wiring of the focus timer: the one-second ticker, the host's done
// notification with the page's own as fallback, and the stop on the tray's quit.
import {
  FOCUS_DONE_BODY,
  FOCUS_DONE_TEXT,
  focusEndText,
  setFocusRecordHook,
  setFocusToastHooks,
  startFocusTicker,
  useFocus,
} from '../focus/useFocus';
import type { Platform } from '../platform/types';

type FocusBridge = Pick<Platform, 'scheduleFocusToast' | 'cancelFocusToast' | 'notifyReminder' | 'onQuitRequested'>;

/** Installs the focus wiring; gives the function that removes all of it. */
export function wireFocus(bridge: FocusBridge): () => void {
  // Whether the host took the done notification of the running pomodoro. An answer that comes
  // after a later schedule or cancel is about an older request and is not kept.
  let accepted = false;
  let request = 0;

  setFocusToastHooks({
    scheduleFocusDoneToast(atMs) {
      accepted = false;
      const mine = ++request;
      void bridge.scheduleFocusToast({ at: atMs, title: FOCUS_DONE_TEXT, body: FOCUS_DONE_BODY }).then((ok) => {
        if (mine === request) accepted = ok;
      });
    },
    cancelFocusDoneToast() {
      accepted = false;
      request++;
      void bridge.cancelFocusToast().catch(() => undefined);
    },
  });

  setFocusRecordHook((record, ended) => {
    if (record.endedBy !== 'done' || !ended.byUser || accepted) return;
    void bridge
      .notifyReminder({ id: `focus:${record.id}`, kind: 'focus', title: focusEndText(record), body: FOCUS_DONE_BODY, intrusive: false })
      .catch(() => undefined);
  });

  const stopTicker = startFocusTicker();
  const offQuit = bridge.onQuitRequested(() => void useFocus.getState().stop());

  return () => {
    offQuit();
    stopTicker();
    setFocusToastHooks(null);
    setFocusRecordHook(null);
  };
}
