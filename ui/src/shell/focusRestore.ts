// Keeps the keyboard user's place: when the focused element leaves the page (a row deleted, a
// panel closed), the focus goes to its nearest remaining neighbour instead of the page's body.

export const FOCUSABLE_SELECTOR =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

interface ChainEntry {
  element: Element;
  parent: Node | null;
  next: Element | null;
  previous: Element | null;
}

/** The first of the entry's next sibling, previous sibling and parent still in the document. */
export function focusRestoreTarget(entry: Omit<ChainEntry, 'element'>, doc: Document = document): Element | null {
  for (const candidate of [entry.next, entry.previous, entry.parent]) {
    if (candidate instanceof Element && doc.contains(candidate)) return candidate;
  }
  return null;
}

/** Focuses the element, else its first focusable descendant, else the element made focusable. */
export function focusOrFirstFocusable(element: Element): void {
  const target = element.matches(FOCUSABLE_SELECTOR) ? element : element.querySelector(FOCUSABLE_SELECTOR);
  if (target instanceof HTMLElement) {
    target.focus();
    return;
  }
  if (element instanceof HTMLElement) {
    element.setAttribute('tabindex', '-1');
    element.focus();
  }
}

/** Installs the focus restore on the document; gives the function that removes it. */
export function startFocusRestore(doc: Document = document): () => void {
  let chain: ChainEntry[] | null = null;
  let focused: Element | null = null;

  const onFocusIn = (event: FocusEvent) => {
    const target = event.target;
    if (!(target instanceof Element)) return;
    focused = target;
    chain = [];
    for (let el: Element | null = target; el && el !== doc.body && el !== doc.documentElement; el = el.parentElement) {
      chain.push({
        element: el,
        parent: el.parentNode,
        next: el.nextElementSibling,
        previous: el.previousElementSibling,
      });
    }
  };

  const observer = new MutationObserver(() => {
    if (!chain || !focused || doc.contains(focused)) return;
    const active = doc.activeElement;
    const recorded = chain;
    chain = null;
    focused = null;
    // The page moved the focus itself.
    if (active && active !== doc.body) return;
    const entry = recorded.find((e) => !doc.contains(e.element) && e.parent !== null && doc.contains(e.parent));
    if (!entry) return;
    const target = focusRestoreTarget(entry, doc);
    if (target) focusOrFirstFocusable(target);
  });

  doc.addEventListener('focusin', onFocusIn, true);
  observer.observe(doc.body, { childList: true, subtree: true });
  return () => {
    doc.removeEventListener('focusin', onFocusIn, true);
    observer.disconnect();
  };
}
