import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { create } from 'zustand';
import { setClock } from '../schedule/clock';
import { deferred } from '../testing/deferred';
import {
  COLLECT_DELAY_MS,
  createAttachmentCollector,
  planAttachmentCollection,
  SKIP_ATTACHMENTS_NOT_READ,
  SKIP_PASS_RUNNING,
  SKIP_SCHEDULE_NOT_READ,
} from './collector';
import type { AttachmentMeta } from './files';
import { attachmentsHarness, fileOf } from './testing';

const meta = (id: string, kind: 'event' | 'todo', owner: string): AttachmentMeta => ({
  id,
  owner: { kind, id: owner },
  name: `${id}.txt`,
  bytes: 1,
  mime: 'text/plain',
  addedAt: '2026-03-04T01:00:00.000Z',
});

describe('planAttachmentCollection', () => {
  const items = [meta('a1', 'todo', 'i1'), meta('a2', 'event', 'i1'), meta('a3', 'todo', 'i9')];
  const live = new Set(['todo:i1', 'todo:i9']);
  it.each([
    ['schedule not read', { scheduleHydrated: false, attachmentsHydrated: true }, { meta: [], blobs: [], skipped: SKIP_SCHEDULE_NOT_READ }],
    ['metadata not read', { scheduleHydrated: true, attachmentsHydrated: false }, { meta: [], blobs: [], skipped: SKIP_ATTACHMENTS_NOT_READ }],
    // a2 belongs to an event "i1" that is gone (the to-do i1 is another owner); stray has no metadata;
    // a1's bytes are missing, which keeps its metadata.
    ['both read', { scheduleHydrated: true, attachmentsHydrated: true }, { meta: ['a2'], blobs: ['a2', 'a3x', 'stray'], skipped: null }],
  ])('%s', (_, flags, plan) => {
    expect(planAttachmentCollection({ items, onDisk: ['a2', 'a3', 'a3x', 'stray'], live, ...flags })).toEqual(plan);
  });
});

function scheduleOf(ids: { events?: string[]; todos?: string[]; trash?: string[] }, hydrated = true) {
  const wrap = (list: string[] = []) => list.map((id) => ({ id }));
  return create(() => ({ events: wrap(ids.events), todos: wrap(ids.todos), trash: wrap(ids.trash), hydrated }));
}

function setup(ids: { events?: string[]; todos?: string[]; trash?: string[] }, hydrated = true) {
  const h = attachmentsHarness();
  const schedule = scheduleOf(ids, hydrated);
  let toastShowing = false;
  const collector = createAttachmentCollector({ schedule, attachments: h.store, blobs: () => h.blobs, toastShowing: () => toastShowing });
  return { ...h, schedule, collector, showToast: (on: boolean) => (toastShowing = on) };
}

beforeEach(() => setClock(new Date(2026, 2, 4, 9)));
afterEach(() => {
  setClock(null);
  vi.useRealTimers();
});

describe('collectAttachments', () => {
  it('removes stray bytes and the files of gone owners, keeping the trash and missing bytes', async () => {
    const t = setup({ todos: ['i1'], trash: ['i2'] });
    t.repo.data.set('attachments', JSON.stringify([meta('a1', 'todo', 'i1'), meta('a2', 'todo', 'i2'), meta('a3', 'todo', 'gone'), meta('a4', 'todo', 'i1')]));
    await t.s().hydrate();
    for (const id of ['a1', 'a2', 'a3', 'stray']) await t.blobs.write(id, new Uint8Array([1]));
    expect(await t.collector.collectAttachments()).toEqual({ meta: 1, blobs: 2, skipped: null });
    expect(await t.blobs.list()).toEqual(['a1', 'a2']);
    expect(t.s().items.map((m) => m.id)).toEqual(['a1', 'a2', 'a4']);
  });

  it('does nothing before the schedule is read', async () => {
    const t = setup({}, false);
    await t.s().hydrate();
    await t.blobs.write('a1', new Uint8Array([1]));
    expect(await t.collector.collectAttachments()).toEqual({ meta: 0, blobs: 0, skipped: SKIP_SCHEDULE_NOT_READ });
    expect(await t.blobs.list()).toEqual(['a1']);
  });

  it('stops at a failing removal, drops no metadata, and a later pass finishes the work', async () => {
    const t = setup({ todos: [] });
    t.repo.data.set('attachments', JSON.stringify([meta('a1', 'todo', 'gone')]));
    await t.s().hydrate();
    for (const id of ['a1', 'b1', 'c1']) await t.blobs.write(id, new Uint8Array([1]));
    const remove = t.blobs.remove.bind(t.blobs);
    t.blobs.remove = async (id) => {
      if (id === 'b1') throw '删附件失败: Permission denied';
      return remove(id);
    };
    await expect(t.collector.collectAttachments()).rejects.toBe('删附件失败: Permission denied');
    expect(await t.blobs.list()).toEqual(['b1', 'c1']);
    expect(t.s().items.map((m) => m.id)).toEqual(['a1']);
    t.blobs.remove = remove;
    expect(await t.collector.collectAttachments()).toEqual({ meta: 1, blobs: 2, skipped: null });
    expect(t.s().items).toEqual([]);
  });

  it('runs one pass at a time', async () => {
    const t = setup({ todos: [] });
    await t.s().hydrate();
    const hold = deferred();
    const list = t.blobs.list.bind(t.blobs);
    t.blobs.list = async () => {
      await hold.promise;
      return list();
    };
    const first = t.collector.collectAttachments();
    expect(await t.collector.collectAttachments()).toEqual({ meta: 0, blobs: 0, skipped: SKIP_PASS_RUNNING });
    hold.resolve();
    expect(await first).toEqual({ meta: 0, blobs: 0, skipped: null });
  });

  it('never takes a file whose bytes are written but whose metadata is not in yet', async () => {
    const t = setup({ todos: ['i1'] });
    await t.s().hydrate();
    await t.blobs.write('stray', new Uint8Array([1]));
    // The add's byte write lands on disk and then waits, as a slow host reply does.
    const written = deferred();
    const release = deferred();
    const write = t.blobs.write.bind(t.blobs);
    t.blobs.write = async (id, bytes) => {
      await write(id, bytes);
      written.resolve();
      await release.promise;
    };
    const adding = t.s().add({ kind: 'todo', id: 'i1' }, fileOf('新文件.txt', 4));
    await written.promise;
    const pass = await t.collector.collectAttachments();
    expect(pass).toEqual({ meta: 0, blobs: 1, skipped: null });
    release.resolve();
    const added = await adding;
    if (!added.ok) throw new Error('not added');
    expect(await t.blobs.list()).toEqual([added.meta.id]);
    expect(t.s().items.map((m) => m.id)).toEqual([added.meta.id]);
  });

  it('leaves a file whose metadata arrived after the pass read the list', async () => {
    const t = setup({ todos: ['i1'] });
    await t.s().hydrate();
    const hold = deferred();
    const list = t.blobs.list.bind(t.blobs);
    let listed: string[] = [];
    t.blobs.list = async () => {
      listed = await list();
      await hold.promise;
      return listed;
    };
    // The file is fully added between the listing and the removals.
    await t.blobs.write('aLate_1', new Uint8Array([1]));
    const pass = t.collector.collectAttachments();
    await Promise.resolve();
    t.s().restoreMeta(meta('aLate_1', 'todo', 'i1'));
    hold.resolve();
    expect(await pass).toEqual({ meta: 0, blobs: 0, skipped: null });
    expect(await t.blobs.list()).toEqual(['aLate_1']);
  });
});

describe('startAttachmentCollector', () => {
  it('runs at start, then 2 s after a shrink, waiting while a toast shows; growth never runs it', async () => {
    const t = setup({ todos: ['i1', 'i2'] });
    t.repo.data.set('attachments', JSON.stringify([meta('a1', 'todo', 'i1'), meta('a2', 'todo', 'i2')]));
    for (const id of ['a1', 'a2', 'stray']) await t.blobs.write(id, new Uint8Array([1]));
    vi.useFakeTimers();
    const stop = await t.collector.startAttachmentCollector();
    expect(await t.blobs.list()).toEqual(['a1', 'a2']);

    await t.blobs.write('stray2', new Uint8Array([1]));
    t.schedule.setState({ todos: [{ id: 'i1' }, { id: 'i2' }, { id: 'i3' }] });
    await vi.advanceTimersByTimeAsync(COLLECT_DELAY_MS * 3);
    expect(await t.blobs.list()).toContain('stray2');

    t.showToast(true);
    t.schedule.setState({ todos: [{ id: 'i1' }] });
    await vi.advanceTimersByTimeAsync(COLLECT_DELAY_MS * 3);
    expect(await t.blobs.list()).toEqual(['a1', 'a2', 'stray2']);
    t.showToast(false);
    await vi.advanceTimersByTimeAsync(COLLECT_DELAY_MS - 1);
    expect(await t.blobs.list()).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(async () => expect(await t.blobs.list()).toEqual(['a1']));
    expect(t.s().items.map((m) => m.id)).toEqual(['a1']);

    // A removed attachment's bytes go too; after stop nothing is scheduled any more.
    t.s().remove('a1');
    stop();
    await vi.advanceTimersByTimeAsync(COLLECT_DELAY_MS * 2);
    expect(await t.blobs.list()).toEqual(['a1']);
  });
});
