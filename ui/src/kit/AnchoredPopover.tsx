import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { placePopover, type AnchorRect } from './anchored';
import { usePopup, type PopupOptions } from './popups';

/** Before measuring: at the anchor's bottom-left corner; after: placed to fit the viewport. */
export function useAnchoredPosition(
  popover: RefObject<HTMLElement | null>,
  anchor: AnchorRect | null | undefined,
): { left: number; top: number } {
  const initial = { left: anchor?.left ?? 0, top: anchor?.bottom ?? 0 };
  const [pos, setPos] = useState(initial);
  const anchorKey = anchor ? `${anchor.left},${anchor.top},${anchor.bottom}` : '';
  useLayoutEffect(() => {
    const el = popover.current;
    if (!anchor) {
      setPos({ left: 0, top: 0 });
      return;
    }
    if (!el) {
      setPos({ left: anchor.left, top: anchor.bottom });
      return;
    }
    const rect = el.getBoundingClientRect();
    setPos(
      placePopover(anchor, { width: rect.width, height: rect.height }, { width: window.innerWidth, height: window.innerHeight }),
    );
    // the anchor's numbers are the dependency, not the object's identity
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [anchorKey, popover]);
  return pos;
}

export interface DismissOptions {
  /** The pop-up's element: it takes the focus when it opens and gives it back when it closes. */
  root?: RefObject<HTMLElement | null>;
  /** Enter while the pop-up is on top (see usePopup). */
  onEnter?: PopupOptions['onEnter'];
}

/**
 * Closes a floating panel on a press outside it (`isInside` says what counts as inside) and on
 * Escape while it is the top pop-up; Escape goes no further once `onEscape` has had its say
 * (true: it handled the key in a lesser way, e.g. closed a picker of the panel).
 */
export function useDismiss(
  isInside: (target: Node) => boolean,
  onClose: () => void,
  onEscape: () => boolean = () => false,
  options: DismissOptions = {},
): void {
  const latest = useRef({ isInside, onClose, onEscape });
  latest.current = { isInside, onClose, onEscape };
  const noElement = useRef<HTMLElement>(null);
  usePopup(options.root ?? noElement, {
    onEscape: () => {
      if (!latest.current.onEscape()) latest.current.onClose();
    },
    onEnter: options.onEnter,
    focus: !!options.root,
  });
  useEffect(() => {
    const onPress = (event: Event) => {
      const target = event.target as Node | null;
      if (target && latest.current.isInside(target)) return;
      latest.current.onClose();
    };
    document.addEventListener('pointerdown', onPress, true);
    return () => document.removeEventListener('pointerdown', onPress, true);
  }, []);
}

export interface AnchoredPopoverProps {
  anchorSel: string;
  onClose: () => void;
  width?: number | string;
  children: ReactNode;
}

export function AnchoredPopover({ anchorSel, onClose, width, children }: AnchoredPopoverProps) {
  const ref = useRef<HTMLDivElement>(null);
  // Looked up once per selector, after the page around the popover is in place.
  const [anchorEl, setAnchorEl] = useState<Element | null>(null);
  useLayoutEffect(() => setAnchorEl(document.querySelector(anchorSel)), [anchorSel]);
  const rect = useMemo<AnchorRect | null>(() => {
    if (!anchorEl) return null;
    const r = anchorEl.getBoundingClientRect();
    return { left: r.left, top: r.top, bottom: r.bottom };
  }, [anchorEl]);
  const pos = useAnchoredPosition(ref, rect);
  useDismiss((target) => !!(ref.current?.contains(target) || anchorEl?.contains(target)), onClose, undefined, { root: ref });

  return createPortal(
    <div
      ref={ref}
      data-anchored-pop=""
      tabIndex={-1}
      className="fixed z-[60] rounded-xl border border-line bg-panel p-3 shadow-pop outline-none"
      style={{ left: pos.left, top: pos.top, width }}
    >
      {children}
    </div>,
    document.body,
  );
}
