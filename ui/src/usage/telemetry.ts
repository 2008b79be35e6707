// Usage events for the user's own diagnostics. They are queued in local storage (the newest
// 200) and never leave the machine: the flush reads the queue and sends nothing.
import { APP_VERSION } from '../platform/env';
import { safeStorage } from './safeStorage';

export interface TrackedEvent {
  name: string;
  ts: number;
  props?: Record<string, unknown>;
}

export const TELEMETRY_OFF_KEY = 'nolt_telemetry_off';
export const TRACK_QUEUE_KEY = 'nolt_track_queue';
export const FIRST_OPEN_KEY = 'nolt_first_open';
export const ANON_ID_KEY = 'nolt_anon_id';
export const TRACK_QUEUE_LIMIT = 200;
export const FLUSH_AFTER_EVENT_MS = 10_000;

let flushTimer: ReturnType<typeof setTimeout> | undefined;

export function telemetryEnabled(): boolean {
  return safeStorage.get(TELEMETRY_OFF_KEY) !== '1';
}

export function setTelemetryEnabled(on: boolean): void {
  if (on) {
    safeStorage.delete(TELEMETRY_OFF_KEY);
    return;
  }
  safeStorage.set(TELEMETRY_OFF_KEY, '1');
  safeStorage.delete(ANON_ID_KEY);
  safeStorage.delete(TRACK_QUEUE_KEY);
}

export function readQueue(): TrackedEvent[] {
  const text = safeStorage.get(TRACK_QUEUE_KEY);
  if (!text) return [];
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? (parsed as TrackedEvent[]) : [];
  } catch {
    return [];
  }
}

export function track(name: string, props?: Record<string, unknown>): void {
  if (!telemetryEnabled()) return;
  const event: TrackedEvent = { name, ts: Date.now() };
  if (props !== undefined) event.props = props;
  const queue = [...readQueue(), event].slice(-TRACK_QUEUE_LIMIT);
  safeStorage.set(TRACK_QUEUE_KEY, JSON.stringify(queue));
  if (flushTimer === undefined) {
    flushTimer = setTimeout(() => {
      flushTimer = undefined;
      flushTelemetry();
    }, FLUSH_AFTER_EVENT_MS);
  }
}

/** Reads the queue and sends nothing: usage events stay on this machine. */
export function flushTelemetry(): TrackedEvent[] {
  return readQueue();
}

export function markFirstOpen(): void {
  if (safeStorage.get(FIRST_OPEN_KEY) !== null) return;
  safeStorage.set(FIRST_OPEN_KEY, String(Date.now()));
  track('app_first_open', { version: APP_VERSION });
}

/** The sink for error codes; in this system every report is discarded. */
export function reportError(_code: string, _channel: string = 'cloud'): void {}

export function timeZoneCode(value: unknown): string {
  const text = String(value ?? '').replace(/[^A-Za-z0-9]/g, '_').slice(0, 48);
  return 'TZ_' + (text === '' ? 'empty' : text);
}

let crashHooksInstalled = false;

/** Hands uncaught errors to the same discarding sink; installed once by the main window. */
export function installCrashHooks(): void {
  if (crashHooksInstalled || typeof window === 'undefined') return;
  crashHooksInstalled = true;
  window.addEventListener('error', (event) => {
    const message = event.message || 'window.onerror';
    reportCrash(message, (event.error as Error | undefined)?.stack);
  });
  window.addEventListener('unhandledrejection', (event) => {
    const reason: unknown = event.reason;
    const message = reason === undefined ? 'unhandledrejection' : String(reason);
    reportCrash(message, (reason as Error | undefined)?.stack);
  });
}

function reportCrash(_message: string, _stack: string | undefined): void {
  reportError('crash', 'crash');
}

/** Tests only. */
export function resetTelemetryForTests(): void {
  if (flushTimer !== undefined) clearTimeout(flushTimer);
  flushTimer = undefined;
}

export function flushArmedForTests(): boolean {
  return flushTimer !== undefined;
}
