// The sitting counter: foreground minutes of the main window, counted from the readings of the
// reminder engine's clock. A long gap (sleep) is not counted, and five minutes away start it over.

export const AWAY_RESET_MS = 5 * 60_000;
const LONGEST_GAP_MS = 5 * 60_000;

export interface SittingCounter {
  sampleSitting(t: number): void;
  sittingMinutes(): number;
  resetSitting(): void;
}

export function createSittingCounter(isForeground: () => boolean): SittingCounter {
  let sittingMs = 0;
  let lastSample: number | undefined;
  let awaySince: number | undefined;
  return {
    sampleSitting(t) {
      const d = lastSample === undefined ? 0 : t - lastSample;
      lastSample = t;
      if (d <= 0 || d > LONGEST_GAP_MS) return;
      if (isForeground()) {
        if (awaySince !== undefined && t - awaySince >= AWAY_RESET_MS) sittingMs = 0;
        awaySince = undefined;
        sittingMs += d;
      } else {
        awaySince ??= t;
      }
    },
    sittingMinutes: () => Math.floor(sittingMs / 60_000),
    resetSitting() {
      sittingMs = 0;
    },
  };
}
