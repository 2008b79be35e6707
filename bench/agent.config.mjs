// Runs the assistant benchmark with the interface's own modules and packages (see agent.sh).
export default {
  test: {
    environment: 'node',
    globals: true,
    include: ['bench/agent.run.ts'],
    testTimeout: 600_000,
    reporters: ['dot'],
  },
};
