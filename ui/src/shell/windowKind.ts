// Which window this page is in. Both windows load the same page; the mini window's address ends
// in "#/mini", and anything that begins that way is the mini bar.
export type WindowKind = 'main' | 'mini';

export function windowKindOf(hash: string | null | undefined): WindowKind {
  return typeof hash === 'string' && hash.startsWith('#/mini') ? 'mini' : 'main';
}

/** Written before the first render, so the style sheet can make the mini window see-through. */
export function markWindowKind(
  root: HTMLElement = document.documentElement,
  hash: string = window.location.hash,
): WindowKind {
  const kind = windowKindOf(hash);
  root.setAttribute('data-window', kind);
  return kind;
}
