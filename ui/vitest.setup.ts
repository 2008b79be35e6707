import fc from 'fast-check';

// Every UI test runs in one fixed zone so day keys and clock texts are stable.
process.env.TZ = 'Asia/Shanghai';

// Property tests draw from one fixed seed, so a failure comes back on every run; fast-check
// prints the seed and path with the counterexample. FC_SEED=<n> explores other draws.
const seed = Number(process.env.FC_SEED ?? '20261217');
fc.configureGlobal({ seed: Number.isFinite(seed) ? seed : 20261217 });
