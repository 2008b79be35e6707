// The page-global object the desktop shell injects into every page it serves. Its presence is
// what tells the interface it runs inside the shell; nothing else in the interface reads it
// except the bridge, the repository and the about page.

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
  /** Label of the window that sent the event; '' when the host itself sent it. */
  source: string;
}

export interface InvokeOptions {
  headers?: Record<string, string>;
}

export interface NoltInternals {
  readonly shell: true;
  readonly label: 'main' | 'mini' | string;
  readonly os?: string;
  readonly version?: string;
  invoke(name: string, args?: unknown, options?: InvokeOptions): Promise<unknown>;
  listen<T = unknown>(event: string, handler: (event: ShellEvent<T>) => void): Promise<() => void>;
  emit(event: string, payload?: unknown): Promise<void>;
  emitTo(label: string, event: string, payload?: unknown): Promise<void>;
}

declare global {
  interface Window {
    __NOLT_INTERNALS__?: NoltInternals;
  }
}

export function getInternals(): NoltInternals | undefined {
  if (typeof window === 'undefined') return undefined;
  const internals = window.__NOLT_INTERNALS__;
  return internals && typeof internals === 'object' ? internals : undefined;
}

/** The internals object, or a clear failure when a shell-only path runs in a plain browser. */
export function requireInternals(): NoltInternals {
  const internals = getInternals();
  if (!internals) throw new Error('not running inside the Nolt shell');
  return internals;
}
