// Registering the user's own global hotkey through the global-shortcut plug-in. Every
// registered shortcut toggles the mini bar in the host; the page only decides which one.

export const FALLBACK_HOTKEY = 'alt+space';
export const FALLBACK_HOTKEY_LABEL = 'Alt+Space';

/** "Ctrl+Win+K" as recorded becomes "ctrl+super+k" as the plug-in takes it. */
export function normaliseHotkey(combination: string): string {
  return combination
    .split('+')
    .map((part) => (part === 'Win' ? 'super' : part))
    .join('+')
    .toLowerCase();
}

/** Rejection of `applyHotkey` when neither the user's combination nor the fallback took. */
export class HotkeyError extends Error {
  constructor(
    message: string,
    /** The combination registered after the failure (in the recorder's notation), '' for none. */
    readonly active: string,
    options?: { cause?: unknown },
  ) {
    super(message, options);
    this.name = 'HotkeyError';
  }
}

export interface ShortcutPort {
  register(normalised: string): Promise<unknown>;
  unregisterAll(): Promise<unknown>;
  /** What the setup hook registered, in the recorder's notation ('' for nothing). */
  hostActive(): Promise<string>;
}

/**
 * The hotkey applier keeps what it registered last, so a failed change can put the earlier
 * combination back instead of leaving the user without any hotkey.
 */
export function createHotkeyApplier(port: ShortcutPort): (combination: string) => Promise<string> {
  let current: string | undefined;

  return async function applyHotkey(combination: string): Promise<string> {
    let before = current;
    if (before === undefined) {
      try {
        before = await port.hostActive();
      } catch {
        before = '';
      }
    }
    await port.unregisterAll();
    try {
      await port.register(normaliseHotkey(combination));
      current = combination;
      return combination;
    } catch {
      // the combination is taken or not valid here; the default stays reachable
    }
    try {
      await port.register(FALLBACK_HOTKEY);
      current = FALLBACK_HOTKEY_LABEL;
      return FALLBACK_HOTKEY_LABEL;
    } catch (fallbackError) {
      let restored = '';
      if (before && normaliseHotkey(before) !== FALLBACK_HOTKEY && normaliseHotkey(before) !== normaliseHotkey(combination)) {
        try {
          await port.register(normaliseHotkey(before));
          restored = before;
        } catch {
          restored = '';
        }
      }
      current = restored;
      throw new HotkeyError(
        typeof fallbackError === 'string' ? fallbackError : String((fallbackError as Error)?.message ?? fallbackError),
        restored,
        { cause: fallbackError },
      );
    }
  };
}
