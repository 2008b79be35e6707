// The process memory probe of the main window: 60 s after start and then every 10 minutes the
// host is asked for the process's memory; only a real answer (above 0) is recorded.
import { track } from './telemetry';

export const MEMORY_PROBE_FIRST_MS = 60_000;
export const MEMORY_PROBE_EVERY_MS = 10 * 60_000;

export function startMemoryProbe(probe: () => Promise<number>): () => void {
  let interval: ReturnType<typeof setInterval> | undefined;
  const ask = () => {
    probe().then(
      (mb) => {
        if (typeof mb === 'number' && mb > 0) track('perf_memory', { mb });
      },
      () => undefined,
    );
  };
  const first = setTimeout(() => {
    ask();
    interval = setInterval(ask, MEMORY_PROBE_EVERY_MS);
  }, MEMORY_PROBE_FIRST_MS);
  return () => {
    clearTimeout(first);
    if (interval !== undefined) clearInterval(interval);
  };
}
