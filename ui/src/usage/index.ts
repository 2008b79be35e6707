export {
  track,
  flushTelemetry,
  telemetryEnabled,
  setTelemetryEnabled,
  markFirstOpen,
  reportError,
  timeZoneCode,
  installCrashHooks,
  readQueue,
  type TrackedEvent,
} from './telemetry';
export { recordPerf, measurePerf, perfSummary, percentile, perfSamples, type PerfKind, type PerfSample } from './perf';
export { startMemoryProbe, MEMORY_PROBE_FIRST_MS, MEMORY_PROBE_EVERY_MS } from './memoryProbe';
export { safeStorage } from './safeStorage';
