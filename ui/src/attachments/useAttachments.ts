// The attachment store: the metadata of every attached file, one kv document "attachments" in the
// order added, beside the bytes in the page's blob store. It reads the document once and refuses
// every save before that read. Adding writes the bytes first and the metadata second; while that
// is under way the id counts as "in flight", so a collector pass never takes it for stray bytes.
import { create, type StoreApi, type UseBoundStore } from 'zustand';
import { nowMs } from '../schedule/clock';
import { useSchedule } from '../schedule/useSchedule';
import { refusedBeforeRead } from '../storage/documents';
import { registerStoreFlush } from '../storage/flushStores';
import type { KvRepo } from '../storage/kvRepo';
import { openRepo } from '../storage/openRepo';
import { serialWriter } from '../storage/serialWriter';
import { pushToast } from '../undo/toasts';
import { ATTACHMENTS_KEY, openBlobStore, type AttachmentBlobStore } from './blobStore';

export { ATTACHMENTS_KEY };
import { checkAttachmentLimits, newAttachmentId, sameOwner, type AttachmentMeta, type AttachmentOwner } from './files';

export const ATTACHMENTS_LABEL = '附件';

/** What `add` needs of a picked or dropped file. */
export interface AddableFile {
  name?: string;
  size: number;
  type?: string;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export type AddResult = { ok: true; meta: AttachmentMeta } | { ok: false; reason: string };

export interface AttachmentsState {
  items: AttachmentMeta[];
  hydrated: boolean;
  hydrate(): Promise<void>;
  add(owner: AttachmentOwner, file: AddableFile): Promise<AddResult>;
  remove(id: string): void;
  restoreMeta(meta: AttachmentMeta): void;
  dropMeta(ids: readonly string[]): void;
  listFor(owner: AttachmentOwner): AttachmentMeta[];
  read(id: string): Promise<Uint8Array | null>;
  /** Ids whose bytes are being written and whose metadata is not in yet. */
  inFlight(): ReadonlySet<string>;
  flushAttachments(): Promise<void>;
  writesSettled(): Promise<void>;
}

export type AttachmentsStore = UseBoundStore<StoreApi<AttachmentsState>>;

export interface AttachmentsDeps {
  repo: () => Promise<KvRepo>;
  blobs: () => AttachmentBlobStore;
  /** Writes a line into the owning item's activity list. */
  note: (owner: AttachmentOwner, text: string) => void;
}

export function createAttachmentsStore(deps: AttachmentsDeps): AttachmentsStore {
  let hydrating: Promise<void> | null = null;
  const adding = new Set<string>();

  return create<AttachmentsState>()((set, get) => {
    const writer = serialWriter(async (items: AttachmentMeta[], hydrated: boolean) => {
      if (!hydrated) return refusedBeforeRead('attachments');
      await (await deps.repo()).set(ATTACHMENTS_KEY, items);
    }, ATTACHMENTS_LABEL);

    function save(): Promise<void> {
      const outcome = writer.run(get().items, get().hydrated);
      // A failure is reported by the writer's notice; the list in memory keeps the change.
      outcome.catch(() => undefined);
      return outcome;
    }

    function note(owner: AttachmentOwner, text: string): void {
      // The activity line is a courtesy: a schedule that cannot take it never undoes the change.
      try {
        deps.note(owner, text);
      } catch (error) {
        console.warn('[attachments] 活动记录没写上', error);
      }
    }

    function commit(items: AttachmentMeta[]): void {
      set({ items });
      void save();
    }

    return {
      items: [],
      hydrated: false,

      hydrate() {
        if (get().hydrated) return Promise.resolve();
        hydrating ??= (async () => {
          try {
            const value = await (await deps.repo()).get(ATTACHMENTS_KEY);
            set({ items: Array.isArray(value) ? (value as AttachmentMeta[]) : [], hydrated: true });
          } catch (error) {
            console.error('[attachments] 读取失败,本次进入只读', error);
          }
        })().finally(() => {
          hydrating = null;
        });
        return hydrating;
      },

      async add(owner, file) {
        if (!get().hydrated) await get().hydrate();
        // Bytes written into a list that was never read would be lost at the next start and then
        // collected as strays: refuse before anything is written.
        if (!get().hydrated) return { ok: false, reason: `附件列表还没读出来 —— 「${file.name || '这个文件'}」没加上` };
        const { items } = get();
        const check = checkAttachmentLimits(file, get().listFor(owner), items);
        if (!check.ok) return check;
        const id = newAttachmentId(nowMs());
        adding.add(id);
        try {
          const bytes = new Uint8Array(await file.arrayBuffer());
          await deps.blobs().write(id, bytes);
          const meta: AttachmentMeta = {
            id,
            owner: { kind: owner.kind, id: owner.id },
            name: file.name || id,
            bytes: bytes.byteLength,
            mime: file.type || 'application/octet-stream',
            addedAt: new Date(nowMs()).toISOString(),
          };
          commit([...get().items, meta]);
          note(owner, `加了附件「${meta.name}」`);
          return { ok: true, meta };
        } finally {
          adding.delete(id);
        }
      },

      remove(id) {
        const removed = get().items.find((item) => item.id === id);
        if (!removed) return;
        commit(get().items.filter((item) => item.id !== id));
        note(removed.owner, `删了附件「${removed.name}」`);
        pushToast({
          text: `已删除附件「${removed.name}」`,
          icon: 'undo',
          actions: [{ label: '撤销', undo: true, onAction: () => get().restoreMeta(removed) }],
        });
      },

      restoreMeta(meta) {
        if (get().items.some((item) => item.id === meta.id)) return;
        commit([...get().items, meta]);
        note(meta.owner, `撤销了删附件「${meta.name}」`);
      },

      dropMeta(ids) {
        if (ids.length === 0) return;
        const gone = new Set(ids);
        const items = get().items;
        const kept = items.filter((item) => !gone.has(item.id));
        if (kept.length !== items.length) commit(kept);
      },

      listFor(owner) {
        return get().items.filter((item) => sameOwner(item.owner, owner));
      },

      read(id) {
        return deps.blobs().read(id);
      },

      inFlight() {
        return adding;
      },

      async flushAttachments() {
        await save();
      },

      writesSettled() {
        return writer.settled();
      },
    };
  });
}

/** The activity line on the owning event or live to-do; a to-do in the trash gets none. */
export function addActivityNote(owner: AttachmentOwner, text: string): void {
  const schedule = useSchedule.getState();
  const at = new Date(nowMs()).toISOString();
  if (owner.kind === 'event') {
    const event = schedule.events.find((e) => e.id === owner.id);
    if (event) schedule.updateEvent(owner.id, { activity: [...(event.activity ?? []), { at, text }] });
    return;
  }
  const todo = schedule.todos.find((t) => t.id === owner.id);
  if (todo) schedule.updateTodo(owner.id, { activity: [...(todo.activity ?? []), { at, text }] });
}

export const useAttachments = createAttachmentsStore({ repo: openRepo, blobs: openBlobStore, note: addActivityNote });

export function flushAttachments(): Promise<void> {
  return useAttachments.getState().flushAttachments();
}

registerStoreFlush('attachments', flushAttachments);
