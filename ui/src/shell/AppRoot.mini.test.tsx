// The root in the mini window: it loads the mini window's part only, which reads the stores both
// windows share and installs none of the main window's listeners.
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

const bridge = vi.hoisted(() => ({
  kind: 'nolt-shell',
  capabilities: {},
  onSayFromMini: vi.fn(() => () => undefined),
  onAddDraftFromMini: vi.fn(() => () => undefined),
  onQuitRequested: vi.fn(() => () => undefined),
  onMiniToggled: vi.fn(() => () => undefined),
  hideWindow: vi.fn(async () => undefined),
  localAi: { status: vi.fn(async () => ({ runtime_ready: false, model_ready: false, running: false, base_url: '' })) },
}));

vi.mock('../platform', async (original) => ({
  ...(await original<typeof import('../platform')>()),
  platform: bridge,
}));

// The window kind is read once, when the platform's module loads.
beforeAll(() => {
  window.location.hash = '#/mini';
});
afterEach(() => cleanup());

describe('AppRoot in the mini window', () => {
  it('shows the mini bar, reads the shared stores and installs none of the main window listeners', async () => {
    const { AppRoot, windowPartLoaded } = await import('./AppRoot');
    // A root rendered before its part arrives shows it on arrival.
    render(<AppRoot />);
    expect(screen.queryByTestId('mini-bar')).toBeNull();
    await windowPartLoaded;
    expect(await screen.findByTestId('mini-bar')).toBeTruthy();
    expect(screen.queryByTestId('app-root')).toBeNull();

    const { usePrefs } = await import('../prefs');
    const { useSchedule } = await import('../schedule/useSchedule');
    await vi.waitFor(() => expect(useSchedule.getState().hydrated).toBe(true));
    await vi.waitFor(() => expect(usePrefs.getState().prefsHydrated).toBe(true));
    expect(bridge.localAi.status).toHaveBeenCalled();
    expect([bridge.onSayFromMini, bridge.onAddDraftFromMini, bridge.onQuitRequested].map((on) => on.mock.calls.length)).toEqual([0, 0, 0]);
  });
});
