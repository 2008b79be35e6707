// The theme of the document: data-theme "dark" for the dark appearance, and for "system" while
// the system colour scheme is dark; "light" otherwise.
import type { Appearance } from './record';

export const DARK_QUERY = '(prefers-color-scheme: dark)';

function systemDark(): boolean {
  try {
    return typeof window.matchMedia === 'function' && window.matchMedia(DARK_QUERY).matches;
  } catch {
    return false;
  }
}

export function themeFor(appearance: Appearance, dark: boolean): 'light' | 'dark' {
  return appearance === 'dark' || (appearance === 'system' && dark) ? 'dark' : 'light';
}

export function applyTheme(appearance: Appearance): void {
  if (typeof document === 'undefined') return;
  document.documentElement.setAttribute('data-theme', themeFor(appearance, systemDark()));
}

/** Calls back whenever the system colour scheme changes; gives the function that stops it. */
export function watchSystemScheme(onChange: () => void): () => void {
  try {
    if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return () => undefined;
    const query = window.matchMedia(DARK_QUERY);
    query.addEventListener('change', onChange);
    return () => query.removeEventListener('change', onChange);
  } catch {
    return () => undefined;
  }
}
