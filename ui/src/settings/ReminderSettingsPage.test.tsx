import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { platform } from '../platform/platform';
import { ReminderSettingsPage } from './ReminderSettingsPage';

const layout = vi.hoisted(() => ({ mode: 'desktop' as 'desktop' | 'mobile' }));
vi.mock('../platform/env', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../platform/env')>()),
  layoutMode: () => layout.mode,
}));

const ROW = '提醒准点(精确闹钟)';

beforeEach(() => {
  layout.mode = 'mobile';
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('the exact-alarm row of the reminder settings', () => {
  it.each([
    ['supported but not allowed on a phone', 'mobile', { supported: true, canSchedule: false }, true],
    ['allowed', 'mobile', { supported: true, canSchedule: true }, false],
    ['not supported', 'mobile', { supported: false, canSchedule: false }, false],
    ['on the desktop layout', 'desktop', { supported: true, canSchedule: false }, false],
  ] as const)('%s', async (_, mode, answer, shown) => {
    layout.mode = mode;
    const status = vi.spyOn(platform.exactAlarm, 'status').mockResolvedValue(answer);
    render(<ReminderSettingsPage />);
    await act(async () => undefined);
    expect(screen.queryByText(ROW) !== null).toBe(shown);
    expect(status).toHaveBeenCalledTimes(mode === 'mobile' ? 1 : 0);
  });

  it('sits after the dateless to-do time and opens the system settings', async () => {
    vi.spyOn(platform.exactAlarm, 'status').mockResolvedValue({ supported: true, canSchedule: false });
    const open = vi.spyOn(platform.exactAlarm, 'openSettings').mockResolvedValue();
    render(<ReminderSettingsPage />);
    await act(async () => undefined);
    const texts = [...document.querySelectorAll('*')].filter((e) => e.childElementCount === 0).map((e) => e.textContent);
    const at = texts.indexOf(ROW);
    expect(texts.indexOf('没定时刻的待办几点响')).toBeLessThan(at);
    expect(at).toBeLessThan(texts.indexOf('到点提醒抢焦点'));
    fireEvent.click(screen.getByText('去设置'));
    expect(open).toHaveBeenCalledTimes(1);
  });

  it('a failing or late answer shows nothing', async () => {
    vi.spyOn(platform.exactAlarm, 'status').mockRejectedValue(new Error('not handled'));
    render(<ReminderSettingsPage />);
    await act(async () => undefined);
    expect(screen.queryByText(ROW)).toBeNull();
    cleanup();

    let answer!: (status: { supported: boolean; canSchedule: boolean }) => void;
    vi.spyOn(platform.exactAlarm, 'status').mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const { unmount } = render(<ReminderSettingsPage />);
    unmount();
    await act(async () => answer({ supported: true, canSchedule: false }));
    expect(screen.queryByText(ROW)).toBeNull();
  });
});
