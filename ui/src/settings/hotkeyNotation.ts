// The hotkey notation the recorder writes ("Ctrl+Alt+K"): the held modifiers in a fixed order,
// then the key. The key comes from the key's position (`code`), not from the character it types,
// so a Cyrillic or French layout records the same combination the host grabs, and a dead key
// records its key instead of "Dead".

/** Keys by position, written as the host reads them; a code missing here cannot be a hotkey. */
const NAMED_CODES: Readonly<Record<string, string>> = {
  Space: 'Space',
  Enter: 'Enter',
  Tab: 'Tab',
  Backspace: 'Backspace',
  Delete: 'Delete',
  Insert: 'Insert',
  Home: 'Home',
  End: 'End',
  PageUp: 'PageUp',
  PageDown: 'PageDown',
  ArrowUp: 'ArrowUp',
  ArrowDown: 'ArrowDown',
  ArrowLeft: 'ArrowLeft',
  ArrowRight: 'ArrowRight',
  PrintScreen: 'PrintScreen',
  Pause: 'Pause',
  ContextMenu: 'ContextMenu',
  Minus: '-',
  Equal: '=',
  BracketLeft: '[',
  BracketRight: ']',
  Backslash: '\\',
  Semicolon: ';',
  Quote: "'",
  Comma: ',',
  Period: '.',
  Slash: '/',
  Backquote: '`',
};

const MODIFIER_CODES = new Set([
  'ControlLeft',
  'ControlRight',
  'AltLeft',
  'AltRight',
  'ShiftLeft',
  'ShiftRight',
  'MetaLeft',
  'MetaRight',
  'OSLeft',
  'OSRight',
]);

/** Codes of the Super (Windows) keys as browsers and WebKitGTK report them. */
export const SUPER_CODES: ReadonlySet<string> = new Set(['MetaLeft', 'MetaRight', 'OSLeft', 'OSRight']);

const MODIFIER_KEYS = new Set(['Control', 'Alt', 'Shift', 'Meta', 'OS', 'Super', 'Hyper', 'AltGraph']);

/** The key part of the notation for a key position, or null when the host cannot grab it. */
export function keyFromCode(code: string): string | null {
  let match = /^Key([A-Z])$/.exec(code);
  if (match) return match[1];
  match = /^Digit([0-9])$/.exec(code);
  if (match) return match[1];
  match = /^F([1-9]|1[0-9]|2[0-4])$/.exec(code);
  if (match) return code;
  return NAMED_CODES[code] ?? null;
}

export interface HotkeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

/**
 * What one key press while recording means:
 * - `cancel`: Escape, recording stops without saving;
 * - `wait`: a modifier alone, a press without Ctrl, Alt or Win, or a key the host cannot read;
 * - a notation to save.
 * `superHeld` says a Super key is down: some X keymaps report Alt as Meta too, so the Meta flag
 * alone only counts as Win when Alt is not held.
 */
export function readHotkeyPress(press: HotkeyPress, superHeld: boolean): 'cancel' | 'wait' | { hotkey: string } {
  if (press.key === 'Escape' || press.code === 'Escape') return 'cancel';
  if (MODIFIER_CODES.has(press.code) || MODIFIER_KEYS.has(press.key)) return 'wait';
  const win = superHeld || (press.metaKey && !press.altKey);
  // Shift alone would grab a capital letter from every program: it needs a companion.
  if (!press.ctrlKey && !press.altKey && !win) return 'wait';
  const key = keyFromCode(press.code);
  if (key === null) return 'wait';
  const parts: string[] = [];
  if (press.ctrlKey) parts.push('Ctrl');
  if (press.altKey) parts.push('Alt');
  if (press.shiftKey) parts.push('Shift');
  if (win) parts.push('Win');
  parts.push(key);
  return { hotkey: parts.join('+') };
}
