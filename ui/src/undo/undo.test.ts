import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installUndoShortcut, resetInteractionForTests } from './shortcut';
import { DEFAULT_HOLD_MS, resetToastsForTests, useToasts } from './toasts';
import { latestUndoable, recordUndo, resetUndoLogForTests, undoById, undoLog } from './undoLog';

installUndoShortcut();

// Real key sequences as a keyboard delivers them: the modifier goes down first.
function press(key: string, mods: { ctrl?: boolean; meta?: boolean; shift?: boolean } = {}, target: EventTarget = document.body) {
  const event = new KeyboardEvent('keydown', {
    key,
    ctrlKey: !!mods.ctrl,
    metaKey: !!mods.meta,
    shiftKey: !!mods.shift,
    bubbles: true,
    cancelable: true,
  });
  target.dispatchEvent(event);
  return event;
}

// A person needs some milliseconds between recording a change, pressing Ctrl and pressing Z.
function ctrlZ(target: EventTarget = document.body) {
  vi.advanceTimersByTime(120);
  press('Control', { ctrl: true }, target);
  vi.advanceTimersByTime(80);
  return press('z', { ctrl: true }, target);
}

function click(target: EventTarget = document.body) {
  target.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true, cancelable: true }));
}

const texts = () => useToasts.getState().toasts.map((t) => t.text);

beforeEach(() => {
  vi.useFakeTimers({ now: new Date('2026-03-02T08:00:00Z') });
  resetUndoLogForTests();
  resetToastsForTests();
  resetInteractionForTests();
  document.body.innerHTML = '';
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('undo log', () => {
  it('looks only at the newest entry that is not undone, and only when it is recent enough', () => {
    const a = recordUndo('a', () => undefined);
    vi.advanceTimersByTime(10);
    const b = recordUndo('b', () => undefined);
    const bAt = undoLog().find((e) => e.id === b)!.at;
    expect(latestUndoable(bAt)?.id).toBe(b);
    expect(latestUndoable(bAt + 1)).toBeUndefined();
    expect(latestUndoable(Number.NaN)).toBeUndefined();
    expect(latestUndoable(undefined)).toBeUndefined();
    undoById(b);
    expect(latestUndoable(0)?.id).toBe(a);
  });

  it('runs an entry at most once and forgets entries beyond the newest 200', () => {
    const run = vi.fn();
    const first = recordUndo('first', run);
    expect(undoById(first)).toBe(true);
    expect(undoById(first)).toBe(false);
    expect(run).toHaveBeenCalledTimes(1);

    const trimmed = recordUndo('old', run);
    for (let i = 0; i < 200; i++) recordUndo('n' + i, () => undefined);
    expect(undoById(trimmed)).toBe(false);
    expect(undoLog()[0].label).toBe('n0');
    expect(undoById(9999)).toBe(false);
  });
});

describe('Ctrl/Cmd+Z', () => {
  it('undoes the change just recorded, even though Ctrl went down on its own first', () => {
    const restore = vi.fn();
    click();
    vi.advanceTimersByTime(5);
    recordUndo('删除「买菜」', restore);
    const zEvent = ctrlZ();
    expect(restore).toHaveBeenCalledTimes(1);
    expect(zEvent.defaultPrevented).toBe(true);
    expect(texts()).toEqual(['撤销了 —— 删除「买菜」']);
    expect(useToasts.getState().toasts[0].icon).toBe('undo');
  });

  it('works with Cmd as well, and in either letter case', () => {
    const restore = vi.fn();
    click();
    recordUndo('x', restore);
    vi.advanceTimersByTime(100);
    press('Meta', { meta: true });
    vi.advanceTimersByTime(100);
    press('Z', { meta: true });
    expect(restore).toHaveBeenCalledTimes(1);
  });

  it('does nothing for a change recorded before the last click or key press', () => {
    const restore = vi.fn();
    recordUndo('old', restore);
    vi.advanceTimersByTime(5);
    click();
    const zEvent = ctrlZ();
    expect(restore).not.toHaveBeenCalled();
    expect(zEvent.defaultPrevented).toBe(false);

    vi.advanceTimersByTime(5);
    press('a');
    ctrlZ();
    expect(restore).not.toHaveBeenCalled();
  });

  it('does not move the stamp: a second Ctrl+Z reaches an older entry recorded after the last press', () => {
    const older = vi.fn();
    const newer = vi.fn();
    const oldest = vi.fn();
    recordUndo('oldest', oldest);
    vi.advanceTimersByTime(5);
    click();
    vi.advanceTimersByTime(5);
    recordUndo('older', older);
    vi.advanceTimersByTime(5);
    recordUndo('newer', newer);
    ctrlZ();
    vi.advanceTimersByTime(5);
    ctrlZ();
    vi.advanceTimersByTime(5);
    ctrlZ();
    expect(newer).toHaveBeenCalledTimes(1);
    expect(older).toHaveBeenCalledTimes(1);
    expect(oldest).not.toHaveBeenCalled();
  });

  it('leaves the log alone while a text field or an editable element has focus', () => {
    const restore = vi.fn();
    for (const make of [
      () => document.createElement('input'),
      () => document.createElement('textarea'),
      () => {
        const div = document.createElement('div');
        div.setAttribute('contenteditable', 'true');
        div.tabIndex = 0;
        return div;
      },
    ]) {
      const field = make();
      document.body.appendChild(field);
      field.focus();
      click(field);
      recordUndo('x', restore);
      const zEvent = ctrlZ(field);
      expect(zEvent.defaultPrevented).toBe(false);
      field.remove();
    }
    expect(restore).not.toHaveBeenCalled();
  });

  it('Ctrl+Shift+Z is not the shortcut and counts as an interaction', () => {
    const restore = vi.fn();
    recordUndo('x', restore);
    vi.advanceTimersByTime(5);
    press('Control', { ctrl: true });
    press('Shift', { ctrl: true, shift: true });
    press('Z', { ctrl: true, shift: true });
    expect(restore).not.toHaveBeenCalled();
    ctrlZ();
    expect(restore).not.toHaveBeenCalled();
  });

  it('shows no extra toast when the undo action pushes its own', () => {
    click();
    recordUndo('x', () => useToasts.getState().push({ text: '已恢复' }));
    ctrlZ();
    expect(texts()).toEqual(['已恢复']);
  });
});

describe('toasts', () => {
  it('keeps at most three, dropping the oldest without running its action', () => {
    const action = vi.fn();
    const push = useToasts.getState().push;
    push({ text: '1', actionLabel: '撤销', onAction: action, undo: true });
    push({ text: '2' });
    push({ text: '3' });
    push({ text: '4' });
    expect(texts()).toEqual(['2', '3', '4']);
    expect(action).not.toHaveBeenCalled();
  });

  it.each<[string, Record<string, unknown>, number]>([
    ['without actions, default time to live', {}, 5000],
    ['without actions, own time to live', { ttl: 8000 }, 8000],
    ['with an action, default hold', { actionLabel: '撤销', onAction: () => undefined }, DEFAULT_HOLD_MS],
    ['with an action and holdMs', { actionLabel: '撤销', onAction: () => undefined, holdMs: 30000 }, 30000],
    ['with an action and holdMs 0 (falls back)', { actionLabel: '撤销', onAction: () => undefined, holdMs: 0 }, DEFAULT_HOLD_MS],
    ['with an action and holdMs Infinity', { actionLabel: '撤销', onAction: () => undefined, holdMs: Infinity }, DEFAULT_HOLD_MS],
    ['without actions but with holdMs (ttl wins)', { holdMs: 60000 }, 5000],
  ])('%s: lives exactly %#', (_name, options, lifetime) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    useToasts.getState().push({ text: 't', ...options });
    vi.advanceTimersByTime(lifetime - 1);
    expect(texts()).toEqual(['t']);
    vi.advanceTimersByTime(1);
    expect(texts()).toEqual([]);
    const hold = (options as { holdMs?: number }).holdMs;
    const hasAction = 'actionLabel' in options;
    if (hold !== undefined && hasAction && !(hold > 0 && Number.isFinite(hold))) {
      expect(warn).toHaveBeenCalledWith('[toast] holdMs 用不了(要正的有限数),已退回默认兜底:', hold, 't');
    } else if (hold !== undefined && !hasAction) {
      expect(warn).toHaveBeenCalledWith('[toast] holdMs 只对带动作的回执有效 —— 这条没有动作,已按 ttl 收场:', 't');
    } else {
      expect(warn).not.toHaveBeenCalled();
    }
  });

  it('an undo toast is undone once between its button and Ctrl+Z', () => {
    const restore = vi.fn();
    click();
    const id = useToasts.getState().push({ text: '删掉了', actionLabel: '撤销', onAction: restore, undo: true });
    const button = useToasts.getState().toasts.find((t) => t.id === id)!.actions![0];
    ctrlZ();
    expect(restore).toHaveBeenCalledTimes(1);
    expect(texts()).toEqual(['撤销了 —— 删掉了']);
    button.onAction();
    expect(restore).toHaveBeenCalledTimes(1);
  });

  it('the button undoes once and Ctrl+Z afterwards does nothing more', () => {
    const restore = vi.fn();
    click();
    const id = useToasts.getState().push({ text: '删掉了', actionLabel: '撤销', onAction: restore, undo: true });
    useToasts.getState().toasts.find((t) => t.id === id)!.actions![0].onAction();
    expect(restore).toHaveBeenCalledTimes(1);
    expect(texts()).toEqual([]);
    ctrlZ();
    expect(restore).toHaveBeenCalledTimes(1);
  });

  it('a toast with actions goes at the next press outside the toaster, not at a press inside or a lone modifier', () => {
    const toaster = document.createElement('div');
    toaster.dataset.testid = 'toaster';
    const inside = document.createElement('button');
    toaster.appendChild(inside);
    document.body.appendChild(toaster);
    const push = useToasts.getState().push;
    push({ text: 'plain' });
    push({ text: 'sticky', actionLabel: '撤销', onAction: () => undefined });

    click(inside);
    press('Shift', { shift: true });
    press('Control', { ctrl: true });
    expect(texts()).toEqual(['plain', 'sticky']);

    press('a');
    expect(texts()).toEqual(['plain']);
  });

  it.each<[string, () => void]>([
    ['a click', () => click()],
    ['a key press', () => press('a')],
  ])('%s elsewhere dismisses every sticky toast at once and leaves the plain one', (_name, pressElsewhere) => {
    const push = useToasts.getState().push;
    push({ text: 'sticky 1', actionLabel: '撤销', onAction: () => undefined });
    push({ text: 'plain' });
    push({ text: 'sticky 2', actionLabel: '查看', onAction: () => undefined });
    pressElsewhere();
    expect(texts()).toEqual(['plain']);
  });

  it('keeps watching while one sticky toast is left after the other went', () => {
    const push = useToasts.getState().push;
    const first = push({ text: 'sticky 1', actionLabel: '撤销', onAction: () => undefined });
    push({ text: 'sticky 2', actionLabel: '撤销', onAction: () => undefined });
    useToasts.getState().dismiss(first);
    expect(texts()).toEqual(['sticky 2']);
    click();
    expect(texts()).toEqual([]);
  });

  it('dismissScope and dismissKey remove exactly their toasts; an unknown id is harmless', () => {
    const { push } = useToasts.getState();
    push({ text: 'a', scope: 's' });
    push({ text: 'b', key: 'k' });
    push({ text: 'c', scope: 's', key: 'k' });
    useToasts.getState().dismissScope('s');
    expect(texts()).toEqual(['b']);
    useToasts.getState().dismissKey('k');
    expect(texts()).toEqual([]);
    useToasts.getState().dismiss(12345);
    expect(texts()).toEqual([]);
  });
});
