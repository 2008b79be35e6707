// The texts of the data section on the AI-and-privacy page: what an export made, what failed,
// and what a wipe would lose.
import { trimmedNotice } from '../assistant/records/chatRecords';
import type { ExportArtifact } from '../export/exportData';

export const DATA_TEXTS = {
  CLOUD_COPY_NOTE: '云端副本不受影响。要一并删掉,先关同步、再用「删除云端副本」。',
  NO_CLOUD_BACKUP_WARN: '⚠ 云端没有你的备份,清除之后这些内容找不回来。',
  SYNC_FIRST_LABEL: '先同步',
  EXPORT_ONLY_NOTE: '导出的是一个 JSON 文件 —— 目前还不能导回 Nolt。它能让你留着、随时打开看,但清除之后,应用里就是空的。',
  PRIVACY_STORAGE_NOTE: '⚠ 隐私模式管的是对话,不管存储:这一轮建的日程、待办、记忆,仍会照常同步到云端。',
} as const;

export function unsyncedWarn(n: number): string {
  return '⚠ 还有 ' + n + ' 条没上传到云端,清除之后这 ' + n + ' 条找不回来。';
}

export function formatSize(bytes: number): string {
  if (bytes >= 1048576) return (bytes / 1048576).toFixed(1) + ' MB';
  return Math.max(1, Math.round(bytes / 1024)) + ' KB';
}

export function exportedText(artifacts: readonly ExportArtifact[], trimmed: number | null): string {
  const list = artifacts.map((a) => (a.kind === 'zip' ? a.label + ',' + formatSize(a.bytes) : a.label)).join(' · ');
  if (trimmed === null) {
    return '已导出这台电脑上现有的数据:' + list + '。我没能确认是否有更早的对话没被保留 —— 如果有,它们不在导出里';
  }
  if (trimmed > 0) {
    return '已导出这台电脑上现有的数据:' + list + '。' + trimmedNotice(trimmed) + ' —— 它们不在导出里,应用里也找不回来了';
  }
  return '已导出这台电脑上的全部数据:' + list;
}

export function exportedTextAfterPrompt(artifacts: readonly ExportArtifact[], trimmed: number | null): string {
  return exportedText(artifacts, trimmed).replace(/^已导出/, '你刚导出了');
}

/** `failed` are the names of the stores whose latest changes did not reach the export. */
export function exportFailedText(failed: readonly string[]): string {
  return failed.map((name) => '「' + name + '」').join('') + '没能写进这次导出 —— 它们还在应用里,没有丢。再导一次试试,在清除之前。';
}

export interface WipeSyncFacts {
  pushedTotal: number;
  pending: number;
}

export function wipeRiskText(status: WipeSyncFacts | null, syncOn: boolean): string {
  if (syncOn && status && status.pushedTotal > 0) {
    return status.pending === 0 ? DATA_TEXTS.CLOUD_COPY_NOTE : unsyncedWarn(status.pending);
  }
  return DATA_TEXTS.NO_CLOUD_BACKUP_WARN;
}

export const EXPORT_FAILED_TOAST = '导出没成功 —— 先别清除,再试一次';

/** The stored documents by the names the app gives what they hold. */
const DOCUMENT_NAMES: Readonly<Record<string, string>> = {
  events: '日程',
  todos: '待办',
  trash: '垃圾箱里的待办',
  slots: '给待办留的时间块',
  sessions: '对话',
  chatDraft: '没发出去的草稿',
  trimAudit: '对话的清理记录',
  memories: '记忆',
  goals: '目标与习惯',
  focusRecords: '专注记录',
  focusActive: '进行中的专注',
  focusBreakAt: '专注的休息',
  care: '提醒设置',
  reminderPause: '提醒的暂停',
  weather: '天气',
  prefs: '偏好设置',
  toolFailures: '出错记录',
  attachments: '附件',
  sync_device: '同步记录',
};

/** What a stored document holds, in the user's words; one the app does not know keeps its key. */
export function storedDocumentName(key: string): string {
  return DOCUMENT_NAMES[key] ?? (key.startsWith('sync:') ? '同步记录' : key);
}

/**
 * Why an export failed: a stored document that cannot be read is named, since another try reads
 * the same thing; anything else may pass on a second try. Short enough for the toast's one line.
 */
export function exportErrorText(error: unknown): string {
  const key = (error as { name?: unknown; key?: unknown } | null)?.name === 'UnreadableRecordError' ? (error as { key: unknown }).key : null;
  if (typeof key !== 'string') return EXPORT_FAILED_TOAST;
  return `导出没成功 —— 「${storedDocumentName(key)}」读不出来,再试也一样;先别清除`;
}
