// Taking all data away: every stored document as one JSON file, the events as iCalendar and the
// attachments as a ZIP archive. Every store first writes what it holds, so the files show what
// the user sees.
import { openBlobStore, type AttachmentBlobStore } from '../attachments/blobStore';
import type { ScheduleEvent } from '../schedule/records';
import { flushStores } from '../storage/flushStores';
import type { DocumentPart, KvRepo } from '../storage/kvRepo';
import { openRepo } from '../storage/openRepo';
import { getToolFailurePersistErrors } from '../storage/toolFailures';
import { TRIM_AUDIT_KEY, isTrustedTrimAudit } from '../storage/trimAudit';
import { getInternals } from '../platform/internals';
import { buildAttachmentsArchive, saveAttachmentsArchiveInShell, type ShellArchiveReply, type ShellArchiveWriter } from './attachmentsArchive';
import { downloadBlob } from './download';
import { buildIcs } from './ics';

export interface ExportDocument {
  app: 'nolt';
  schema: 2;
  exportedAt: string;
  keys: string[];
  data: Record<string, unknown>;
  diagnostics: { toolFailurePersistErrors: number };
}

export type ExportKind = 'json' | 'ics' | 'zip';

export interface ExportArtifact {
  kind: ExportKind;
  label: string;
  bytes: number;
}

export interface ExportResult {
  json: true;
  ics: boolean;
  keys: number;
  attachments: number;
  trimmed: number | null;
  failed: string[];
  artifacts: ExportArtifact[];
  /** Where the shell saved the JSON file (null in a plain browser). */
  savedTo: string | null;
}

export const ARTIFACT_LABELS: Readonly<Record<ExportKind, string>> = {
  json: '数据(JSON)',
  ics: '日程(ICS)',
  zip: '附件(ZIP)',
};

/** The count of messages dropped from the chats, or null when it cannot be told. */
export function trimmedCount(sessions: unknown, trimAudit: unknown): number | null {
  let total = 0;
  if (sessions !== null && sessions !== undefined) {
    if (!Array.isArray(sessions)) return null;
    for (const session of sessions) {
      if (!session || typeof session !== 'object' || Array.isArray(session)) return null;
      if (!('trimmed' in session)) continue;
      const trimmed = (session as { trimmed: unknown }).trimmed;
      if (typeof trimmed !== 'number' || !Number.isFinite(trimmed) || trimmed < 0) return null;
      total += trimmed;
    }
  }
  // A zero only counts when counting covered every session from the start.
  return total === 0 && !isTrustedTrimAudit(trimAudit) ? null : total;
}

/** A stored document the export could not read: trying again reads the same bytes. */
export class UnreadableRecordError extends Error {
  constructor(
    readonly key: string,
    cause: unknown,
  ) {
    super(`stored document ${key} cannot be read`, { cause });
    this.name = 'UnreadableRecordError';
  }
}

export async function buildExportDocument(
  kv: KvRepo,
  time: Date | number = Date.now(),
): Promise<{ keys: string[]; json: string; ics: string | null; trimmed: number | null }> {
  const keys = [...(await kv.keys())].sort();
  const data: Record<string, unknown> = {};
  for (const key of keys) data[key] = await readDocument(kv, key);
  const trimmed = trimmedCount(data.sessions ?? null, data[TRIM_AUDIT_KEY] ?? null);
  const doc: ExportDocument = {
    app: 'nolt',
    schema: 2,
    exportedAt: new Date(time).toISOString(),
    keys,
    data,
    diagnostics: { toolFailurePersistErrors: getToolFailurePersistErrors() },
  };
  const events = data.events;
  const ics = Array.isArray(events) && events.length > 0 ? buildIcs(events as ScheduleEvent[], time) : null;
  return { keys, json: JSON.stringify(doc, null, 2), ics, trimmed };
}

async function readDocument(kv: KvRepo, key: string): Promise<unknown> {
  try {
    return await kv.get(key);
  } catch (error) {
    console.error('[export] ' + key + ' 读不出来,这次导出中止', error);
    throw new UnreadableRecordError(key, error);
  }
}

// Stands in for the data in the document's outline; the outline is cut there.
const DATA_MARK = JSON.stringify('\u0000nolt-export-data\u0000');

/** The sessions as far as counting dropped messages looks at them, from the stored list's members. */
export function sessionsForCounting(listed: Awaited<ReturnType<NonNullable<KvRepo['listMembers']>>>): unknown {
  if (listed === null || listed.type === 'null') return null;
  if (listed.items === null) return {};
  return listed.items.map(([type, memberType, value]) => {
    if (type !== 'object') return 0;
    if (memberType === null) return {};
    return { trimmed: memberType === 'integer' || memberType === 'real' ? Number(value) : String(value) };
  });
}

/**
 * Inside the shell the host writes the JSON file itself, straight from the database: the page
 * sends the document's outline and the host lays each stored document into it as
 * JSON.stringify(document, null, 2) would, so no document crosses to the page and back. Null
 * when the host hands a document back (one the page would write otherwise): the page then makes
 * the file as everywhere else.
 */
export async function saveExportDocumentInShell(
  kv: KvRepo,
  name: string,
  time: Date | number = Date.now(),
): Promise<{ keys: string[]; ics: string | null; trimmed: number | null; bytes: number; savedTo: string } | null> {
  if (!kv.saveDocument || !kv.listMembers) return null;
  const keys = [...(await kv.keys())].sort();
  // The data object lists its keys in JavaScript's own order (index-like keys first); "__proto__"
  // would not even be one of its keys.
  if (keys.includes('__proto__')) return null;
  const order = Object.keys(Object.fromEntries(keys.map((key) => [key, 0])));
  const outline = JSON.stringify(
    {
      app: 'nolt',
      schema: 2,
      exportedAt: new Date(time).toISOString(),
      keys,
      data: JSON.parse(DATA_MARK) as string,
      diagnostics: { toolFailurePersistErrors: getToolFailurePersistErrors() },
    } satisfies Omit<ExportDocument, 'data'> & { data: string },
    null,
    2,
  );
  const cut = outline.lastIndexOf(DATA_MARK);
  const parts: DocumentPart[] = [outline.slice(0, cut)];
  if (order.length === 0) parts.push('{}');
  else {
    parts.push('{\n');
    order.forEach((key, i) => parts.push(`    ${JSON.stringify(key)}: `, { key, depth: 2 }, i < order.length - 1 ? ',\n' : '\n'));
    parts.push('  }');
  }
  parts.push(outline.slice(cut + DATA_MARK.length));
  const saved = await kv.saveDocument(name, parts);
  if ('fallback' in saved) return null;

  const events = await readDocument(kv, 'events');
  const trimAudit = await readDocument(kv, TRIM_AUDIT_KEY);
  const sessions = sessionsForCounting(await kv.listMembers('sessions', 'trimmed'));
  const ics = Array.isArray(events) && events.length > 0 ? buildIcs(events as ScheduleEvent[], time) : null;
  return { keys, ics, trimmed: trimmedCount(sessions, trimAudit), bytes: saved.bytes, savedTo: saved.path };
}

export interface ExportDeps {
  flush: () => Promise<string[]>;
  repo: () => Promise<KvRepo>;
  blobs: () => AttachmentBlobStore;
  download: (name: string, content: Uint8Array | string, type: string) => Promise<string | null>;
  /**
   * Inside the shell: writes the attachments archive of that file name from the host's own folder.
   * Absent, the archive is made in the page and handed to `download`.
   */
  archiveWriter?: (name: string) => ShellArchiveWriter;
  now: () => number;
}

function shellArchiveWriter(): ((name: string) => ShellArchiveWriter) | undefined {
  const internals = getInternals();
  if (!internals) return undefined;
  return (name) => async (layout) => (await internals.invoke('plugin:download|save_attachments', { name, ...layout })) as ShellArchiveReply;
}

const DEFAULT_DEPS: ExportDeps = {
  flush: flushStores,
  repo: openRepo,
  blobs: openBlobStore,
  download: downloadBlob,
  get archiveWriter() {
    return shellArchiveWriter();
  },
  now: () => Date.now(),
};

const utf8Length = (text: string) => new TextEncoder().encode(text).length;

export async function exportAllData(deps: ExportDeps = DEFAULT_DEPS): Promise<ExportResult> {
  // A store that could not write is named in the report; what is stored is exported anyway.
  const failed = await deps.flush();
  const kv = await deps.repo();
  const day = new Date(deps.now()).toISOString().slice(0, 10);
  const jsonName = `nolt-export-${day}.json`;
  const artifacts: ExportArtifact[] = [];

  // Inside the shell the host writes the JSON file from the database; otherwise (or for a document
  // the host hands back) the page makes it. The files are written by the host while the next one
  // is made: both downloads are under way before the archive is read, and each outcome is taken in
  // download order.
  const zipName = `nolt-attachments-${day}.zip`;
  // The host writes the archive from its own folder meanwhile.
  const archivingInShell = deps.archiveWriter
    ? saveAttachmentsArchiveInShell(kv, deps.blobs(), deps.archiveWriter(zipName), deps.now())
    : null;
  archivingInShell?.catch(() => undefined);
  const inShell = await saveExportDocumentInShell(kv, jsonName, deps.now());
  let doc: { keys: string[]; ics: string | null; trimmed: number | null };
  let savingJson: Promise<{ savedTo: string | null; bytes: number }>;
  if (inShell) {
    doc = inShell;
    savingJson = Promise.resolve({ savedTo: inShell.savedTo, bytes: inShell.bytes });
  } else {
    const made = await buildExportDocument(kv, deps.now());
    doc = made;
    savingJson = deps.download(jsonName, made.json, 'application/json').then((savedTo) => ({ savedTo, bytes: utf8Length(made.json) }));
  }
  const savingIcs = doc.ics === null ? null : deps.download(`nolt-events-${day}.ics`, doc.ics, 'text/calendar');
  // In the page the archive is made while the files above are written and downloaded after them.
  const archiving = archivingInShell ?? buildAttachmentsArchive(kv, deps.blobs(), deps.now());
  // Taken below; a failure of an earlier file is the one the export reports.
  for (const pending of [savingJson, savingIcs, archiving]) pending?.catch(() => undefined);

  const { savedTo, bytes: jsonBytes } = await savingJson;
  artifacts.push({ kind: 'json', label: ARTIFACT_LABELS.json, bytes: jsonBytes });
  if (savingIcs && doc.ics !== null) {
    await savingIcs;
    artifacts.push({ kind: 'ics', label: ARTIFACT_LABELS.ics, bytes: utf8Length(doc.ics) });
  }
  const archive = await archiving;
  if (archive) {
    let bytes: number;
    if ('path' in archive) bytes = archive.bytes;
    else {
      await deps.download(zipName, archive.bytes, 'application/zip');
      bytes = archive.bytes.length;
    }
    artifacts.push({ kind: 'zip', label: ARTIFACT_LABELS.zip, bytes });
  }
  return {
    json: true,
    ics: doc.ics !== null,
    keys: doc.keys.length,
    attachments: archive?.count ?? 0,
    trimmed: doc.trimmed,
    failed,
    artifacts,
    savedTo,
  };
}
