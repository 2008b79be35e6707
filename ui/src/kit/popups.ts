// One rule for every pop-up (dialog, menu, popover, a field's picker): the open ones form a stack,
// the last opened on top, and only the top one hears Escape and Enter, wherever the focus is. A
// pop-up takes the focus when it opens (a dialog keeps Tab inside itself), and when it closes the
// focus goes back to what opened it, unless the user has put it somewhere else meanwhile.
import { createFocusTrap, type FocusTrap } from 'focus-trap';
import { useLayoutEffect, useRef, type RefObject } from 'react';
import { focusable } from 'tabbable';

export interface PopupOptions {
  /** Escape while on top. */
  onEscape: () => void;
  /**
   * Enter while on top: a handler; 'pass' for a field's picker, which leaves Enter to its field
   * and to what lies under it; nothing for a pop-up whose focused control answers Enter itself.
   */
  onEnter?: ((event: KeyboardEvent) => void) | 'pass';
  /** A dialog: Tab stays inside it while it is open. */
  modal?: boolean;
  /** Where the focus goes on opening; false leaves it where it is (a field's picker). */
  focus?: boolean;
}

interface Entry {
  options: RefObject<PopupOptions>;
}

const stack: Entry[] = [];

/** Whether a pop-up is open (for page-wide keys that must leave pop-ups alone). */
export function popupOpen(): boolean {
  return stack.length > 0;
}

function onEscapeKey(event: KeyboardEvent): void {
  if (event.key !== 'Escape' || event.isComposing) return;
  const top = stack[stack.length - 1];
  if (!top) return;
  event.preventDefault();
  event.stopPropagation();
  top.options.current.onEscape();
}

// Enter is heard after the focused control's own handlers (a field commits its text first), so on
// the way back up, at the document.
function onEnterKey(event: KeyboardEvent): void {
  if (event.key !== 'Enter') return;
  for (let i = stack.length - 1; i >= 0; i--) {
    const handler = stack[i].options.current.onEnter;
    if (handler === 'pass') continue;
    if (handler) {
      event.stopPropagation();
      handler(event);
    }
    return;
  }
}

function push(entry: Entry): void {
  if (stack.length === 0) {
    document.addEventListener('keydown', onEscapeKey, true);
    document.addEventListener('keydown', onEnterKey);
  }
  stack.push(entry);
}

function pop(entry: Entry): void {
  const at = stack.indexOf(entry);
  if (at >= 0) stack.splice(at, 1);
  if (stack.length === 0) {
    document.removeEventListener('keydown', onEscapeKey, true);
    document.removeEventListener('keydown', onEnterKey);
  }
}

const nothingFocused = () => !document.activeElement || document.activeElement === document.body;

/** The first control of a pop-up, or the pop-up itself when it has none. */
function firstControl(root: HTMLElement): HTMLElement {
  const autofocus = root.querySelector<HTMLElement>('[autofocus],[data-autofocus]');
  if (autofocus) return autofocus;
  return focusable(root, { displayCheck: 'none' }).find((el): el is HTMLElement => el instanceof HTMLElement && el.tabIndex >= 0) ?? root;
}

/**
 * Joins the pop-up whose element `root` holds to the stack while the calling component is
 * mounted. The element should carry tabIndex -1, so that it can hold the focus itself.
 */
export function usePopup(root: RefObject<HTMLElement | null>, options: PopupOptions): void {
  const latest = useRef(options);
  latest.current = options;
  const modal = !!options.modal;
  const takeFocus = options.focus !== false;
  useLayoutEffect(() => {
    const entry: Entry = { options: latest };
    const opener = document.activeElement instanceof HTMLElement && document.activeElement !== document.body ? document.activeElement : null;
    push(entry);
    const el = root.current;
    let trap: FocusTrap | null = null;
    if (el && takeFocus && !el.contains(document.activeElement)) firstControl(el).focus({ preventScroll: true });
    if (el && modal) {
      trap = createFocusTrap(el, {
        initialFocus: false,
        fallbackFocus: el,
        escapeDeactivates: false,
        clickOutsideDeactivates: false,
        allowOutsideClick: true,
        returnFocusOnDeactivate: false,
        // layout-free, so that controls count the same in every engine
        tabbableOptions: { displayCheck: 'none' },
      });
      trap.activate();
    }
    return () => {
      pop(entry);
      trap?.deactivate();
      if (!takeFocus && !modal) return;
      // Unless the user has put the focus elsewhere meanwhile (the pop-up is still on the page).
      const hadFocus = !!el && (el.contains(document.activeElement) || nothingFocused());
      if (hadFocus && opener?.isConnected) opener.focus({ preventScroll: true });
    };
    // opened once per mount; the handlers are read through `latest`
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
