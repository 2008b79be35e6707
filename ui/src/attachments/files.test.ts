import { describe, expect, it } from 'vitest';
import {
  attachmentLink,
  checkAttachmentLimits,
  fileKindCaption,
  fileKindOf,
  formatBytes,
  isValidAttachmentId,
  MB,
  newAttachmentId,
  type AttachmentMeta,
} from './files';
import { parseBlocks } from '../notes/markdown';

function meta(id: string, bytes: number, owner = 'i1'): AttachmentMeta {
  return { id, owner: { kind: 'todo', id: owner }, name: `${id}.bin`, bytes, mime: 'application/octet-stream', addedAt: '2026-03-04T01:00:00.000Z' };
}

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1536, '2 KB'],
    [1048575, '1024 KB'],
    [1572864, '1.5 MB'],
    [10 * MB, '10 MB'],
    [1.25 * MB, '1.3 MB'],
    [157286400, '150 MB'],
    [-1, '0 B'],
    [Number.NaN, '0 B'],
  ])('%s bytes read %s', (count, text) => {
    expect(formatBytes(count)).toBe(text);
  });
});

describe('fileKindOf and its caption', () => {
  it.each([
    ['application/octet-stream', '报表.XLSX', 'sheet'],
    ['', 'README', 'other'],
    ['text/csv', 'a.txt', 'sheet'],
    ['IMAGE/PNG', 'x', 'image'],
    ['application/json', 'x.txt', 'code'],
    ['application/gzip', 'x', 'archive'],
    ['text/plain', 'x.pdf', 'text'],
    [undefined, '.bashrc', 'other'],
    [undefined, 'archive.tar.gz', 'archive'],
    [undefined, '会议.mov', 'video'],
  ])('%s with %s is %s', (mime, name, kind) => {
    expect(fileKindOf(mime, name)).toBe(kind);
  });

  it('writes the label, a dot and the size', () => {
    expect(fileKindCaption('sheet', '2 KB')).toBe('表格 · 2 KB');
    expect(fileKindCaption('other', '0 B')).toBe('文件 · 0 B');
  });
});

describe('checkAttachmentLimits', () => {
  const nine = Array.from({ length: 9 }, (_, i) => meta(`a${i}`, MB));
  const ten = [...nine, meta('a9', MB)];
  it.each([
    ['exactly 10 MB', { name: 'big.bin', size: 10 * MB }, [], [], null],
    ['one byte over 10 MB', { name: 'big.bin', size: 10 * MB + 1 }, [], [], '「big.bin」有 10 MB,超过单个附件 10 MB 的上限 —— 这个没加上'],
    ['a nameless file', { size: 11 * MB }, [], [], '「这个文件」有 11 MB,超过单个附件 10 MB 的上限 —— 这个没加上'],
    ['the tenth file', { name: 'n.txt', size: 1 }, nine, nine, null],
    ['the eleventh file', { name: 'n.txt', size: 1 }, ten, ten, '这条已经有 10 个附件,上限 10 个 —— 「n.txt」没加上'],
    [
      'past 50 MB on one item',
      { name: 'n.txt', size: 9 * MB },
      [meta('a1', 10 * MB), meta('a2', 10 * MB), meta('a3', 10 * MB), meta('a4', 10 * MB), meta('a5', 2 * MB)],
      [],
      '这条的附件加上「n.txt」会有 51 MB,超过每条 50 MB 的上限 —— 这个没加上',
    ],
    [
      'past 200 MB in all',
      { name: 'n.txt', size: 5 * MB },
      [],
      Array.from({ length: 20 }, (_, i) => meta(`b${i}`, 10 * MB, `i${i}`)),
      '本机所有附件加上「n.txt」会有 205 MB,超过 200 MB 的上限 —— 这个没加上;删几个旧的再试',
    ],
  ])('%s', (_, file, owner, all, reason) => {
    const result = checkAttachmentLimits(file, owner, all);
    expect(result).toEqual(reason === null ? { ok: true } : { ok: false, reason });
  });
});

describe('attachment ids and links', () => {
  it('makes valid ids from the time and a random part', () => {
    const id = newAttachmentId(Date.UTC(2026, 2, 4));
    expect(id).toMatch(new RegExp(`^a${Date.UTC(2026, 2, 4).toString(36)}_[0-9a-f]{12}$`));
    expect(isValidAttachmentId(id)).toBe(true);
    expect(newAttachmentId()).not.toBe(newAttachmentId());
  });

  it.each(['../nolt.db', '', 'a'.repeat(65), 'a b'])('rejects %j', (id) => {
    expect(isValidAttachmentId(id)).toBe(false);
  });

  it('keeps a name with a bracket or a line break one chip in the note', () => {
    const link = attachmentLink('报价]单\n第二行.pdf', 'a1_x');
    expect(link).toBe('[附件:报价］单 第二行.pdf](attach:a1_x)');
    expect(parseBlocks(link)).toEqual([{ type: 'paragraph', spans: [{ type: 'attach', id: 'a1_x', name: '报价］单 第二行.pdf' }] }]);
  });
});
