import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setClock } from '../schedule/clock';
import { useSchedule } from '../schedule/useSchedule';
import { setRepoForTests } from '../storage/openRepo';
import { MemoryRepo } from '../storage/testing';
import { addFiles } from './AttachmentsSection';
import { MemoryBlobStore, setBlobStoreForTests } from './blobStore';
import { MB } from './files';
import { fileOf } from './testing';
import { useAttachments } from './useAttachments';

let blobs: MemoryBlobStore;

beforeEach(async () => {
  setClock(new Date(2026, 2, 4, 9));
  setRepoForTests(new MemoryRepo());
  blobs = new MemoryBlobStore();
  setBlobStoreForTests(blobs);
  useSchedule.setState({ events: [], todos: [{ id: 'i1', title: '报销', priority: 'mid', done: false, activity: [] }], trash: [], slots: [], hydrated: true, readOnly: false });
  useAttachments.setState({ items: [], hydrated: true });
});
afterEach(() => {
  setClock(null);
  setBlobStoreForTests(null);
});

describe('adding files in the section', () => {
  it('adds the first and third of three when the second is too big, and shows the refusal', async () => {
    const added: string[] = [];
    const shown = await addFiles('todo', 'i1', [fileOf('a.txt', 3), fileOf('big.mov', 10 * MB + 1, 'video/quicktime'), fileOf('c.txt', 4)], ({ name }) => added.push(name));
    expect(added).toEqual(['a.txt', 'c.txt']);
    expect(shown).toBe('「big.mov」有 10 MB,超过单个附件 10 MB 的上限 —— 这个没加上');
    expect(await blobs.list()).toHaveLength(2);
    expect(useSchedule.getState().todos[0].activity.map((a) => a.text)).toEqual(['加了附件「a.txt」', '加了附件「c.txt」']);
  });

  it('stops at a write failure with its own text and tries no later file', async () => {
    blobs.write = async () => {
      throw '写附件失败: No space left on device';
    };
    const added: string[] = [];
    const shown = await addFiles('todo', 'i1', [fileOf('a.txt', 3), fileOf('b.txt', 3)], ({ name }) => added.push(name));
    expect(shown).toBe('没加上 —— 本机写入时出了错(写附件失败: No space left on device)');
    expect(added).toEqual([]);
    expect(useAttachments.getState().items).toEqual([]);
  });

  it('reports a folder that cannot be read and stores nothing', async () => {
    const folder = { name: '照片', size: 4096, type: '', arrayBuffer: () => Promise.reject(new DOMException('The requested file could not be read', 'NotReadableError')) };
    expect(await addFiles('todo', 'i1', [folder], () => undefined)).toBe('没加上 —— 本机写入时出了错(The requested file could not be read)');
    expect(await blobs.list()).toEqual([]);
    expect(useAttachments.getState().items).toEqual([]);
  });
});
