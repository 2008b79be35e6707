// Timing in the main page of the real app, for the benchmarks that drive it through WebDriver.

// In the page: runs `act` (statements) and resolves with the time to the frame painted after
// `done` (a function body returning true) holds. The page's security policy allows no eval, so
// both are part of the script WebDriver runs.
export const timed = (app, act, done) =>
  app.inAsync(
    'main',
    `const callback = arguments[0];
     const t0 = performance.now();
     ${act}
     const done = () => { ${done} };
     const check = () => {
       if (!done()) return requestAnimationFrame(check);
       requestAnimationFrame(() => setTimeout(() => callback(performance.now() - t0)));
     };
     check();`,
  );

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

/** "median 12.3 ms (min 10.1, max 40.2)". */
export const fmt = (values) => `median ${median(values).toFixed(1)} ms (min ${Math.min(...values).toFixed(1)}, max ${Math.max(...values).toFixed(1)})`;
