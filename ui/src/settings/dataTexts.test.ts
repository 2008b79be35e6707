// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { ExportArtifact } from '../export/exportData';
import { DATA_TEXTS, exportFailedText, exportedText, exportedTextAfterPrompt, formatSize, wipeRiskText } from './dataTexts';

const json: ExportArtifact = { kind: 'json', label: '数据(JSON)', bytes: 10 };
const ics: ExportArtifact = { kind: 'ics', label: '日程(ICS)', bytes: 10 };
const zip = (bytes: number): ExportArtifact => ({ kind: 'zip', label: '附件(ZIP)', bytes });

describe('data section texts', () => {
  it.each([
    [2621440, '2.5 MB'],
    [1048576, '1.0 MB'],
    [300, '1 KB'],
    [0, '1 KB'],
    [1536, '2 KB'],
  ])('formatSize(%d) is %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it('exportedText for all, for none told and for dropped messages', () => {
    expect(exportedText([json, ics, zip(2621440)], 0)).toBe('已导出这台电脑上的全部数据:数据(JSON) · 日程(ICS) · 附件(ZIP),2.5 MB');
    expect(exportedText([json], null)).toBe(
      '已导出这台电脑上现有的数据:数据(JSON)。我没能确认是否有更早的对话没被保留 —— 如果有,它们不在导出里',
    );
    expect(exportedText([json], 5)).toBe(
      '已导出这台电脑上现有的数据:数据(JSON)。更早的 5 条没有保留在这台设备上 —— 它们不在导出里,应用里也找不回来了',
    );
    expect(exportedTextAfterPrompt([json, zip(300)], 0)).toBe('你刚导出了这台电脑上的全部数据:数据(JSON) · 附件(ZIP),1 KB');
  });

  it('exportFailedText brackets each store name', () => {
    expect(exportFailedText(['对话', '记忆'])).toBe('「对话」「记忆」没能写进这次导出 —— 它们还在应用里,没有丢。再导一次试试,在清除之前。');
  });

  it.each([
    ['sync on, 3 pending', { pushedTotal: 10, pending: 3 }, true, '⚠ 还有 3 条没上传到云端,清除之后这 3 条找不回来。'],
    ['sync on, all pushed', { pushedTotal: 10, pending: 0 }, true, DATA_TEXTS.CLOUD_COPY_NOTE],
    ['sync on, never pushed', { pushedTotal: 0, pending: 4 }, true, DATA_TEXTS.NO_CLOUD_BACKUP_WARN],
    ['sync off', { pushedTotal: 10, pending: 0 }, false, DATA_TEXTS.NO_CLOUD_BACKUP_WARN],
  ])('wipeRiskText: %s', (_, status, on, text) => {
    expect(wipeRiskText(status, on)).toBe(text);
  });
});
