// Runs the record-stores benchmark with the interface's own modules and packages (see stores.sh).
export default {
  test: {
    environment: 'node',
    globals: true,
    include: ['bench/stores.run.ts'],
    testTimeout: 600_000,
    reporters: ['dot'],
  },
};
