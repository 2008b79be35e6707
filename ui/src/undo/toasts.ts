// The toast store: the short receipts, warnings and undo offers shown at the bottom of the
// window. At most three show at once; a toast with actions stays until the user's next click or
// key press elsewhere (at most holdMs), one without actions goes after its time to live.
import { create } from 'zustand';
import { isModifierOnly, isUndoShortcut } from './keys';
import { recordUndo, undoById } from './undoLog';

export type ToastIcon = 'check' | 'undo' | 'bell';

export interface ToastAction {
  label: string;
  onAction: () => void;
  undo?: boolean;
}

export interface Toast {
  id: number;
  text: string;
  icon?: ToastIcon;
  badge?: string;
  actions?: ToastAction[];
  ttl: number;
  scope?: string;
  key?: string;
}

export interface ToastOptions {
  text: string;
  icon?: ToastIcon;
  badge?: string;
  ttl?: number;
  actions?: ToastAction[];
  actionLabel?: string;
  onAction?: () => void;
  undo?: boolean;
  holdMs?: number;
  scope?: string;
  key?: string;
}

export const TOAST_LIMIT = 3;
export const DEFAULT_TTL_MS = 5000;
export const DEFAULT_HOLD_MS = 120000;

interface ToastState {
  toasts: Toast[];
  push: (options: ToastOptions) => number;
  dismiss: (id: number) => void;
  dismissScope: (scope: string) => void;
  dismissKey: (key: string) => void;
}

let nextToastId = 1;
let pushedCount = 0;
const sticky = new Set<number>();
let watcherInstalled = false;

/** How many toasts have been pushed since the page loaded (the undo shortcut compares it). */
export function toastsPushed(): number {
  return pushedCount;
}

function insideToaster(target: EventTarget | null): boolean {
  const node = target as Element | null;
  if (!node || typeof (node as Element).closest !== 'function') return false;
  return node.closest('[data-testid="toaster"]') !== null;
}

function onPress(event: Event): void {
  if (event.type === 'keydown') {
    const key = event as KeyboardEvent;
    if (isUndoShortcut(key) || isModifierOnly(key)) return;
  }
  if (insideToaster(event.target)) return;
  const { dismiss } = useToasts.getState();
  for (const id of [...sticky]) dismiss(id);
}

function installWatcher(): void {
  if (watcherInstalled || typeof document === 'undefined') return;
  document.addEventListener('pointerdown', onPress, true);
  document.addEventListener('keydown', onPress, true);
  watcherInstalled = true;
}

function removeWatcher(): void {
  if (!watcherInstalled) return;
  document.removeEventListener('pointerdown', onPress, true);
  document.removeEventListener('keydown', onPress, true);
  watcherInstalled = false;
}

function forgetSticky(id: number): void {
  if (sticky.delete(id) && sticky.size === 0) removeWatcher();
}

export const useToasts = create<ToastState>()((set, get) => ({
  toasts: [],

  push(options) {
    const id = nextToastId++;
    pushedCount++;
    const ttl = options.ttl ?? DEFAULT_TTL_MS;
    let actions: ToastAction[] | undefined = options.actions ? options.actions.map((a) => ({ ...a })) : undefined;
    if (!actions && options.actionLabel !== undefined && options.onAction) {
      actions = [{ label: options.actionLabel, onAction: options.onAction, undo: options.undo }];
    }
    if (actions && actions.length === 0) actions = undefined;

    const toast: Toast = { id, text: options.text, ttl };
    if (options.icon !== undefined) toast.icon = options.icon;
    if (options.badge !== undefined) toast.badge = options.badge;
    if (options.scope !== undefined) toast.scope = options.scope;
    if (options.key !== undefined) toast.key = options.key;

    const undoAction = actions?.find((a) => a.undo);
    if (undoAction) {
      const handler = undoAction.onAction;
      const entryId = recordUndo(options.text, () => {
        handler();
        get().dismiss(id);
      });
      undoAction.onAction = () => {
        undoById(entryId);
      };
    }
    if (actions) toast.actions = actions;

    const kept = get().toasts.slice(-(TOAST_LIMIT - 1));
    for (const dropped of get().toasts) if (!kept.includes(dropped)) forgetSticky(dropped.id);
    set({ toasts: [...kept, toast] });

    let lifetime = ttl;
    if (actions) {
      sticky.add(id);
      installWatcher();
      const hold = options.holdMs;
      const usable = typeof hold === 'number' && Number.isFinite(hold) && hold > 0;
      if (hold !== undefined && !usable) {
        console.warn('[toast] holdMs 用不了(要正的有限数),已退回默认兜底:', hold, options.text);
      }
      lifetime = usable ? hold : DEFAULT_HOLD_MS;
    } else if (options.holdMs !== undefined) {
      console.warn('[toast] holdMs 只对带动作的回执有效 —— 这条没有动作,已按 ttl 收场:', options.text);
    }
    setTimeout(() => get().dismiss(id), lifetime);
    return id;
  },

  dismiss(id) {
    forgetSticky(id);
    const toasts = get().toasts;
    if (toasts.some((t) => t.id === id)) set({ toasts: toasts.filter((t) => t.id !== id) });
  },

  dismissScope(scope) {
    for (const t of get().toasts) if (t.scope === scope) get().dismiss(t.id);
  },

  dismissKey(key) {
    for (const t of get().toasts) if (t.key === key) get().dismiss(t.id);
  },
}));

/** Shorthand for the many callers that only push. */
export function pushToast(options: ToastOptions): number {
  return useToasts.getState().push(options);
}

/** Tests only. */
export function resetToastsForTests(): void {
  for (const id of [...sticky]) forgetSticky(id);
  useToasts.setState({ toasts: [] });
  nextToastId = 1;
  pushedCount = 0;
}
