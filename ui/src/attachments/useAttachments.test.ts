import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setClock } from '../schedule/clock';
import { resetToastsForTests, useToasts } from '../undo/toasts';
import { MB } from './files';
import { attachmentsHarness, fileOf } from './testing';

const NOW = new Date(2026, 2, 4, 9, 0);
const TODO = { kind: 'todo', id: 'i1' } as const;

beforeEach(() => {
  setClock(NOW);
  resetToastsForTests();
});
afterEach(() => setClock(null));

describe('useAttachments', () => {
  it('adds: bytes in the blob store, metadata saved in order, a note on the owner', async () => {
    const h = attachmentsHarness();
    const first = await h.s().add(TODO, fileOf('会议纪要.txt', 5));
    const second = await h.s().add(TODO, { ...fileOf('', 3, ''), name: '' });
    expect(first.ok && second.ok).toBe(true);
    if (!first.ok || !second.ok) return;
    expect(first.meta).toMatchObject({ owner: TODO, name: '会议纪要.txt', bytes: 5, mime: 'text/plain', addedAt: NOW.toISOString() });
    // A file without a name or type is called by its id and stored as raw bytes.
    expect(second.meta).toMatchObject({ name: second.meta.id, mime: 'application/octet-stream' });
    expect(await h.blobs.list()).toEqual([first.meta.id, second.meta.id].sort());
    expect(await h.saved()).toEqual([first.meta, second.meta]);
    expect(h.notes).toEqual([
      ['todo:i1', '加了附件「会议纪要.txt」'],
      ['todo:i1', `加了附件「${second.meta.id}」`],
    ]);
  });

  it('refuses past a limit and leaves nothing behind', async () => {
    const h = attachmentsHarness();
    const result = await h.s().add(TODO, fileOf('big.bin', 10 * MB + 1));
    expect(result).toEqual({ ok: false, reason: '「big.bin」有 10 MB,超过单个附件 10 MB 的上限 —— 这个没加上' });
    expect(await h.blobs.list()).toEqual([]);
    expect(h.s().items).toEqual([]);
  });

  it('passes a failed byte write on and changes no metadata', async () => {
    const h = attachmentsHarness();
    h.blobs.write = async () => {
      throw '写附件失败: No space left on device';
    };
    await expect(h.s().add(TODO, fileOf('a.txt', 5))).rejects.toBe('写附件失败: No space left on device');
    expect(h.s().items).toEqual([]);
    expect(h.s().inFlight().size).toBe(0);
    expect(h.notes).toEqual([]);
  });

  it('removes with an undo toast; the undo brings back the same entry once', async () => {
    const h = attachmentsHarness();
    const added = await h.s().add(TODO, fileOf('a.txt', 5));
    if (!added.ok) throw new Error('not added');
    h.s().remove(added.meta.id);
    expect(h.s().items).toEqual([]);
    expect(await h.saved()).toEqual([]);
    // The bytes stay until the collector decides.
    expect(await h.blobs.list()).toEqual([added.meta.id]);
    const toast = useToasts.getState().toasts.at(-1)!;
    expect(toast.text).toBe('已删除附件「a.txt」');
    expect(toast.icon).toBe('undo');
    const undo = toast.actions!.find((a) => a.undo)!;
    expect(undo.label).toBe('撤销');
    undo.onAction();
    expect(h.s().items).toEqual([added.meta]);
    h.s().restoreMeta(added.meta);
    expect(h.s().items).toHaveLength(1);
    expect(await h.saved()).toEqual([added.meta]);
    expect(h.notes.map(([, text]) => text)).toEqual(['加了附件「a.txt」', '删了附件「a.txt」', '撤销了删附件「a.txt」']);
  });

  it('refuses an add while its list could not be read, before any byte is written', async () => {
    const h = attachmentsHarness();
    h.repo.failGet = new Error('disk I/O error');
    await h.s().hydrate();
    expect(h.s().hydrated).toBe(false);
    const result = await h.s().add(TODO, fileOf('合同.pdf', 5, 'application/pdf'));
    expect(result).toEqual({ ok: false, reason: '附件列表还没读出来 —— 「合同.pdf」没加上' });
    expect(await h.blobs.list()).toEqual([]);
    expect(h.repo.writes).toEqual([]);
    // The next add reads again; once the read works the file goes in.
    h.repo.failGet = null;
    h.repo.data.set('attachments', JSON.stringify([]));
    expect((await h.s().add(TODO, fileOf('合同.pdf', 5))).ok).toBe(true);
  });

  it('keeps a stored list it reads and drops metadata by id', async () => {
    const h = attachmentsHarness();
    const stored = [
      { id: 'a1', owner: TODO, name: 'x', bytes: 1, mime: 'text/plain', addedAt: NOW.toISOString() },
      { id: 'a2', owner: TODO, name: 'y', bytes: 1, mime: 'text/plain', addedAt: NOW.toISOString() },
    ];
    h.repo.data.set('attachments', JSON.stringify(stored));
    await h.s().hydrate();
    expect(h.s().listFor(TODO)).toEqual(stored);
    expect(h.s().listFor({ kind: 'event', id: 'i1' })).toEqual([]);
    h.s().dropMeta(['zz']);
    h.s().dropMeta([]);
    await h.s().writesSettled();
    expect(h.repo.writes).toEqual([]);
    h.s().dropMeta(['a1', 'zz']);
    expect(await h.saved()).toEqual([stored[1]]);
  });
});
