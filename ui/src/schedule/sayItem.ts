// An item said in one line of plain Chinese (the first item of the welcome, the phone's capture
// line): parsed by the quick-add parser, added with a chat source, confirmed by a toast.
import dayjs from 'dayjs';
import { pushToast } from '../undo/toasts';
import { nowMs } from './clock';
import { parseQuickAdd } from './quickAdd';
import { useSchedule } from './useSchedule';

/** The toast for an item said in one line: its start or due time when it has one, then its title. */
export function savedItemToast(draft: { title: string; startAt?: string; dueAt?: string }): string {
  const at = draft.startAt ?? draft.dueAt;
  return at ? `记下了 · ${dayjs(at).format('M月D日 HH:mm')} ${draft.title}` : `记下了 · ${draft.title}`;
}

/**
 * Adds the line (already trimmed, not empty) as an item and tells the user. False when the store
 * refused it (its documents unread or read-only): its reason is the toast and nothing is kept, so
 * the caller keeps the line for another try. True once the store holds the item; "记下了" comes
 * only after the save, and a failed save shows the writer's own notice instead (the item stays in
 * the store and goes out with the next save, so trying again would only add it twice).
 */
export async function addSaidItem(line: string): Promise<boolean> {
  const draft = parseQuickAdd(line);
  const schedule = useSchedule.getState();
  try {
    schedule.addDraft(draft, { kind: 'chat', text: line, at: new Date(nowMs()).toISOString() });
  } catch (error) {
    pushToast({ text: error instanceof Error ? error.message : String(error), icon: 'bell', ttl: 8000 });
    return false;
  }
  try {
    await schedule.lastSave();
    pushToast({ text: savedItemToast(draft), icon: 'check' });
  } catch {
    // The serial writer has raised the write-failure notice.
  }
  return true;
}
