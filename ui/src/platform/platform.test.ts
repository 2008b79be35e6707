import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from './testing';

afterEach(() => {
  delete window.__NOLT_INTERNALS__;
  vi.resetModules();
});

describe('platform is chosen once when the script loads', () => {
  it('in a plain browser: the mock, with every capability off', async () => {
    vi.resetModules();
    const { platform, capabilities, isShell } = await import('./index');
    expect(isShell).toBe(false);
    expect(platform.kind).toBe('mock');
    expect(Object.values(capabilities).some(Boolean)).toBe(false);
  });

  it('inside the shell: the shell bridge over the injected internals, with the desktop capabilities', async () => {
    vi.resetModules();
    const host = new FakeHost();
    host.answers.set('get_active_hotkey', 'Ctrl+Alt+Space');
    window.__NOLT_INTERNALS__ = host.window('main');
    const { platform, capabilities, isShell, SHELL_KIND } = await import('./index');
    expect(isShell).toBe(true);
    expect(platform.kind).toBe(SHELL_KIND);
    expect(capabilities.mini && capabilities.tray && !capabilities.nativeReminders).toBe(true);
    expect(await platform.getActiveHotkey()).toBe('Ctrl+Alt+Space');
    expect(host.calls).toEqual([['main', 'get_active_hotkey', undefined]]);
  });
});
