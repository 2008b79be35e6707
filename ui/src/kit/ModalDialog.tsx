// A dialog over a dimmed page, marked data-modal so the page's own keys leave it alone. It takes
// the focus when it opens and keeps Tab inside; Escape and Enter reach it wherever the focus is,
// but only while it is the top pop-up, so a dialog opened from another dialog cannot save or
// close the one under it. A click on the dim background closes it.
import { X } from 'lucide-react';
import { useRef, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from 'react';
import { usePopup } from './popups';

export interface ModalDialogProps {
  title: string;
  hint?: string;
  width: number;
  onClose: () => void;
  /** Enter while the dialog is on top (the event is the page's own key press). */
  onEnter?: (event: KeyboardEvent) => void;
  /** Other keys pressed inside the dialog. */
  onKeyDown?: (event: ReactKeyboardEvent<HTMLDivElement>) => void;
  children: ReactNode;
  testId?: string;
}

export function ModalDialog({ title, hint, width, onClose, onEnter, onKeyDown, children, testId }: ModalDialogProps) {
  const panel = useRef<HTMLDivElement>(null);
  usePopup(panel, { modal: true, onEscape: onClose, onEnter: onEnter ?? (() => {}) });
  return (
    <div
      data-modal=""
      className="fixed inset-0 z-50 flex items-center justify-center bg-scrim"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
      onKeyDown={onKeyDown}
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        data-testid={testId}
        tabIndex={-1}
        className="max-h-[90vh] overflow-y-auto rounded-xl bg-bg p-4 shadow-2xl outline-none"
        style={{ width }}
      >
        <div className="mb-3 flex items-start justify-between gap-2">
          <div>
            <h2 className="text-[15px] font-semibold text-ink">{title}</h2>
            {hint && <p className="mt-0.5 text-[11.5px] text-faint">{hint}</p>}
          </div>
          <button type="button" aria-label="关闭" onClick={onClose} className="rounded p-1 text-faint hover:bg-raised hover:text-ink">
            <X aria-hidden="true" size={15} />
          </button>
        </div>
        {children}
      </div>
    </div>
  );
}
