// The schedule store, reached lazily so that loading the bridge does not load the store. The
// glob keeps the build working in a page that ships without the schedule module.

interface ScheduleActions {
  addDraft: (draft: unknown, source: unknown) => string | Promise<string>;
  deleteTodo: (id: string) => unknown;
  deleteEvent: (id: string) => unknown;
  todos: readonly { id: string }[];
  updateTodo: (id: string, patch: Record<string, unknown>) => unknown;
}

interface ScheduleModule {
  useSchedule: { getState: () => ScheduleActions };
}

const loaders = import.meta.glob<ScheduleModule>('../schedule/useSchedule.ts');

export async function scheduleModule(): Promise<ScheduleModule> {
  const load = loaders['../schedule/useSchedule.ts'];
  if (!load) throw new Error('日程模块不在这一版里');
  return load();
}
