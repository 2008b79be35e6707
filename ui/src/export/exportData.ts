// Taking all data away: every stored document as one JSON file, the events as iCalendar and the
// attachments as a ZIP archive. Every store first writes what it holds, so the files show what
// the user sees.
import { openBlobStore, type AttachmentBlobStore } from '../attachments/blobStore';
import type { ScheduleEvent } from '../schedule/records';
import { flushStores } from '../storage/flushStores';
import type { KvRepo } from '../storage/kvRepo';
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
  for (const key of keys) {
    try {
      data[key] = await kv.get(key);
    } catch (error) {
      console.error('[export] ' + key + ' 读不出来,这次导出中止', error);
      throw new UnreadableRecordError(key, error);
    }
  }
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
  const doc = await buildExportDocument(kv, deps.now());
  const day = new Date(deps.now()).toISOString().slice(0, 10);
  const artifacts: ExportArtifact[] = [];

  // The files are written by the host while the next one is made: both downloads are under way
  // before the archive is read, and each outcome is taken in download order.
  const savingJson = deps.download(`nolt-export-${day}.json`, doc.json, 'application/json');
  const savingIcs = doc.ics === null ? null : deps.download(`nolt-events-${day}.ics`, doc.ics, 'text/calendar');
  const zipName = `nolt-attachments-${day}.zip`;
  // Inside the shell the host writes the archive from its own folder meanwhile; in the page it is
  // made while the files above are written and downloaded after them.
  const archiving = deps.archiveWriter
    ? saveAttachmentsArchiveInShell(kv, deps.blobs(), deps.archiveWriter(zipName), deps.now())
    : buildAttachmentsArchive(kv, deps.blobs(), deps.now());
  // Taken below; a failure of an earlier file is the one the export reports.
  for (const pending of [savingJson, savingIcs, archiving]) pending?.catch(() => undefined);

  const savedTo = await savingJson;
  artifacts.push({ kind: 'json', label: ARTIFACT_LABELS.json, bytes: utf8Length(doc.json) });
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
