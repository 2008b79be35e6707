import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { usePrefs } from '../prefs/usePrefs';
import { resetToastsForTests, useToasts } from '../undo/toasts';
import { HotkeyRecorder, RECORDING_PROMPT } from './HotkeyRecorder';

const setPrefs = vi.fn(() => Promise.resolve());
const original = usePrefs.getState();

beforeEach(() => {
  resetToastsForTests();
  setPrefs.mockClear();
  usePrefs.setState({ hotkey: 'Alt+Space', setPrefs });
});
afterEach(() => {
  cleanup();
  usePrefs.setState({ hotkey: original.hotkey, setPrefs: original.setPrefs });
});

function key(code: string, init: KeyboardEventInit = {}) {
  act(() => {
    fireEvent.keyDown(window, { code, ...init });
  });
}
const toastTexts = () => useToasts.getState().toasts.map((t) => t.text);

describe('HotkeyRecorder', () => {
  it('keeps recording through Shift alone and Shift with a letter, saves the first real combination', () => {
    render(<HotkeyRecorder />);
    const button = screen.getByTestId('hotkey-recorder');
    expect(button.textContent).toBe('Alt+Space');
    fireEvent.click(button);
    expect(button.textContent).toBe(RECORDING_PROMPT);

    key('ShiftLeft', { key: 'Shift', shiftKey: true });
    key('KeyA', { key: 'A', shiftKey: true });
    key('KeyA', { key: 'a' });
    expect(setPrefs).not.toHaveBeenCalled();
    expect(button.textContent).toBe(RECORDING_PROMPT);

    key('KeyK', { key: 'k', ctrlKey: true, altKey: true });
    expect(setPrefs).toHaveBeenCalledWith({ hotkey: 'Ctrl+Alt+K' });
    expect(toastTexts()).toEqual(['快捷键已保存并生效']);
    expect(button.dataset.recording).toBeUndefined();
  });

  it('Escape and a second click stop without saving or a toast', () => {
    render(<HotkeyRecorder compact />);
    const button = screen.getByTestId('hotkey-recorder');
    expect(button.textContent).toBe('换个快捷键');
    fireEvent.click(button);
    key('Escape', { key: 'Escape' });
    expect(button.textContent).toBe('换个快捷键');
    fireEvent.click(button);
    fireEvent.click(button);
    key('KeyK', { key: 'k', ctrlKey: true });
    expect(setPrefs).not.toHaveBeenCalled();
    expect(toastTexts()).toEqual([]);
  });

  it('a Super key held during the press records Win even when the keymap reports Alt as Meta', () => {
    render(<HotkeyRecorder />);
    fireEvent.click(screen.getByTestId('hotkey-recorder'));
    key('MetaLeft', { key: 'Meta', metaKey: true });
    key('KeyJ', { key: 'j', metaKey: true, altKey: true });
    expect(setPrefs).toHaveBeenCalledWith({ hotkey: 'Alt+Win+J' });
  });
});
