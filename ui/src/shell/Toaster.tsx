// Draws the toasts the toast store holds: receipts, warnings and undo offers. The store decides
// which toasts exist and how long they live; this only shows them, runs an action when its
// button is pressed and removes the toast after it.
import { BellRing, Check, Undo2, type LucideIcon } from 'lucide-react';
import { layoutMode } from '../platform/env';
import { useToasts, type Toast, type ToastIcon } from '../undo/toasts';

export const TOAST_ICONS: Record<ToastIcon, LucideIcon> = {
  bell: BellRing,
  undo: Undo2,
  check: Check,
};

function ToastCard({ toast, phone }: { toast: Toast; phone: boolean }) {
  const dismiss = useToasts((s) => s.dismiss);
  const Icon = TOAST_ICONS[toast.icon ?? 'check'];
  const hasUndo = toast.actions?.some((a) => a.undo) ?? false;
  return (
    <div
      role="status"
      aria-atomic="true"
      data-toast-id={toast.id}
      data-icon={toast.icon ?? 'check'}
      className={
        'fade-in pointer-events-auto flex items-center gap-2.5 bg-bg text-ink ' +
        (phone
          ? 'w-full border-y border-line px-4 py-2.5'
          : 'max-w-[min(640px,calc(100vw-32px))] rounded-xl border border-line px-3.5 py-2 shadow-float')
      }
    >
      <Icon aria-hidden="true" size={15} className="shrink-0 text-accent-deep" data-toast-icon={toast.icon ?? 'check'} />
      <div className="min-w-0 flex-1">
        {toast.badge !== undefined && (
          <div className="mb-0.5 inline-block rounded bg-warn-soft px-1.5 text-[10px] leading-4 tabular-nums text-warn-ink">
            {toast.badge}
          </div>
        )}
        <div
          data-toast-text
          className={phone ? 'text-[13px] leading-snug break-words' : 'max-w-[420px] truncate text-[13px] leading-5'}
        >
          {toast.text}
          {hasUndo && <span className="sr-only">(或按 Ctrl+Z)</span>}
        </div>
      </div>
      {toast.actions?.map((action, i) => (
        <button
          key={i}
          type="button"
          className={
            't-fast shrink-0 rounded-md px-2 text-[12.5px] font-medium text-accent-deep hover:bg-accent-ghost ' +
            (phone ? 'h-11' : 'h-7')
          }
          onClick={() => {
            action.onAction();
            dismiss(toast.id);
          }}
        >
          {action.label}
        </button>
      ))}
    </div>
  );
}

export function Toaster() {
  const toasts = useToasts((s) => s.toasts);
  const phone = layoutMode() === 'mobile';
  return (
    <div
      role="status"
      aria-live="polite"
      aria-atomic="false"
      data-testid="toaster"
      data-layout={phone ? 'mobile' : 'desktop'}
      className={
        'pointer-events-none fixed inset-x-0 z-50 flex flex-col ' +
        (phone ? 'top-0 pt-safe' : 'bottom-5 items-center gap-2')
      }
    >
      {toasts.map((toast) => (
        <ToastCard key={toast.id} toast={toast} phone={phone} />
      ))}
    </div>
  );
}

export default Toaster;
