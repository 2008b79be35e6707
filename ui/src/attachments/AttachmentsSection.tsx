// The attachments block of the detail panels: pick or drop files, see them listed with kind and
// size, open and remove them. Refusals and write failures show in an alert box for 5 seconds.
import {
  FileArchive,
  FileAudio,
  FileCode,
  FileImage,
  FileSpreadsheet,
  FileText,
  FileVideo,
  File as FileIcon,
  Paperclip,
  SquareArrowOutUpRight,
  Trash2,
  type LucideIcon,
} from 'lucide-react';
import { useEffect, useRef, useState, type DragEvent } from 'react';
import { downloadBlob } from '../export/download';
import { openBlobStore } from './blobStore';
import { FILE_LIMIT_BYTES, fileKindCaption, fileKindOf, formatBytes, sameOwner, type AttachmentMeta, type FileKind } from './files';
import { useAttachments, type AddableFile } from './useAttachments';

export const ERROR_SHOW_MS = 5000;

const KIND_ICON: Record<FileKind, LucideIcon> = {
  image: FileImage,
  pdf: FileText,
  text: FileText,
  code: FileCode,
  audio: FileAudio,
  video: FileVideo,
  archive: FileArchive,
  sheet: FileSpreadsheet,
  other: FileIcon,
};

/** Opens one attachment: the desktop's default application in the shell, a download in a browser. */
export async function openAttachment(meta: AttachmentMeta): Promise<void> {
  const blobs = openBlobStore();
  if (blobs.open) return blobs.open(meta.id, meta.name);
  const bytes = await blobs.read(meta.id);
  if (bytes) await downloadBlob(meta.name, bytes, meta.mime);
}

function causeOf(error: unknown): string {
  if (typeof error === 'string') return error;
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === 'string' ? message : String(error);
}

/** Adds files one after another; the text to show (the first refusal, or a write failure), or null. */
export async function addFiles(kind: 'event' | 'todo', id: string, files: readonly AddableFile[], onAdded: (added: { id: string; name: string }) => void): Promise<string | null> {
  let shown: string | null = null;
  for (const file of files) {
    try {
      const result = await useAttachments.getState().add({ kind, id }, file);
      if (result.ok) onAdded({ id: result.meta.id, name: result.meta.name });
      else shown ??= result.reason;
    } catch (error) {
      shown ??= `没加上 —— 本机写入时出了错(${causeOf(error)})`;
      break;
    }
  }
  return shown;
}

/** Keeps a file dropped beside the drop zone from replacing the page with the file itself. */
export function preventStrayFileDrops(target: Window = window): () => void {
  const stop = (event: globalThis.DragEvent) => {
    if (event.dataTransfer?.types?.includes('Files')) event.preventDefault();
  };
  target.addEventListener('dragover', stop);
  target.addEventListener('drop', stop);
  return () => {
    target.removeEventListener('dragover', stop);
    target.removeEventListener('drop', stop);
  };
}

function AttachmentRow({ meta }: { meta: AttachmentMeta }) {
  const kind = fileKindOf(meta.mime, meta.name);
  const Icon = KIND_ICON[kind];
  const open = () => void openAttachment(meta);
  return (
    <li data-testid="attachment-row" data-kind={kind} className="group flex items-center gap-2 rounded-md px-1.5 py-1 hover:bg-raised/60">
      <span className="flex h-8 w-8 shrink-0 items-center justify-center rounded-lg bg-raised text-sub">
        <Icon aria-hidden="true" size={15} />
      </span>
      <span className="min-w-0 flex-1">
        <button type="button" title={meta.name} onClick={open} className="block w-full truncate text-left text-[12px] text-ink hover:underline">
          {meta.name}
        </button>
        <span data-testid="attachment-meta" className="block text-[11px] text-faint">
          {fileKindCaption(kind, formatBytes(meta.bytes))}
        </span>
      </span>
      <button type="button" aria-label={`打开 ${meta.name}`} title="打开" onClick={open} className="rounded p-1 text-faint hover:bg-raised hover:text-ink">
        <SquareArrowOutUpRight aria-hidden="true" size={13} />
      </button>
      <button
        type="button"
        aria-label={`删除附件 ${meta.name}`}
        title="删除"
        onClick={() => useAttachments.getState().remove(meta.id)}
        className="rounded p-1 text-faint hover:bg-danger-soft hover:text-danger"
      >
        <Trash2 aria-hidden="true" size={13} />
      </button>
    </li>
  );
}

export interface AttachmentsSectionProps {
  kind: 'event' | 'todo';
  id: string;
  onAdded?: (added: { id: string; name: string }) => void;
}

export function AttachmentsSection({ kind, id, onAdded }: AttachmentsSectionProps) {
  const items = useAttachments((s) => s.items);
  const hydrated = useAttachments((s) => s.hydrated);
  const mine = items.filter((item) => sameOwner(item.owner, { kind, id }));
  const [over, setOver] = useState(false);
  const [busy, setBusy] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const clearTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const input = useRef<HTMLInputElement>(null);
  const added = useRef(onAdded);
  added.current = onAdded;

  useEffect(() => {
    if (!hydrated) void useAttachments.getState().hydrate();
  }, [hydrated]);
  useEffect(() => () => clearTimeout(clearTimer.current), []);

  const show = (text: string | null) => {
    clearTimeout(clearTimer.current);
    setError(text);
    if (text) clearTimer.current = setTimeout(() => setError(null), ERROR_SHOW_MS);
  };

  const take = async (files: readonly AddableFile[]) => {
    if (files.length === 0) return;
    setBusy((n) => n + 1);
    try {
      show(await addFiles(kind, id, files, (a) => added.current?.(a)));
    } finally {
      // Whichever batch ends first clears the busy mark.
      setBusy(0);
    }
  };

  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    setOver(false);
    void take(Array.from(event.dataTransfer?.files ?? []));
  };

  return (
    <section data-testid="detail-attachments" className="border-t border-line px-4 py-3">
      <div className="mb-2 flex items-center justify-between">
        <span className="text-[11px] font-medium text-sub">
          附件{mine.length > 0 ? ` · ${mine.length}` : ''}
        </span>
        <button
          type="button"
          disabled={busy > 0}
          onClick={() => input.current?.click()}
          className="rounded px-1.5 py-0.5 text-[11px] text-accent hover:bg-accent-ghost disabled:opacity-50"
        >
          选择文件
        </button>
        <input
          ref={input}
          data-testid="attachment-input"
          type="file"
          multiple
          hidden
          onChange={(event) => {
            const files = Array.from(event.currentTarget.files ?? []);
            event.currentTarget.value = '';
            void take(files);
          }}
        />
      </div>
      <div
        data-testid="attachment-drop"
        data-over={over ? 'true' : 'false'}
        onDragOver={(event) => {
          event.preventDefault();
          if (!over) setOver(true);
        }}
        onDragEnter={(event) => {
          event.preventDefault();
          setOver(true);
        }}
        onDragLeave={() => setOver(false)}
        onDrop={onDrop}
        className={
          'rounded-lg border border-dashed p-1.5 transition-colors ' +
          (over ? 'border-accent bg-accent-ghost' : 'border-line-strong')
        }
      >
        {mine.length === 0 ? (
          <div className="flex items-center justify-center gap-1.5 py-3 text-[11.5px] text-faint">
            <Paperclip aria-hidden="true" size={12} />
            拖文件到这里,单个不超过 {formatBytes(FILE_LIMIT_BYTES)}
          </div>
        ) : (
          <ul className="flex flex-col gap-0.5">
            {mine.map((meta) => (
              <AttachmentRow key={meta.id} meta={meta} />
            ))}
          </ul>
        )}
      </div>
      {error && (
        <div role="alert" data-testid="attachment-error" className="mt-2 rounded-md bg-warn-soft px-2 py-1.5 text-[11.5px] text-warn-ink">
          {error}
        </div>
      )}
    </section>
  );
}
