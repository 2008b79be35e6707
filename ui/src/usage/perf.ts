// Timing samples of three interactions, kept in memory (the newest 50 across kinds) and
// summarised as P50/P90 on the about page. A measurement taken while the window was not being
// painted says nothing about speed, so it is discarded and counted instead.
import { track } from './telemetry';

export type PerfKind = 'view' | 'todo_toggle' | 'first_token';

export interface PerfSample {
  kind: PerfKind;
  ms: number;
  at: number;
}

export const PERF_RING_LIMIT = 50;
export const P90_MIN_SAMPLES = 20;

let samples: PerfSample[] = [];
const discarded: Record<PerfKind, number> = { view: 0, todo_toggle: 0, first_token: 0 };
let visibilityChanges = 0;

if (typeof document !== 'undefined') {
  document.addEventListener('visibilitychange', () => {
    visibilityChanges++;
  });
}

export function perfSamples(): readonly PerfSample[] {
  return samples;
}

export function recordPerf(kind: PerfKind, ms: number, options: { report?: boolean } = {}): void {
  const rounded = Math.round(ms);
  samples.push({ kind, ms: rounded, at: Date.now() });
  if (samples.length > PERF_RING_LIMIT) samples = samples.slice(-PERF_RING_LIMIT);
  if (options.report !== false) track('perf_ui', { kind, ms: rounded });
}

function pageHidden(): boolean {
  return typeof document !== 'undefined' && document.visibilityState === 'hidden';
}

/** Measures from start to the second animation frame after the call. */
export function measurePerf(kind: PerfKind, start: number = performance.now()): void {
  if (typeof requestAnimationFrame !== 'function') return;
  const changesAtStart = visibilityChanges;
  const hiddenAtStart = pageHidden();
  requestAnimationFrame(() => {
    requestAnimationFrame(() => {
      if (visibilityChanges !== changesAtStart || hiddenAtStart || pageHidden()) {
        discarded[kind]++;
        return;
      }
      recordPerf(kind, performance.now() - start);
    });
  });
}

/** Nearest-rank percentile of an ascending list. */
export function percentile(sorted: readonly number[], p: number): number | undefined {
  const n = sorted.length;
  if (n === 0) return undefined;
  return sorted[Math.min(n - 1, Math.max(0, Math.ceil((p / 100) * n) - 1))];
}

const SUMMARY_PARTS: ReadonlyArray<readonly [PerfKind, string]> = [
  ['view', '切页'],
  ['todo_toggle', '勾待办'],
  ['first_token', '首字'],
];

export function perfSummary(): string {
  return SUMMARY_PARTS.map(([kind, label]) => {
    const values = samples
      .filter((s) => s.kind === kind)
      .map((s) => s.ms)
      .sort((a, b) => a - b);
    const note = discarded[kind] > 0 ? ',另丢弃 ' + discarded[kind] + ' 次(窗口当时没在绘制)' : '';
    const n = values.length;
    if (n === 0) return label + ' 还没量到' + note;
    const p50 = percentile(values, 50);
    if (n >= P90_MIN_SAMPLES) {
      return label + ' P50 ' + p50 + 'ms · P90 ' + percentile(values, 90) + 'ms(' + n + ' 次' + note + ')';
    }
    return label + ' P50 ' + p50 + 'ms(' + n + ' 次,不足 ' + P90_MIN_SAMPLES + ' 次不出 P90' + note + ')';
  }).join(' / ');
}

/** Tests only. */
export function resetPerfForTests(): void {
  samples = [];
  discarded.view = 0;
  discarded.todo_toggle = 0;
  discarded.first_token = 0;
}
