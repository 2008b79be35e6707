// Under WebDriver (the app started with --automation, its views marked as controlled by it) the
// page lends its stores to the end-to-end tests, so they can change what a settings page would
// change and read what a window holds. A page that no driver controls offers nothing.

declare global {
  interface Window {
    __noltStores?: Record<string, unknown>;
    /** The attachment collector has run its pass at start. */
    __noltCollectorReady?: boolean;
  }
}

export function underAutomation(): boolean {
  return typeof navigator !== 'undefined' && navigator.webdriver === true;
}

/** Adds the stores to what the page lends; gives the function that takes these back. */
export function lendStoresToAutomation(stores: Record<string, unknown>): () => void {
  if (!underAutomation()) return () => undefined;
  window.__noltStores = { ...window.__noltStores, ...stores };
  return () => {
    const lent = { ...window.__noltStores };
    for (const name of Object.keys(stores)) delete lent[name];
    if (Object.keys(lent).length > 0) window.__noltStores = lent;
    else delete window.__noltStores;
  };
}
