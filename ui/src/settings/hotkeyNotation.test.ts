import { describe, expect, it } from 'vitest';
import { keyFromCode, readHotkeyPress, type HotkeyPress } from './hotkeyNotation';

function press(code: string, mods: Partial<HotkeyPress> = {}, key = ''): HotkeyPress {
  return { key, code, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods };
}

describe('keyFromCode', () => {
  it.each([
    ['KeyA', 'A'],
    ['KeyZ', 'Z'],
    ['Digit1', '1'],
    ['Digit0', '0'],
    ['Minus', '-'],
    ['Equal', '='],
    ['BracketLeft', '['],
    ['Backslash', '\\'],
    ['Quote', "'"],
    ['Backquote', '`'],
    ['F1', 'F1'],
    ['F12', 'F12'],
    ['F24', 'F24'],
    ['Space', 'Space'],
    ['ArrowUp', 'ArrowUp'],
    ['PageDown', 'PageDown'],
    ['Enter', 'Enter'],
  ])('%s is written %s', (code, key) => {
    expect(keyFromCode(code)).toBe(key);
  });

  it.each(['F25', 'F0', 'Numpad1', 'NumpadEnter', 'IntlBackslash', 'Lang1', 'Unidentified', '', 'Keya', 'KeyAB'])(
    '%s is a key the host cannot read',
    (code) => {
      expect(keyFromCode(code)).toBeNull();
    },
  );
});

describe('readHotkeyPress', () => {
  it.each([
    ['Space with Ctrl and Alt', press('Space', { ctrlKey: true, altKey: true }, ' '), 'Ctrl+Alt+Space'],
    ['all four in order', press('KeyK', { ctrlKey: true, altKey: true, shiftKey: true, metaKey: true }, 'K'), 'Ctrl+Alt+Shift+K'],
    ['Meta without Alt is Win', press('Space', { metaKey: true }, ' '), 'Win+Space'],
    ['a Cyrillic layout records the position', press('KeyA', { ctrlKey: true }, 'ф'), 'Ctrl+A'],
    ['a dead key records its position', press('Quote', { altKey: true }, 'Dead'), "Alt+'"],
    ['a digit with Shift', press('Digit1', { ctrlKey: true, shiftKey: true }, '!'), 'Ctrl+Shift+1'],
  ])('%s', (_, event, hotkey) => {
    expect(readHotkeyPress(event, false)).toEqual({ hotkey });
  });

  it('Meta reported with Alt is Alt alone unless a Super key is down', () => {
    const altAsMeta = press('KeyK', { ctrlKey: true, altKey: true, metaKey: true }, 'k');
    expect(readHotkeyPress(altAsMeta, false)).toEqual({ hotkey: 'Ctrl+Alt+K' });
    expect(readHotkeyPress(altAsMeta, true)).toEqual({ hotkey: 'Ctrl+Alt+Win+K' });
    expect(readHotkeyPress(press('KeyK', {}, 'k'), true)).toEqual({ hotkey: 'Win+K' });
  });

  it.each([
    ['Shift alone', press('ShiftLeft', { shiftKey: true }, 'Shift')],
    ['Shift with A', press('KeyA', { shiftKey: true }, 'A')],
    ['A alone', press('KeyA', {}, 'a')],
    ['Control alone', press('ControlLeft', { ctrlKey: true }, 'Control')],
    ['Alt alone', press('AltLeft', { altKey: true, metaKey: true }, 'Alt')],
    ['a numpad key', press('Numpad5', { ctrlKey: true }, '5')],
    ['an unidentified key', press('', { ctrlKey: true, altKey: true }, 'Unidentified')],
  ])('%s keeps recording', (_, event) => {
    expect(readHotkeyPress(event, false)).toBe('wait');
  });

  it('Escape cancels, with or without modifiers', () => {
    expect(readHotkeyPress(press('Escape', {}, 'Escape'), false)).toBe('cancel');
    expect(readHotkeyPress(press('Escape', { ctrlKey: true }, 'Escape'), false)).toBe('cancel');
  });
});
