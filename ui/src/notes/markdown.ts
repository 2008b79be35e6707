// The light markdown of notes: headings, quotes, lists, code fences, pipe tables and a few inline
// marks, with attachment links of the form [附件:name](attach:id). Written here rather than taken
// from a CommonMark library: the language is the product's own (tables stay aligned text, links
// are never clickable, an unclosed fence is plain text), and a CommonMark parser would bring raw
// HTML and autolinks that notes must never have.

export const MD_FEATURES = {
  code: true,
  bold: true,
  bullet: true,
  italic: true,
  strike: true,
  link: true,
  ordered: true,
  heading: true,
  quote: true,
  fence: true,
  table: true,
  attach: true,
} as const;

export type MdFeatures = Record<keyof typeof MD_FEATURES, boolean>;

export type Span =
  | { type: 'text'; v: string }
  | { type: 'code'; v: string }
  | { type: 'bold'; v: string }
  | { type: 'italic'; v: string }
  | { type: 'strike'; v: string }
  | { type: 'link'; v: string; url: string }
  | { type: 'attach'; id: string; name: string };

export const TABLE_SEPARATOR = 'sep';
export type TableRow = string[] | typeof TABLE_SEPARATOR;

export type Block =
  | { type: 'paragraph'; spans: Span[] }
  | { type: 'heading'; level: 1 | 2 | 3; spans: Span[] }
  | { type: 'quote'; spans: Span[] }
  | { type: 'item'; ordered: boolean; marker: string; spans: Span[] }
  | { type: 'table'; rows: TableRow[] }
  | { type: 'fence'; text: string };

const FENCE_RE = /^\s*```/;
const TABLE_RE = /^\s*\|(.*)\|\s*$/;
const HEADING_RE = /^(#{1,3})\s+(.*)$/;
const QUOTE_RE = /^>\s?(.*)$/;
const ORDERED_RE = /^\s*(\d{1,3})[.)]\s+(.*)$/;
const BULLET_RE = /^\s*[-*]\s+(.*)$/;

const INLINE: { kind: 'link' | 'code' | 'bold' | 'strike' | 'italic'; re: string }[] = [
  { kind: 'link', re: String.raw`!?\[[^\]\n]*\]\((?:[^()\n]|\([^()\n]*\))*\)` },
  { kind: 'code', re: '`[^`]+`' },
  { kind: 'bold', re: String.raw`\*\*[^*]+\*\*` },
  { kind: 'strike', re: '~~[^~]+~~' },
  { kind: 'italic', re: String.raw`\*[^*]+\*` },
];

export function parseInline(line: string, features: MdFeatures = MD_FEATURES): Span[] {
  const on = INLINE.filter(({ kind }) => (kind === 'link' ? features.link || features.attach : features[kind]));
  const spans: Span[] = [];
  const text = (v: string) => {
    if (!v) return;
    const last = spans[spans.length - 1];
    if (last?.type === 'text') last.v += v;
    else spans.push({ type: 'text', v });
  };
  if (on.length > 0) {
    const re = new RegExp(on.map((t) => `(${t.re})`).join('|'), 'g');
    let at = 0;
    for (let m = re.exec(line); m; m = re.exec(line)) {
      text(line.slice(at, m.index));
      at = m.index + m[0].length;
      const token = m[0];
      const kind = on[m.slice(1).findIndex((g) => g !== undefined)].kind;
      if (kind === 'link') {
        const close = token.indexOf('](');
        const label = token.slice(token.startsWith('!') ? 2 : 1, close);
        const url = token.slice(close + 2, -1);
        if (url.startsWith('attach:')) {
          if (features.attach) spans.push({ type: 'attach', id: url.slice('attach:'.length), name: label.replace(/^附件:/, '') });
          else text(token);
        } else if (features.link) spans.push({ type: 'link', v: label, url });
        else text(token);
        continue;
      }
      const edge = kind === 'bold' || kind === 'strike' ? 2 : 1;
      spans.push({ type: kind, v: token.slice(edge, -edge) });
    }
    text(line.slice(at));
  } else text(line);
  return spans.length > 0 ? spans : [{ type: 'text', v: '' }];
}

function tableRow(inner: string): TableRow {
  const cells = inner.split('|').map((c) => c.trim());
  return cells.every((c) => /^[\s:-]*$/.test(c)) ? TABLE_SEPARATOR : cells;
}

export function parseBlocks(text: string, features: MdFeatures = MD_FEATURES): Block[] {
  const lines = text.split('\n');
  const blocks: Block[] = [];
  const paragraph = (line: string) => blocks.push({ type: 'paragraph', spans: parseInline(line, features) });
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (features.fence && FENCE_RE.test(line)) {
      const end = lines.findIndex((l, j) => j > i && FENCE_RE.test(l));
      if (end >= 0) {
        blocks.push({ type: 'fence', text: lines.slice(i + 1, end).join('\n') });
        i = end;
      } else {
        // Never closed: the opening line and everything after it are plain paragraphs.
        for (const rest of lines.slice(i)) paragraph(rest);
        break;
      }
      continue;
    }
    const table = features.table ? TABLE_RE.exec(line) : null;
    if (table) {
      const row = tableRow(table[1]);
      const last = blocks[blocks.length - 1];
      if (last?.type === 'table') last.rows.push(row);
      else blocks.push({ type: 'table', rows: [row] });
      continue;
    }
    let m: RegExpExecArray | null;
    if (features.heading && (m = HEADING_RE.exec(line))) {
      blocks.push({ type: 'heading', level: m[1].length as 1 | 2 | 3, spans: parseInline(m[2], features) });
    } else if (features.quote && (m = QUOTE_RE.exec(line))) {
      blocks.push({ type: 'quote', spans: parseInline(m[1], features) });
    } else if (features.ordered && (m = ORDERED_RE.exec(line))) {
      blocks.push({ type: 'item', ordered: true, marker: `${m[1]}.`, spans: parseInline(m[2], features) });
    } else if (features.bullet && (m = BULLET_RE.exec(line))) {
      blocks.push({ type: 'item', ordered: false, marker: '·', spans: parseInline(m[1], features) });
    } else paragraph(line);
  }
  return blocks;
}

const WIDE: readonly [number, number][] = [
  [0x1100, 0x115f],
  [0x2e80, 0xa4cf],
  [0xac00, 0xd7a3],
  [0xf900, 0xfaff],
  [0xfe30, 0xfe4f],
  [0xff00, 0xff60],
  [0xffe0, 0xffe6],
];

/** Columns a text takes in a CJK monospace font: 2 for each wide code point, 1 for any other. */
export function displayWidth(text: string): number {
  let width = 0;
  for (const ch of text) {
    const cp = ch.codePointAt(0) as number;
    width += WIDE.some(([lo, hi]) => cp >= lo && cp <= hi) ? 2 : 1;
  }
  return width;
}

export function alignTable(rows: readonly TableRow[]): string[] {
  const columns = Math.max(0, ...rows.map((r) => (r === TABLE_SEPARATOR ? 0 : r.length)));
  const widths = Array.from({ length: columns }, (_, c) =>
    Math.max(1, ...rows.map((r) => (r === TABLE_SEPARATOR ? 0 : displayWidth(r[c] ?? '')))),
  );
  return rows.map((r) => {
    if (r === TABLE_SEPARATOR) return '| ' + widths.map((w) => '-'.repeat(w)).join(' | ') + ' |';
    const cells = widths.map((w, c) => {
      const cell = r[c] ?? '';
      return cell + ' '.repeat(w - displayWidth(cell));
    });
    return '| ' + cells.join(' | ') + ' |';
  });
}

/** A long address made short: host, "/…/" and the last path segment. */
export function shortUrl(url: string, max = 28, tail = 32): string {
  const bare = url.replace(/^[A-Za-z][A-Za-z0-9+.-]*:\/\//, '');
  if (bare.length <= max) return bare;
  // Without a "/" there is no path segment to keep (a long mailto: address, say).
  if (!bare.includes('/')) return bare.slice(0, max);
  const host = bare.slice(0, bare.indexOf('/'));
  let segment = bare.slice(bare.lastIndexOf('/') + 1);
  if (segment.length > tail) segment = segment.slice(0, 16) + '…' + segment.slice(-15);
  return host && segment ? `${host}/…/${segment}` : bare.slice(0, max);
}

export interface TextOptions {
  url?: 'full' | 'short';
  table?: 'inline' | 'aligned';
}

export function spansToText(spans: readonly Span[], options: TextOptions = {}): string {
  return spans
    .map((s) => {
      if (s.type === 'attach') return `[附件:${s.name}](attach:${s.id})`;
      if (s.type === 'link') {
        const url = options.url === 'short' ? shortUrl(s.url) : s.url;
        return s.v ? `${s.v}(${url})` : url;
      }
      return s.v;
    })
    .join('');
}

export function markdownToText(blocks: readonly Block[], options: TextOptions = {}): string {
  const lines: string[] = [];
  for (const b of blocks) {
    if (b.type === 'fence') lines.push(b.text);
    else if (b.type === 'table') {
      if (options.table === 'inline') {
        for (const r of b.rows) if (r !== TABLE_SEPARATOR) lines.push(r.join(' | '));
      } else lines.push(...alignTable(b.rows));
    } else if (b.type === 'item') lines.push(b.ordered ? `${b.marker} ${spansToText(b.spans, options)}` : spansToText(b.spans, options));
    else lines.push(spansToText(b.spans, options));
  }
  return lines.join('\n');
}

/** A note as one line of plain text, as the to-do rows show it. */
export function noteLine(note: string): string {
  return markdownToText(parseBlocks(note), { url: 'short', table: 'inline' }).replace(/\s*\n\s*/g, ' ');
}
