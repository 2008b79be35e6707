// What an attachment is before it is stored: its id, the limits a new file must keep, and how a
// file's kind and size are presented. Pure: no store, no browser database, no host.

export const MB = 1024 * 1024;
export const FILE_LIMIT_BYTES = 10 * MB;
export const FILES_PER_ITEM = 10;
export const ITEM_LIMIT_BYTES = 50 * MB;
export const TOTAL_LIMIT_BYTES = 200 * MB;

export type FileKind = 'image' | 'pdf' | 'text' | 'code' | 'audio' | 'video' | 'archive' | 'sheet' | 'other';

export const FILE_KIND_LABEL: Record<FileKind, string> = {
  image: '图片',
  pdf: 'PDF',
  text: '文本',
  code: '代码',
  audio: '音频',
  video: '视频',
  archive: '压缩包',
  sheet: '表格',
  other: '文件',
};

const EXTENSIONS: Record<Exclude<FileKind, 'other'>, string[]> = {
  image: ['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'svg', 'heic', 'avif'],
  pdf: ['pdf'],
  text: ['txt', 'md', 'markdown', 'rtf', 'log', 'doc', 'docx', 'odt'],
  code: ['json', 'xml', 'yml', 'yaml', 'ts', 'tsx', 'js', 'jsx', 'py', 'rs', 'go', 'java', 'sql', 'sh'],
  sheet: ['csv', 'xls', 'xlsx', 'ods', 'numbers'],
  audio: ['mp3', 'wav', 'm4a', 'flac', 'ogg', 'aac'],
  video: ['mp4', 'mov', 'mkv', 'webm', 'avi'],
  archive: ['zip', 'rar', '7z', 'gz', 'tar'],
};

export const FILE_KIND_BY_EXT: Readonly<Record<string, FileKind>> = Object.freeze(
  Object.fromEntries(
    (Object.entries(EXTENSIONS) as [FileKind, string[]][]).flatMap(([kind, exts]) => exts.map((ext) => [ext, kind])),
  ),
);

export interface AttachmentOwner {
  kind: 'event' | 'todo';
  id: string;
}

export interface AttachmentMeta {
  id: string;
  owner: AttachmentOwner;
  name: string;
  bytes: number;
  mime: string;
  addedAt: string;
}

/** What the limits look at: any file-like thing with a name and a size. */
export interface SizedFile {
  name?: string;
  size: number;
}

export type LimitCheck = { ok: true } | { ok: false; reason: string };

const ID_RE = /^[A-Za-z0-9_-]{1,64}$/;

export function isValidAttachmentId(id: unknown): id is string {
  return typeof id === 'string' && ID_RE.test(id);
}

export function invalidIdError(id: unknown): Error {
  return new Error(`附件 id 不合法:${String(id)}`);
}

function randomPart(): string {
  const uuid = globalThis.crypto?.randomUUID?.bind(globalThis.crypto);
  if (uuid) {
    try {
      return uuid().replace(/-/g, '').slice(0, 12);
    } catch {
      // an insecure page has no UUIDs; fall through to the weaker form
    }
  }
  return Math.random().toString(36).slice(2, 14);
}

export function newAttachmentId(now: number = Date.now()): string {
  return `a${now.toString(36)}_${randomPart()}`;
}

export function formatBytes(count: number): string {
  if (!Number.isFinite(count) || count < 0) return '0 B';
  if (count < 1024) return `${count} B`;
  if (count < MB) return `${Math.round(count / 1024)} KB`;
  const mb = count / MB;
  if (mb >= 100) return `${Math.round(mb)} MB`;
  // One decimal, halves up; the tiny nudge keeps 1.25 from reading 1.2 through binary fractions.
  const tenths = Math.floor(mb * 10 + 0.5 + 1e-9) / 10;
  return `${Number.isInteger(tenths) ? tenths : tenths.toFixed(1)} MB`;
}

export function fileKindOf(mime: string | undefined | null, name: string | undefined | null): FileKind {
  const type = (mime ?? '').toLowerCase();
  if (type.startsWith('image/')) return 'image';
  if (type.startsWith('audio/')) return 'audio';
  if (type.startsWith('video/')) return 'video';
  if (type === 'application/pdf') return 'pdf';
  if (type === 'text/csv') return 'sheet';
  if (type === 'application/json' || type === 'application/xml' || type === 'text/xml') return 'code';
  if (['application/zip', 'application/x-7z-compressed', 'application/x-tar', 'application/gzip'].includes(type)) return 'archive';
  if (type.startsWith('text/')) return 'text';
  const text = name ?? '';
  const dot = text.lastIndexOf('.');
  if (dot > 0) {
    const kind = FILE_KIND_BY_EXT[text.slice(dot + 1).toLowerCase()];
    if (kind) return kind;
  }
  return 'other';
}

export function fileKindCaption(kind: FileKind, sizeText: string): string {
  return `${FILE_KIND_LABEL[kind]} · ${sizeText}`;
}

export function checkAttachmentLimits(file: SizedFile, ownerItems: readonly AttachmentMeta[], allItems: readonly AttachmentMeta[]): LimitCheck {
  const name = file.name || '这个文件';
  const sum = (items: readonly AttachmentMeta[]) => items.reduce((total, item) => total + item.bytes, 0);
  if (file.size > FILE_LIMIT_BYTES) {
    return { ok: false, reason: `「${name}」有 ${formatBytes(file.size)},超过单个附件 ${formatBytes(FILE_LIMIT_BYTES)} 的上限 —— 这个没加上` };
  }
  if (ownerItems.length >= FILES_PER_ITEM) {
    return { ok: false, reason: `这条已经有 ${ownerItems.length} 个附件,上限 ${FILES_PER_ITEM} 个 —— 「${name}」没加上` };
  }
  const ownerTotal = sum(ownerItems) + file.size;
  if (ownerTotal > ITEM_LIMIT_BYTES) {
    return {
      ok: false,
      reason: `这条的附件加上「${name}」会有 ${formatBytes(ownerTotal)},超过每条 ${formatBytes(ITEM_LIMIT_BYTES)} 的上限 —— 这个没加上`,
    };
  }
  const allTotal = sum(allItems) + file.size;
  if (allTotal > TOTAL_LIMIT_BYTES) {
    return {
      ok: false,
      reason: `本机所有附件加上「${name}」会有 ${formatBytes(allTotal)},超过 ${formatBytes(TOTAL_LIMIT_BYTES)} 的上限 —— 这个没加上;删几个旧的再试`,
    };
  }
  return { ok: true };
}

export function ownerKey(owner: AttachmentOwner): string {
  return `${owner.kind}:${owner.id}`;
}

export function sameOwner(a: AttachmentOwner, b: AttachmentOwner): boolean {
  return a.kind === b.kind && a.id === b.id;
}

/** The note's link to an attachment. A label ends at "]" and a link at a line break, so both are replaced. */
export function attachmentLink(name: string, id: string): string {
  return `[附件:${name.replace(/\]/g, '］').replace(/[\r\n]+/g, ' ')}](attach:${id})`;
}
