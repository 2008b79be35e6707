// Opens the browser's own date or time picker on click or focus. Focus and click arrive together,
// so a second request for the same input within 300 ms is ignored.
import type { SyntheticEvent } from 'react';

export const PICKER_REPEAT_MS = 300;

const lastOpened = new WeakMap<Element, number>();

function open(event: SyntheticEvent<HTMLInputElement>): void {
  const input = event.currentTarget;
  const now = Date.now();
  const last = lastOpened.get(input);
  if (last !== undefined && now - last < PICKER_REPEAT_MS) return;
  lastOpened.set(input, now);
  const picker = (input as HTMLInputElement & { showPicker?: () => void }).showPicker;
  if (typeof picker !== 'function') return;
  try {
    picker.call(input);
  } catch {
    // the browser refused (not allowed without a user gesture, or unsupported type)
  }
}

export const nativePickerProps = { onClick: open, onFocus: open };
