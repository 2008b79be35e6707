// A dialog over a dimmed page, marked data-modal so the page's own keys leave it alone. A click on
// the dim background closes it; its keys (Enter, Escape) stay inside and never reach what lies
// beneath, so a dialog opened from another dialog cannot save or close the one under it.
import { X } from 'lucide-react';
import type { KeyboardEvent, ReactNode } from 'react';

export interface ModalDialogProps {
  title: string;
  hint?: string;
  width: number;
  onClose: () => void;
  onKeyDown?: (event: KeyboardEvent<HTMLDivElement>) => void;
  children: ReactNode;
  testId?: string;
}

export function ModalDialog({ title, hint, width, onClose, onKeyDown, children, testId }: ModalDialogProps) {
  return (
    <div
      data-modal=""
      className="fixed inset-0 z-50 flex items-center justify-center bg-scrim"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
      onKeyDown={(event) => {
        onKeyDown?.(event);
        if (event.key === 'Escape') {
          event.preventDefault();
          onClose();
        }
        if (event.key === 'Escape' || event.key === 'Enter') event.stopPropagation();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={title}
        data-testid={testId}
        className="max-h-[90vh] overflow-y-auto rounded-xl bg-bg p-4 shadow-2xl"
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
