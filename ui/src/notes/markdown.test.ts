import { describe, expect, it } from 'vitest';
import { alignTable, displayWidth, markdownToText, MD_FEATURES, noteLine, parseBlocks, parseInline, shortUrl } from './markdown';

describe('parseInline', () => {
  it.each<[string, unknown[]]>([
    ['', [{ type: 'text', v: '' }]],
    ['买 **3 斤** 苹果', [{ type: 'text', v: '买 ' }, { type: 'bold', v: '3 斤' }, { type: 'text', v: ' 苹果' }]],
    ['`a*b*` 和 *斜* 和 ~~删~~', [{ type: 'code', v: 'a*b*' }, { type: 'text', v: ' 和 ' }, { type: 'italic', v: '斜' }, { type: 'text', v: ' 和 ' }, { type: 'strike', v: '删' }]],
    ['**** `` ~~~~', [{ type: 'text', v: '**** `` ~~~~' }]],
    ['[报价(新)](https://x.cn/a_(b)) 见', [{ type: 'link', v: '报价(新)', url: 'https://x.cn/a_(b)' }, { type: 'text', v: ' 见' }]],
    ['![图](x.png)', [{ type: 'link', v: '图', url: 'x.png' }]],
    ['[附件:报价单.pdf](attach:a1)', [{ type: 'attach', id: 'a1', name: '报价单.pdf' }]],
    ['<b>粗</b> <script>x</script>', [{ type: 'text', v: '<b>粗</b> <script>x</script>' }]],
  ])('%j', (line, spans) => expect(parseInline(line)).toEqual(spans));

  it('leaves a switched-off feature as text', () => {
    expect(parseInline('**粗** [附件:a](attach:1)', { ...MD_FEATURES, bold: false, italic: false, attach: false })).toEqual([{ type: 'text', v: '**粗** [附件:a](attach:1)' }]);
  });
});

describe('parseBlocks', () => {
  it('reads every block kind, line by line', () => {
    const text = ['# 一', '### 三', '#### 四', '> 引', '1) 甲', '12. 乙', '- 丙', '* 丁', '-不是', '```', '**原样**', '```', '| a | 中文 |', '|---|:-:|', '| ab | c |', '', '正文'].join('\n');
    expect(parseBlocks(text).map((b) => [b.type, 'marker' in b ? b.marker : 'level' in b ? b.level : ''])).toEqual([
      ['heading', 1],
      ['heading', 3],
      ['paragraph', ''],
      ['quote', ''],
      ['item', '1.'],
      ['item', '12.'],
      ['item', '·'],
      ['item', '·'],
      ['paragraph', ''],
      ['fence', ''],
      ['table', ''],
      ['paragraph', ''],
      ['paragraph', ''],
    ]);
    const blocks = parseBlocks(text);
    expect(blocks[9]).toEqual({ type: 'fence', text: '**原样**' });
    expect(blocks[10]).toEqual({ type: 'table', rows: [['a', '中文'], 'sep', ['ab', 'c']] });
  });

  it('turns a fence never closed into paragraphs, the backticks included', () => {
    expect(markdownToText(parseBlocks('```\n# 不是标题\n**粗**'))).toBe('```\n# 不是标题\n粗');
    expect(parseBlocks('```\n# x').map((b) => b.type)).toEqual(['paragraph', 'paragraph']);
  });
});

describe('tables and widths', () => {
  it('aligns CJK cells at twice the Latin width', () => {
    expect(alignTable([['中文', 'x'], 'sep', ['ab', 'yz'], ['c']])).toEqual(['| 中文 | x  |', '| ---- | -- |', '| ab   | yz |', '| c    |    |']);
    expect(displayWidth('中文ab，😀')).toBe(9);
  });
});

describe('shortUrl', () => {
  it.each([
    ['https://a.cn/x', 'a.cn/x'],
    ['https://docs.example.com/team/plans/2027/q1-roadmap.pdf', 'docs.example.com/…/q1-roadmap.pdf'],
    ['http://h.io/p/' + 'x'.repeat(20) + 'y'.repeat(20), 'h.io/…/' + 'x'.repeat(16) + '…' + 'y'.repeat(15)],
    ['https://example.com/a/very/long/path/that/ends/with/', 'example.com/a/very/long/path'],
    ['mailto:someone.with.a.long.name@example.com', 'mailto:someone.with.a.long.n'],
  ])('%s', (url, short) => expect(shortUrl(url)).toBe(short));
});

describe('markdownToText', () => {
  const note = '## 计划\n1. 看 [文档](https://docs.example.com/team/plans/2027/q1-roadmap.pdf)\n- 带 [附件:表.xlsx](attach:a9)\n| 项 | 钱 |\n|--|--|\n| 房租 | 3200 |';
  it('gives full text with aligned tables', () => {
    expect(markdownToText(parseBlocks(note))).toBe(
      '计划\n1. 看 文档(https://docs.example.com/team/plans/2027/q1-roadmap.pdf)\n带 [附件:表.xlsx](attach:a9)\n| 项   | 钱   |\n| ---- | ---- |\n| 房租 | 3200 |',
    );
  });
  it('gives the one line of a to-do row', () => {
    expect(noteLine(note)).toBe('计划 1. 看 文档(docs.example.com/…/q1-roadmap.pdf) 带 [附件:表.xlsx](attach:a9) 项 | 钱 房租 | 3200');
  });
});
