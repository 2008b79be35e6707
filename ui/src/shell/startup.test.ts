import { describe, expect, it, vi } from 'vitest';

import { runStartup, type StartupJobs } from './startup';
import { deferred } from '../testing/deferred';

function recorder(isMain: boolean) {
  const log: string[] = [];
  const hydration = {
    prefs: deferred(),
    schedule: deferred(),
    account: deferred(),
    goals: deferred(),
    chat: deferred(),
  };
  const reminders = deferred();
  const step = (name: string, result?: unknown) => () => {
    log.push(name);
    return result;
  };
  const jobs: StartupJobs = {
    isMain,
    readFirst: [
      () => (log.push('hydrate prefs'), hydration.prefs.promise),
      () => (log.push('hydrate schedule'), hydration.schedule.promise),
    ],
    hydrateBoth: [() => (log.push('hydrate account'), hydration.account.promise)],
    readFirstMain: [() => (log.push('hydrate goals'), hydration.goals.promise)],
    hydrateMain: [() => (log.push('hydrate chat'), hydration.chat.promise)],
    startReminders: () => (log.push('start reminders'), reminders.promise),
    startAttachmentCollector: step('start collector'),
    recordLaunch: step('perf_launch'),
    armMemoryProbe: () => (log.push('arm probe'), () => log.push('disarm probe')),
    syncMe: step('syncMe'),
    startSyncWiring: step('start sync'),
  };
  return { log, hydration, reminders, jobs };
}

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('start-up chain', () => {
  it('reads the habits, the preferences and the schedule first (the habits ahead: their bar sits above the schedule), the other stores once those are read, then starts the main window jobs in order', async () => {
    const r = recorder(true);
    const run = runStartup(r.jobs);
    await tick();
    expect(r.log).toEqual(['hydrate goals', 'hydrate prefs', 'hydrate schedule', 'hydrate account']);

    // The chat's read waits for the first reads, a failed one too.
    r.hydration.prefs.resolve();
    r.hydration.goals.resolve();
    await tick();
    expect(r.log).not.toContain('hydrate chat');
    r.hydration.schedule.reject(new Error('disk gone'));
    await tick();
    expect(r.log.at(-1)).toBe('hydrate chat');

    // Nothing goes on until every store has answered, even when some already have.
    r.hydration.chat.resolve();
    await tick();
    expect(r.log).not.toContain('start reminders');

    // A failed read does not hold the chain up.
    r.hydration.account.reject(new Error('methods unavailable'));
    await tick();
    expect(r.log.at(-1)).toBe('start reminders');

    r.reminders.resolve();
    await run.done;
    await tick();
    expect(r.log.slice(5)).toEqual(['start reminders', 'start collector', 'perf_launch', 'arm probe', 'syncMe', 'start sync']);
    run.stop();
    expect(r.log.at(-1)).toBe('disarm probe');
  });

  it('logs a failed start of the reminders and runs the rest of the chain', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const r = recorder(true);
    const run = runStartup(r.jobs);
    for (const d of Object.values(r.hydration)) d.resolve();
    await tick();
    r.reminders.reject(new Error('engine broke'));
    await run.done;
    await tick();
    expect(r.log.slice(5)).toEqual(['start reminders', 'start collector', 'perf_launch', 'arm probe', 'syncMe', 'start sync']);
    expect(errors).toHaveBeenCalledWith(expect.stringContaining('提醒没能启动'), expect.objectContaining({ message: 'engine broke' }));
    errors.mockRestore();
  });

  it('in the mini window reads only the preferences, the schedule and the login state', async () => {
    const r = recorder(false);
    const run = runStartup(r.jobs);
    for (const d of Object.values(r.hydration)) d.resolve();
    await run.done;
    await tick();
    expect(r.log).toEqual(['hydrate prefs', 'hydrate schedule', 'hydrate account']);
  });

  it('skips the jobs of stores this build does not have', async () => {
    const r = recorder(true);
    const jobs: StartupJobs = { ...r.jobs, startReminders: undefined, startAttachmentCollector: undefined, startSyncWiring: undefined };
    const run = runStartup(jobs);
    for (const d of Object.values(r.hydration)) d.resolve();
    await run.done;
    await tick();
    expect(r.log.slice(5)).toEqual(['perf_launch', 'arm probe', 'syncMe']);
  });

  it('starts nothing more once the page unmounted during hydration', async () => {
    const r = recorder(true);
    const run = runStartup(r.jobs);
    run.stop();
    for (const d of Object.values(r.hydration)) d.resolve();
    await run.done;
    expect(r.log).toEqual(['hydrate goals', 'hydrate prefs', 'hydrate schedule', 'hydrate account']);
  });
});
