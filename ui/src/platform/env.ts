// Small environment tests shared by the whole interface: which window this page is, which
// operating system and which layout. They are read once where the result is fixed for the page
// (isShell, capabilities) and on each call where the user can change it (layoutMode).
import { getInternals } from './internals';

declare const __NOLT_VERSION__: string;
// From package.json at build time, the same version the host reports.
export const APP_VERSION: string = __NOLT_VERSION__;

export const isShell: boolean = getInternals() !== undefined;

// Which window this page is in. Both windows load the same page; the mini window's address ends
// in "#/mini", and anything that begins that way is the mini bar.
export type WindowKind = 'main' | 'mini';

export function windowKindOf(hash: string | null | undefined): WindowKind {
  return typeof hash === 'string' && hash.startsWith('#/mini') ? 'mini' : 'main';
}

function currentHash(): string | undefined {
  return typeof window === 'undefined' ? undefined : window.location.hash;
}

export const isMiniWindow: boolean = windowKindOf(currentHash()) === 'mini';
export const isMainWindow: boolean = !isMiniWindow;

export type OsName = 'android' | 'ios' | string;

export function detectOs(): OsName | undefined {
  try {
    const reported = getInternals()?.os;
    if (typeof reported === 'string' && reported) return reported;
    const agent = typeof navigator === 'undefined' ? '' : navigator.userAgent ?? '';
    if (/android/i.test(agent)) return 'android';
    if (/iphone|ipad|ipod/i.test(agent)) return 'ios';
    return undefined;
  } catch {
    return undefined;
  }
}

export function isPhone(): boolean {
  const os = detectOs();
  return os === 'ios' || os === 'android';
}

function coarsePointer(): boolean {
  try {
    return typeof window !== 'undefined' && typeof window.matchMedia === 'function'
      ? window.matchMedia('(pointer: coarse)').matches
      : false;
  } catch {
    return false;
  }
}

export type LayoutMode = 'mobile' | 'desktop';

export function layoutMode(): LayoutMode {
  const width = typeof window === 'undefined' ? 1280 : window.innerWidth;
  if (isShell && isPhone()) return 'mobile';
  if (coarsePointer() && width <= 768) return 'mobile';
  return 'desktop';
}
