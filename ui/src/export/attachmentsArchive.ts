// The attachments as one ZIP archive for the data export: "index.json" first (every metadata
// entry as stored, and which of them have no bytes), then each stored file named by its id and
// its display name.
import { ATTACHMENTS_KEY, type AttachmentBlobStore } from '../attachments/blobStore';
import type { KvRepo } from '../storage/kvRepo';
import { buildZip, type ZipEntry } from './zip';

export interface AttachmentsIndex {
  app: 'nolt';
  kind: 'attachments';
  exportedAt: string;
  items: unknown[];
  missing: string[];
}

export interface AttachmentsArchive {
  count: number;
  bytes: Uint8Array;
  missing: string[];
}

interface MetaLike {
  id?: unknown;
  name?: unknown;
  addedAt?: unknown;
}

function metaOf(item: unknown): MetaLike {
  return item && typeof item === 'object' ? (item as MetaLike) : {};
}

function timeOf(value: unknown): number | string | null {
  return typeof value === 'number' || typeof value === 'string' ? value : null;
}

/** "<id>__<name>", with every run of slashes and backslashes turned into one "_". */
export function archiveEntryName(id: string, name: unknown): string {
  const shown = typeof name === 'string' && name !== '' ? name : id;
  return id + '__' + shown.replace(/[/\\]+/g, '_');
}

// Files read at once: each read waits mostly on the host and the web process's loader, so a few
// in flight overlap that waiting; all of them end up in memory for the archive anyway.
const READS_IN_FLIGHT = 4;

async function readAll(blobs: AttachmentBlobStore, ids: readonly string[]): Promise<(Uint8Array | null)[]> {
  const out: (Uint8Array | null)[] = new Array(ids.length).fill(null);
  let next = 0;
  const reader = async () => {
    while (next < ids.length) {
      const i = next++;
      out[i] = await blobs.read(ids[i]);
    }
  };
  await Promise.all(Array.from({ length: Math.min(READS_IN_FLIGHT, ids.length) }, reader));
  return out;
}

export async function buildAttachmentsArchive(
  kv: KvRepo,
  blobs: AttachmentBlobStore,
  time: Date | number = Date.now(),
): Promise<AttachmentsArchive | null> {
  const stored = await kv.get(ATTACHMENTS_KEY);
  const items: unknown[] = Array.isArray(stored) ? stored : [];
  const ids = await blobs.list();
  if (items.length === 0 && ids.length === 0) return null;

  const byId = new Map<string, MetaLike>();
  for (const item of items) {
    const meta = metaOf(item);
    if (typeof meta.id === 'string' && !byId.has(meta.id)) byId.set(meta.id, meta);
  }
  const archived = new Set<string>();
  const entries: ZipEntry[] = [];
  const read = await readAll(blobs, ids);
  ids.forEach((id, i) => {
    const bytes = read[i];
    // Listed but unreadable: it is reported below as missing when metadata names it.
    if (!bytes) return;
    const meta = byId.get(id);
    entries.push({ name: archiveEntryName(id, meta?.name), data: bytes, mtime: meta ? timeOf(meta.addedAt) : time });
    archived.add(id);
  });
  const missing: string[] = [];
  for (const item of items) {
    const id = metaOf(item).id;
    if (typeof id === 'string' && !archived.has(id) && !missing.includes(id)) missing.push(id);
  }
  const index: AttachmentsIndex = {
    app: 'nolt',
    kind: 'attachments',
    exportedAt: new Date(time).toISOString(),
    items,
    missing,
  };
  const indexEntry: ZipEntry = { name: 'index.json', data: new TextEncoder().encode(JSON.stringify(index, null, 2)) };
  return { count: entries.length, bytes: buildZip([indexEntry, ...entries], time), missing };
}
