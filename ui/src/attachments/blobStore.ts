// Where attachment bytes live, keyed by the attachment id: the host's attachments folder inside
// the desktop shell, the browser's own database in a plain browser, page memory as a last resort.
// Every store checks the id before it touches anything, as the host does.
import { getInternals, type NoltInternals } from '../platform/internals';
import { invalidIdError, isValidAttachmentId } from './files';

export { isValidAttachmentId };
export const ATTACHMENTS_KEY = 'attachments';

export interface AttachmentBlobStore {
  write(id: string, bytes: Uint8Array): Promise<void>;
  read(id: string): Promise<Uint8Array | null>;
  remove(id: string): Promise<void>;
  /** Forgets every file; gives how many valid ids were stored. */
  clear(): Promise<number>;
  /** The stored valid ids, sorted. */
  list(): Promise<string[]>;
  /** Opens a file with the desktop's default application (host store only). */
  open?(id: string, name: string): Promise<void>;
}

function checkId(id: string): void {
  if (!isValidAttachmentId(id)) throw invalidIdError(id);
}

function validSorted(ids: unknown): string[] {
  return (Array.isArray(ids) ? ids : []).filter(isValidAttachmentId).sort();
}

function asBytes(value: unknown): Uint8Array | null {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  return null;
}

export class HostBlobStore implements AttachmentBlobStore {
  constructor(private readonly internals: Pick<NoltInternals, 'invoke'>) {}

  async write(id: string, bytes: Uint8Array): Promise<void> {
    checkId(id);
    await this.internals.invoke('attachment_write', bytes, { headers: { 'x-id': id } });
  }

  async read(id: string): Promise<Uint8Array | null> {
    checkId(id);
    try {
      return asBytes(await this.internals.invoke('attachment_read', { id }));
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

  async open(id: string, name: string): Promise<void> {
    await this.internals.invoke('attachment_open', { id, name });
  }
}

export const IDB_NAME = 'nolt-attachments';
const IDB_STORE = 'blobs';

function failure(error: unknown, fallback: string): unknown {
  return error ?? new Error(fallback);
}

export class IndexedDbBlobStore implements AttachmentBlobStore {
  private db: Promise<IDBDatabase> | null = null;

  constructor(private readonly factory: IDBFactory) {}

  private database(): Promise<IDBDatabase> {
    // Opened once per page; a failed open stays failed.
    this.db ??= new Promise<IDBDatabase>((resolve, reject) => {
      const request = this.factory.open(IDB_NAME, 1);
      request.onupgradeneeded = () => {
        if (!request.result.objectStoreNames.contains(IDB_STORE)) request.result.createObjectStore(IDB_STORE);
      };
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(failure(request.error, 'indexedDB open failed'));
    });
    return this.db;
  }

  private async request<T>(mode: IDBTransactionMode, make: (store: IDBObjectStore) => IDBRequest): Promise<T> {
    const db = await this.database();
    return new Promise<T>((resolve, reject) => {
      const request = make(db.transaction(IDB_STORE, mode).objectStore(IDB_STORE));
      request.onsuccess = () => resolve(request.result as T);
      request.onerror = () => reject(failure(request.error, 'indexedDB request failed'));
    });
  }

  async write(id: string, bytes: Uint8Array): Promise<void> {
    checkId(id);
    await this.request('readwrite', (s) => s.put(bytes, id));
  }

  async read(id: string): Promise<Uint8Array | null> {
    checkId(id);
    return asBytes(await this.request<unknown>('readonly', (s) => s.get(id)));
  }

  async remove(id: string): Promise<void> {
    checkId(id);
    await this.request('readwrite', (s) => s.delete(id));
  }

  async clear(): Promise<number> {
    const count = (await this.list()).length;
    await this.request('readwrite', (s) => s.clear());
    return count;
  }

  async list(): Promise<string[]> {
    const keys = await this.request<IDBValidKey[]>('readonly', (s) => s.getAllKeys());
    return validSorted(keys.map(String));
  }
}

export class MemoryBlobStore implements AttachmentBlobStore {
  readonly files = new Map<string, Uint8Array>();

  async write(id: string, bytes: Uint8Array): Promise<void> {
    checkId(id);
    this.files.set(id, bytes.slice());
  }

  async read(id: string): Promise<Uint8Array | null> {
    checkId(id);
    return this.files.get(id) ?? null;
  }

  async remove(id: string): Promise<void> {
    checkId(id);
    this.files.delete(id);
  }

  async clear(): Promise<number> {
    const count = this.files.size;
    this.files.clear();
    return count;
  }

  async list(): Promise<string[]> {
    return validSorted([...this.files.keys()]);
  }
}

let pageStore: AttachmentBlobStore | null = null;

/** The one blob store of this page, made on first use. */
export function openBlobStore(): AttachmentBlobStore {
  if (!pageStore) {
    const internals = getInternals();
    if (internals) pageStore = new HostBlobStore(internals);
    else if (typeof indexedDB !== 'undefined' && indexedDB) pageStore = new IndexedDbBlobStore(indexedDB);
    else pageStore = new MemoryBlobStore();
  }
  return pageStore;
}

/** Tests only: put a store in place of the page's, or forget it. */
export function setBlobStoreForTests(store: AttachmentBlobStore | null): void {
  pageStore = store;
}
