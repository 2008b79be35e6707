import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetToastsForTests, useToasts } from '../undo/toasts';
import { Toaster } from './Toaster';

function coarse(on: boolean) {
  vi.stubGlobal('matchMedia', (q: string) => ({
    matches: q === '(pointer: coarse)' ? on : false,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
  }));
}

beforeEach(() => {
  resetToastsForTests();
  coarse(false);
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const push = (options: Parameters<ReturnType<typeof useToasts.getState>['push']>[0]) =>
  act(() => {
    useToasts.getState().push(options);
  });

describe('Toaster', () => {
  it('is a polite live region that ignores the pointer, empty without toasts', () => {
    render(<Toaster />);
    const list = screen.getByTestId('toaster');
    expect(list.getAttribute('role')).toBe('status');
    expect(list.getAttribute('aria-live')).toBe('polite');
    expect(list.getAttribute('aria-atomic')).toBe('false');
    expect(list.className).toContain('pointer-events-none');
    expect(list.children).toHaveLength(0);
  });

  it.each([
    [undefined, 'check'],
    ['check', 'check'],
    ['undo', 'undo'],
    ['bell', 'bell'],
  ] as const)('icon %s shows the %s icon', (icon, shown) => {
    render(<Toaster />);
    push({ text: 't', icon });
    expect(screen.getByTestId('toaster').querySelector('[data-toast-icon]')!.getAttribute('data-toast-icon')).toBe(shown);
  });

  it('shows the badge and text; an undo toast announces "(或按 Ctrl+Z)" to screen readers only', () => {
    render(<Toaster />);
    push({ text: '删掉了', badge: '3', actionLabel: '撤销', onAction: () => undefined, undo: true });
    push({ text: '普通' });
    const hint = screen.getByText('(或按 Ctrl+Z)');
    expect(hint.className).toContain('sr-only');
    expect(screen.getByText('3')).toBeTruthy();
    expect(screen.getAllByText('(或按 Ctrl+Z)')).toHaveLength(1);
  });

  it('pressing an action runs it and removes the toast at once', () => {
    vi.useFakeTimers();
    const onAction = vi.fn();
    render(<Toaster />);
    push({ text: '已归档', actionLabel: '查看', onAction });
    fireEvent.click(screen.getByRole('button', { name: '查看' }));
    expect(onAction).toHaveBeenCalledTimes(1);
    expect(screen.queryByText('已归档')).toBeNull();
    vi.useRealTimers();
  });

  it('the undo button undoes once', () => {
    const restore = vi.fn();
    render(<Toaster />);
    push({ text: '删掉了', actionLabel: '撤销', onAction: restore, undo: true });
    fireEvent.click(screen.getByRole('button', { name: '撤销' }));
    expect(restore).toHaveBeenCalledTimes(1);
    expect(screen.queryByText('删掉了')).toBeNull();
  });

  it.each([
    [false, 'desktop', 'truncate'],
    [true, 'mobile', 'break-words'],
  ])('coarse pointer %s: %s layout, text %s', (isCoarse, layout, textClass) => {
    coarse(isCoarse);
    vi.spyOn(window, 'innerWidth', 'get').mockReturnValue(600);
    render(<Toaster />);
    push({ text: '很长的一句'.repeat(40) });
    expect(screen.getByTestId('toaster').dataset.layout).toBe(layout);
    expect(screen.getByTestId('toaster').querySelector('[data-toast-text]')!.className).toContain(textClass);
  });
});
