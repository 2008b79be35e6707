import { afterEach, describe, expect, it, vi } from 'vitest';

afterEach(() => {
  vi.resetModules();
  document.documentElement.removeAttribute('data-window');
});

// A page may load only the toast store (the toaster) or only the undo log (a store recording its
// undo): after the boot Ctrl+Z works either way.
describe('bootPage', () => {
  // First, before any boot in this file has put its listeners on the document.
  it('loading the undo modules alone installs nothing', async () => {
    vi.resetModules();
    const { recordUndo } = await import('../undo/undoLog');
    await import('../undo/toasts');
    document.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true }));
    const undone = vi.fn();
    recordUndo('x', undone);
    const press = new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true, cancelable: true });
    document.dispatchEvent(press);
    expect([undone.mock.calls.length, press.defaultPrevented]).toEqual([0, false]);
  });

  it.each([
    [
      'the toast store',
      async (undone: () => void) => {
        const { useToasts } = await import('../undo/toasts');
        document.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true }));
        useToasts.getState().push({ text: 'x', actionLabel: '撤销', onAction: undone, undo: true });
      },
    ],
    [
      'the undo log',
      async (undone: () => void) => {
        const { recordUndo } = await import('../undo/undoLog');
        document.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true }));
        recordUndo('x', undone);
      },
    ],
  ])('marks the window and installs Ctrl/Cmd+Z for %s', async (_name, record) => {
    vi.resetModules();
    const { bootPage } = await import('./boot');
    expect(bootPage()).toBe('main');
    expect(document.documentElement.getAttribute('data-window')).toBe('main');
    const undone = vi.fn();
    await record(undone);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true, cancelable: true }));
    expect(undone).toHaveBeenCalledTimes(1);
  });
});
