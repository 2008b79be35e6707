// Under WebDriver (the app started with --automation, its views marked as controlled by it) the
// page lends its stores to the end-to-end tests, so they can change what a settings page would
// change and read what a window holds. A page that no driver controls offers nothing.
export function lendStoresToAutomation(stores: Record<string, unknown>): void {
  if (typeof navigator === 'undefined' || navigator.webdriver !== true) return;
  (window as unknown as { __noltStores?: Record<string, unknown> }).__noltStores = stores;
}
