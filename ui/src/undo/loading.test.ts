import { afterEach, describe, expect, it, vi } from 'vitest';

afterEach(() => {
  vi.resetModules();
});

// A page may load only the toast store (the toaster) or only the undo log (a store recording its
// undo): Ctrl+Z must work either way.
describe('loading one undo module alone', () => {
  it.each([
    [
      'the toast store',
      async (undone: () => void) => {
        const { useToasts } = await import('./toasts');
        document.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true }));
        useToasts.getState().push({ text: 'x', actionLabel: '撤销', onAction: undone, undo: true });
      },
    ],
    [
      'the undo log',
      async (undone: () => void) => {
        const { recordUndo } = await import('./undoLog');
        document.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true }));
        recordUndo('x', undone);
      },
    ],
  ])('%s installs the Ctrl/Cmd+Z shortcut', async (_name, record) => {
    vi.resetModules();
    const undone = vi.fn();
    await record(undone);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true, cancelable: true }));
    expect(undone).toHaveBeenCalledTimes(1);
  });
});
