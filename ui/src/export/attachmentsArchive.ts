// The attachments as one ZIP archive for the data export: "index.json" first (every metadata
// entry as stored, and which of them have no bytes), then each stored file named by its id and
// its display name.
import { ATTACHMENTS_KEY, type AttachmentBlobStore } from '../attachments/blobStore';
import type { KvRepo } from '../storage/kvRepo';
import { buildZip, dosDateTime, type ZipEntry } from './zip';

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

/** What the archive holds, laid out before any byte of a file is written. */
export interface ArchiveLayout {
  /** "index.json", the first entry. */
  index: string;
  /** Each archived file in id order: its stored id, its entry name and time. */
  files: { id: string; name: string; mtime: number | string | null | Date }[];
  missing: string[];
}

/** The layout when the files of `archivedIds` (listed ids whose bytes could be read) are archived. */
export function layOutArchive(items: unknown[], archivedIds: readonly string[], time: Date | number): ArchiveLayout {
  const byId = new Map<string, MetaLike>();
  for (const item of items) {
    const meta = metaOf(item);
    if (typeof meta.id === 'string' && !byId.has(meta.id)) byId.set(meta.id, meta);
  }
  const archived = new Set(archivedIds);
  const files = archivedIds.map((id) => {
    const meta = byId.get(id);
    return { id, name: archiveEntryName(id, meta?.name), mtime: meta ? timeOf(meta.addedAt) : time };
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
  return { index: JSON.stringify(index, null, 2), files, missing };
}

async function storedItems(kv: KvRepo): Promise<unknown[]> {
  const stored = await kv.get(ATTACHMENTS_KEY);
  return Array.isArray(stored) ? stored : [];
}

export async function buildAttachmentsArchive(
  kv: KvRepo,
  blobs: AttachmentBlobStore,
  time: Date | number = Date.now(),
): Promise<AttachmentsArchive | null> {
  const items = await storedItems(kv);
  const ids = await blobs.list();
  if (items.length === 0 && ids.length === 0) return null;

  const read = await readAll(blobs, ids);
  // Listed but unreadable: it is reported as missing when metadata names it.
  const archivedIds = ids.filter((_, i) => read[i] !== null);
  const bytesOf = new Map(ids.map((id, i) => [id, read[i]]));
  const layout = layOutArchive(items, archivedIds, time);
  const entries: ZipEntry[] = layout.files.map((f) => ({ name: f.name, data: bytesOf.get(f.id)!, mtime: f.mtime }));
  const indexEntry: ZipEntry = { name: 'index.json', data: new TextEncoder().encode(layout.index) };
  return { count: entries.length, bytes: buildZip([indexEntry, ...entries], time), missing: layout.missing };
}

/** What the shell answers for an archive it was asked to write. */
export type ShellArchiveReply = { path: string; bytes: number } | { unreadable: string[] };

/** The shell's writer: takes the layout with each time as MS-DOS time and date. */
export type ShellArchiveWriter = (request: {
  index: string;
  indexTime: number;
  indexDate: number;
  files: { id: string; name: string; time: number; date: number }[];
}) => Promise<ShellArchiveReply>;

export interface SavedAttachmentsArchive {
  count: number;
  bytes: number;
  missing: string[];
  path: string;
}

/**
 * The same archive written by the shell straight from its attachments folder into the download
 * folder: only the layout crosses to the host, never a file's bytes. A file the host cannot open
 * is laid out again as unreadable, as the page's own reading would have found it.
 */
export async function saveAttachmentsArchiveInShell(
  kv: KvRepo,
  blobs: AttachmentBlobStore,
  write: ShellArchiveWriter,
  time: Date | number = Date.now(),
): Promise<SavedAttachmentsArchive | null> {
  const items = await storedItems(kv);
  const ids = await blobs.list();
  if (items.length === 0 && ids.length === 0) return null;
  const unreadable = new Set<string>();
  const stamp = dosDateTime(time);
  for (;;) {
    const layout = layOutArchive(
      items,
      ids.filter((id) => !unreadable.has(id)),
      time,
    );
    const reply = await write({
      index: layout.index,
      indexTime: stamp.time,
      indexDate: stamp.date,
      files: layout.files.map((f) => {
        const { time: t, date } = dosDateTime(f.mtime);
        return { id: f.id, name: f.name, time: t, date };
      }),
    });
    if ('path' in reply) return { count: layout.files.length, bytes: reply.bytes, missing: layout.missing, path: reply.path };
    const before = unreadable.size;
    for (const id of reply.unreadable) if (ids.includes(id)) unreadable.add(id);
    // An answer naming no new file would only repeat itself.
    if (unreadable.size === before) throw new Error('附件压缩包没写成:读不出来的附件说不清');
  }
}
