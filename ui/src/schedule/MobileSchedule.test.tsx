import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { setRepoForTests } from '../storage/openRepo';
import { MemoryRepo } from '../storage/testing';
import { resetToastsForTests, useToasts } from '../undo/toasts';
import { setClock } from './clock';
import { MobileSchedule } from './MobileSchedule';
import { useSchedule } from './useSchedule';

const toastTexts = () => useToasts.getState().toasts.map((t) => t.text);

beforeEach(() => {
  setClock(new Date(2026, 11, 17, 10, 0));
  setRepoForTests(new MemoryRepo());
  resetToastsForTests();
});
afterEach(() => {
  cleanup();
  setClock(null);
});

describe('the phone capture line', () => {
  it('a store that could not read its documents shows why and keeps the line', async () => {
    useSchedule.setState({ events: [], todos: [], trash: [], slots: [], hydrated: false, readOnly: true });
    render(<MobileSchedule />);
    const line = screen.getByRole('textbox', { name: '快速捕获' });
    fireEvent.change(line, { target: { value: '明天下午3点交报告' } });
    await act(async () => fireEvent.keyDown(line, { key: 'Enter' }));
    expect(toastTexts()).toEqual(['读取本地数据失败,这次不会保存改动,请重启看看']);
    expect((line as HTMLInputElement).value).toBe('明天下午3点交报告');
  });

  it('a saved line is confirmed with its time and the line is cleared', async () => {
    useSchedule.setState({ events: [], todos: [], trash: [], slots: [], hydrated: true, readOnly: false });
    render(<MobileSchedule />);
    const line = screen.getByRole('textbox', { name: '快速捕获' });
    fireEvent.change(line, { target: { value: '明天下午3点交报告' } });
    await act(async () => fireEvent.keyDown(line, { key: 'Enter' }));
    expect(toastTexts()).toEqual(['记下了 · 12月18日 15:00 交报告']);
    expect((line as HTMLInputElement).value).toBe('');
  });
});
