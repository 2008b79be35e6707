// The orphan collector keeps the blob store and the metadata in step with the schedule: it drops
// the metadata of files whose event or to-do is gone and removes stored bytes that no metadata
// points at. It runs once at start and then only after something shrank, 2 s after the last
// shrink and never while a toast is showing, so an undo on screen still finds its file.
import type { ScheduleEvent, Todo } from '../schedule/records';
import { useSchedule } from '../schedule/useSchedule';
import { useToasts } from '../undo/toasts';
import { openBlobStore, type AttachmentBlobStore } from './blobStore';
import { ownerKey, type AttachmentMeta } from './files';
import { useAttachments, type AttachmentsStore } from './useAttachments';

export const COLLECT_DELAY_MS = 2000;

export const SKIP_SCHEDULE_NOT_READ = '日程还没读完 —— 这会儿「活着的实体」是空的,照它回收会把全部附件删光';
export const SKIP_ATTACHMENTS_NOT_READ = '附件元数据还没读完 —— 盘上每个 id 都会显得「没人指着」';
export const SKIP_PASS_RUNNING = '上一轮还没跑完';

export interface CollectionPlanInput {
  items: readonly AttachmentMeta[];
  onDisk: readonly string[];
  /** Owner keys ("event:<id>", "todo:<id>") of every event, live to-do and trashed to-do. */
  live: ReadonlySet<string>;
  scheduleHydrated: boolean;
  attachmentsHydrated: boolean;
}

export interface CollectionPlan {
  meta: string[];
  blobs: string[];
  skipped: string | null;
}

export interface CollectionResult {
  meta: number;
  blobs: number;
  skipped: string | null;
}

export function planAttachmentCollection(input: CollectionPlanInput): CollectionPlan {
  if (!input.scheduleHydrated) return { meta: [], blobs: [], skipped: SKIP_SCHEDULE_NOT_READ };
  if (!input.attachmentsHydrated) return { meta: [], blobs: [], skipped: SKIP_ATTACHMENTS_NOT_READ };
  const kept = new Set<string>();
  const meta: string[] = [];
  for (const item of input.items) {
    if (input.live.has(ownerKey(item.owner))) kept.add(item.id);
    else meta.push(item.id);
  }
  return { meta, blobs: input.onDisk.filter((id) => !kept.has(id)), skipped: null };
}

interface ScheduleView {
  events: readonly Pick<ScheduleEvent, 'id'>[];
  todos: readonly Pick<Todo, 'id'>[];
  trash: readonly Pick<Todo, 'id'>[];
  hydrated: boolean;
}

export interface CollectorDeps {
  schedule: { getState(): ScheduleView; subscribe(listener: (next: ScheduleView, prev: ScheduleView) => void): () => void };
  attachments: AttachmentsStore;
  blobs: () => AttachmentBlobStore;
  toastShowing: () => boolean;
}

export function liveOwnerKeys(schedule: ScheduleView): Set<string> {
  const live = new Set<string>();
  for (const e of schedule.events) live.add(`event:${e.id}`);
  for (const t of schedule.todos) live.add(`todo:${t.id}`);
  for (const t of schedule.trash) live.add(`todo:${t.id}`);
  return live;
}

export function createAttachmentCollector(deps: CollectorDeps) {
  let running = false;

  async function collectAttachments(): Promise<CollectionResult> {
    if (running) return { meta: 0, blobs: 0, skipped: SKIP_PASS_RUNNING };
    running = true;
    try {
      const schedule = deps.schedule.getState();
      const { items, hydrated } = deps.attachments.getState();
      const blobs = deps.blobs();
      const onDisk = await blobs.list();
      const plan = planAttachmentCollection({
        items,
        onDisk,
        live: liveOwnerKeys(schedule),
        scheduleHydrated: schedule.hydrated,
        attachmentsHydrated: hydrated,
      });
      if (plan.skipped) return { meta: 0, blobs: 0, skipped: plan.skipped };
      let removed = 0;
      const dropping = new Set(plan.meta);
      for (const id of plan.blobs) {
        // A file added while this pass ran has bytes on disk before its metadata: leave it be.
        const state = deps.attachments.getState();
        if (state.inFlight().has(id)) continue;
        if (!dropping.has(id) && state.items.some((item) => item.id === id)) continue;
        await blobs.remove(id);
        removed++;
      }
      if (plan.meta.length > 0) deps.attachments.getState().dropMeta(plan.meta);
      return { meta: plan.meta.length, blobs: removed, skipped: null };
    } finally {
      running = false;
    }
  }

  async function startAttachmentCollector(): Promise<() => void> {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const arm = () => {
      clearTimeout(timer);
      timer = setTimeout(fire, COLLECT_DELAY_MS);
    };
    const fire = () => {
      if (deps.toastShowing()) return arm();
      timer = undefined;
      collectAttachments().catch((error) => console.error('[attachments] 回收没跑完,下次再试', error));
    };
    await deps.attachments.getState().hydrate();
    const unsubscribeSchedule = deps.schedule.subscribe((next, prev) => {
      if (next.events.length < prev.events.length || next.todos.length < prev.todos.length || next.trash.length < prev.trash.length) arm();
    });
    const unsubscribeAttachments = deps.attachments.subscribe((next, prev) => {
      if (next.items.length < prev.items.length) arm();
    });
    try {
      await collectAttachments();
    } catch (error) {
      console.error('[attachments] 回收没跑完,下次再试', error);
    }
    return () => {
      clearTimeout(timer);
      unsubscribeSchedule();
      unsubscribeAttachments();
    };
  }

  return { collectAttachments, startAttachmentCollector };
}

const pageCollector = createAttachmentCollector({
  schedule: useSchedule,
  attachments: useAttachments,
  blobs: openBlobStore,
  toastShowing: () => useToasts.getState().toasts.length > 0,
});

export const collectAttachments = pageCollector.collectAttachments;
export const startAttachmentCollector = pageCollector.startAttachmentCollector;
