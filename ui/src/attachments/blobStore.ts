// Where attachment bytes live, by attachment id: the host's attachments folder inside the shell,
// the page's memory in a plain browser. Metadata is kept apart, in the kv document "attachments".
import { getInternals, type NoltInternals } from '../platform/internals';

export const ATTACHMENTS_KEY = 'attachments';
const ID_RULE = /^[A-Za-z0-9_-]{1,64}$/;

export function isValidAttachmentId(id: unknown): id is string {
  return typeof id === 'string' && ID_RULE.test(id);
}

function checkId(id: string): void {
  if (!isValidAttachmentId(id)) throw new Error('附件 id 不合法:' + id);
}

export interface AttachmentBlobStore {
  write(id: string, bytes: Uint8Array): Promise<void>;
  /** The stored bytes, or null when there are none (or they cannot be read). */
  read(id: string): Promise<Uint8Array | null>;
  remove(id: string): Promise<void>;
  /** Empties the store; gives how many attachments it held. */
  clear(): Promise<number>;
  /** The stored ids, sorted. */
  list(): Promise<string[]>;
}

function validSorted(ids: unknown): string[] {
  return Array.isArray(ids) ? ids.filter(isValidAttachmentId).sort() : [];
}

export class HostBlobStore implements AttachmentBlobStore {
  constructor(private readonly internals: NoltInternals) {}

  async write(id: string, bytes: Uint8Array): Promise<void> {
    checkId(id);
    await this.internals.invoke('attachment_write', bytes, { headers: { 'x-id': id } });
  }

  async read(id: string): Promise<Uint8Array | null> {
    checkId(id);
    try {
      const reply = await this.internals.invoke('attachment_read', { id });
      if (reply instanceof ArrayBuffer) return new Uint8Array(reply);
      if (ArrayBuffer.isView(reply)) return new Uint8Array(reply.buffer, reply.byteOffset, reply.byteLength);
      return null;
    } catch {
      return null;
    }
  }

  async remove(id: string): Promise<void> {
    checkId(id);
    await this.internals.invoke('attachment_delete', { id });
  }

  async clear(): Promise<number> {
    return Number(await this.internals.invoke('attachment_clear', {})) || 0;
  }

  async list(): Promise<string[]> {
    return validSorted(await this.internals.invoke('attachment_list', {}));
  }
}

export class MemoryBlobStore implements AttachmentBlobStore {
  private readonly blobs = new Map<string, Uint8Array>();

  async write(id: string, bytes: Uint8Array): Promise<void> {
    checkId(id);
    this.blobs.set(id, bytes.slice());
  }

  async read(id: string): Promise<Uint8Array | null> {
    checkId(id);
    return this.blobs.get(id) ?? null;
  }

  async remove(id: string): Promise<void> {
    checkId(id);
    this.blobs.delete(id);
  }

  async clear(): Promise<number> {
    const count = this.blobs.size;
    this.blobs.clear();
    return count;
  }

  async list(): Promise<string[]> {
    return validSorted([...this.blobs.keys()]);
  }
}

let shared: AttachmentBlobStore | null = null;

/** The page's one blob store, made on first use. */
export function openBlobStore(): AttachmentBlobStore {
  if (shared) return shared;
  const internals = getInternals();
  shared = internals ? new HostBlobStore(internals) : new MemoryBlobStore();
  return shared;
}

/** Tests only: put a store in place of the page's, or forget it. */
export function setBlobStoreForTests(store: AttachmentBlobStore | null): void {
  shared = store;
}
