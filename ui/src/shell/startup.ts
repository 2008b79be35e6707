// The start-up chain of a window's page: the stores read their documents, then the main window
// starts its background jobs one after another. What the first page shows (the preferences and
// the schedule) is read first: the page's reads go down one SQL road in the order they are asked,
// so the other stores' reads (the chat history above all) ask only once those are answered. The
// mini window only reads what its one-line capture needs. Jobs whose store is not part of this
// build are simply absent.

type Job = () => unknown;

export interface StartupJobs {
  isMain: boolean;
  /** Read by both windows before any other store: the preferences and the schedule. */
  readFirst: Job[];
  /** Read by both windows beside those: the login state and what needs no database. */
  hydrateBoth: Job[];
  /** Read by the main window with the first reads: what its first page shows beside the schedule. */
  readFirstMain?: Job[];
  /** Read by the main window only, once the first reads are answered: chat, memory facts, focus sessions. */
  hydrateMain: Job[];
  startReminders?: Job;
  startAttachmentCollector?: Job;
  /** Records the usage event "perf_launch". */
  recordLaunch: Job;
  /** Arms the process-memory probe; gives the function that disarms it. */
  armMemoryProbe: () => () => void;
  /** Refreshes the account info. Main window only: two windows refreshing one token at once race. */
  syncMe: Job;
  startSyncWiring?: Job;
}

export interface StartupRun {
  /** Settles when the chain has run to its end. */
  done: Promise<void>;
  /** Stops the timers the chain armed (the memory probe). */
  stop(): void;
}

export function runStartup(jobs: StartupJobs): StartupRun {
  let stopped = false;
  let disarm: (() => void) | null = null;

  const done = (async () => {
    // Each store handles its own failed read; one failure never holds up the others.
    const start = (reads: Job[]) => reads.map(async (read) => read());
    // The main window's own first reads are asked ahead of the shared ones: they are small (the
    // goals and habits), and the habits' bar they draw sits above the schedule, which would
    // otherwise be shown first and pushed down by the bar a moment later.
    const first = start([...(jobs.isMain ? (jobs.readFirstMain ?? []) : []), ...jobs.readFirst]);
    const beside = start(jobs.hydrateBoth);
    await Promise.allSettled(first);
    const later = jobs.isMain && !stopped ? start(jobs.hydrateMain) : [];
    await Promise.allSettled([...beside, ...later]);
    if (!jobs.isMain || stopped) return;
    // Reminders that cannot start must not take the rest of the start with them.
    try {
      await jobs.startReminders?.();
    } catch (error) {
      console.error('[startup] 提醒没能启动,其余照常', error);
    }
    if (stopped) return;
    jobs.startAttachmentCollector?.();
    jobs.recordLaunch();
    disarm = jobs.armMemoryProbe();
    // The account refresh reports its own failures (toasts); the chain does not wait for it.
    void Promise.resolve(jobs.syncMe()).catch(() => undefined);
    jobs.startSyncWiring?.();
  })();

  return {
    done,
    stop() {
      stopped = true;
      disarm?.();
      disarm = null;
    },
  };
}
