// The attachment store under test: an in-memory repository and blob store, and the activity
// lines it writes, collected instead of reaching a schedule.
import { MemoryRepo } from '../storage/testing';
import { MemoryBlobStore } from './blobStore';
import type { AttachmentOwner } from './files';
import { createAttachmentsStore, type AddableFile } from './useAttachments';

export function fileOf(name: string, size: number, type = 'text/plain'): AddableFile {
  return { name, size, type, arrayBuffer: async () => new Uint8Array(size).fill(7).buffer };
}

export function attachmentsHarness() {
  const repo = new MemoryRepo();
  const blobs = new MemoryBlobStore();
  const notes: Array<[string, string]> = [];
  const store = createAttachmentsStore({
    repo: async () => repo,
    blobs: () => blobs,
    note: (owner: AttachmentOwner, text: string) => notes.push([`${owner.kind}:${owner.id}`, text]),
  });
  return {
    repo,
    blobs,
    notes,
    store,
    s: () => store.getState(),
    async saved(): Promise<unknown> {
      await store.getState().writesSettled();
      const text = repo.data.get('attachments');
      return text === undefined ? undefined : JSON.parse(text);
    },
  };
}
