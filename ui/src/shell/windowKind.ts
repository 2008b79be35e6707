// The window kind on the document root, so the style sheet can make the mini window see-through.
import { windowKindOf, type WindowKind } from '../platform/env';

/** Written before the first render. */
export function markWindowKind(
  root: HTMLElement = document.documentElement,
  hash: string = window.location.hash,
): WindowKind {
  const kind = windowKindOf(hash);
  root.setAttribute('data-window', kind);
  return kind;
}
