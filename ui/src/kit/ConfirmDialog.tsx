// The app's own yes-or-no question over a dimmed page, in place of the browser's confirm(): the
// question, a way out and a way forward. The forward button has the focus when it opens; Tab and
// Shift+Tab stay among the dialog's buttons, Escape or a press on the dim background answers no,
// and the focus goes back to where it was when the dialog closes.
import { useEffect, useRef, type KeyboardEvent } from 'react';
import { ModalDialog } from './ModalDialog';

export interface ConfirmDialogProps {
  /** The heading of the dialog. */
  title: string;
  /** The question; each line break starts a new line. */
  message: string;
  confirmLabel?: string;
  cancelLabel?: string;
  onConfirm: () => void;
  onCancel: () => void;
  testId?: string;
}

function keepFocusInside(event: KeyboardEvent<HTMLDivElement>) {
  // At either end the dialog's own trap has already moved the focus round.
  if (event.key !== 'Tab' || event.defaultPrevented) return;
  const buttons = [...event.currentTarget.querySelectorAll<HTMLElement>('[role="dialog"] button:not([disabled])')];
  if (buttons.length === 0) return;
  const at = buttons.indexOf(document.activeElement as HTMLElement);
  const next = event.shiftKey ? (at <= 0 ? buttons.length - 1 : at - 1) : at < 0 || at === buttons.length - 1 ? 0 : at + 1;
  event.preventDefault();
  buttons[next].focus();
}

export function ConfirmDialog({ title, message, confirmLabel = '确定', cancelLabel = '取消', onConfirm, onCancel, testId = 'confirm-dialog' }: ConfirmDialogProps) {
  const forward = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    forward.current?.focus();
    return () => before?.focus?.();
  }, []);
  return (
    <ModalDialog title={title} width={360} onClose={onCancel} onKeyDown={keepFocusInside} testId={testId}>
      <p data-testid="confirm-message" className="whitespace-pre-line text-[13px] leading-relaxed text-sub">
        {message}
      </p>
      <div className="mt-4 flex justify-end gap-2">
        <button
          type="button"
          onClick={onCancel}
          className="t-fast rounded-lg border border-line-control px-3 py-1.5 text-[12.5px] text-ink hover:bg-raised focus-visible:outline focus-visible:outline-2 focus-visible:outline-accent"
        >
          {cancelLabel}
        </button>
        <button
          ref={forward}
          type="button"
          onClick={onConfirm}
          className="t-fast rounded-lg bg-accent px-3 py-1.5 text-[12.5px] text-on-accent hover:bg-accent-hover focus-visible:outline focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-accent"
        >
          {confirmLabel}
        </button>
      </div>
    </ModalDialog>
  );
}
