// Draws a note's light markdown as React text: nothing in a note ever becomes markup of its own,
// a link shows its address in brackets and cannot be clicked, and tables and code keep their
// columns in a CJK monospace font.
import { Paperclip } from 'lucide-react';
import type { ReactNode } from 'react';
import { useAttachments } from '../attachments/useAttachments';
import { alignTable, MD_FEATURES, parseBlocks, TABLE_SEPARATOR, type Block, type MdFeatures, type Span } from './markdown';

/** A note's attachment link shows the file's name and size from the attachment store. */
export interface AttachmentInfo {
  name: string;
  size: number;
}
export type AttachmentLookup = (id: string) => AttachmentInfo | undefined;

function useStoredAttachment(id: string): AttachmentInfo | undefined {
  const meta = useAttachments((s) => s.items.find((item) => item.id === id));
  return meta ? { name: meta.name, size: meta.bytes } : undefined;
}
const MONO = { fontFamily: '"Noto Sans Mono CJK SC", monospace' };

export function AttachmentChip({ id, name, lookup }: { id: string; name: string; lookup?: AttachmentLookup }) {
  const stored = useStoredAttachment(id);
  const found = lookup ? lookup(id) : stored;
  if (!found) {
    return (
      <span data-md="attach" data-missing="1" className="mx-0.5 inline-flex items-center gap-1 rounded border border-dashed border-line-strong px-1.5 text-[12px] text-faint">
        <Paperclip aria-hidden="true" size={11} />
        {name}
        <span>(已不在附件区)</span>
      </span>
    );
  }
  return (
    <span data-md="attach" className="mx-0.5 inline-flex items-center gap-1 rounded bg-raised px-1.5 text-[12px] text-sub">
      <Paperclip aria-hidden="true" size={11} />
      {found.name}
      <span className="text-faint">{Math.max(1, Math.ceil(found.size / 1024))} KB</span>
    </span>
  );
}

function Spans({ spans, lookup }: { spans: readonly Span[]; lookup?: AttachmentLookup }) {
  return (
    <>
      {spans.map((s, i) => {
        switch (s.type) {
          case 'code':
            return (
              <code key={i} className="rounded bg-raised px-1 text-[0.92em]" style={MONO}>
                {s.v}
              </code>
            );
          case 'bold':
            return <strong key={i}>{s.v}</strong>;
          case 'italic':
            return <em key={i}>{s.v}</em>;
          case 'strike':
            return <s key={i}>{s.v}</s>;
          case 'link':
            return (
              <span key={i}>
                {s.v}
                <span data-md="url" className="text-faint">
                  {s.v ? `(${s.url})` : s.url}
                </span>
              </span>
            );
          case 'attach':
            return <AttachmentChip key={i} id={s.id} name={s.name} lookup={lookup} />;
          default:
            return <span key={i}>{s.v}</span>;
        }
      })}
    </>
  );
}

const HEADING = {
  1: 'text-[14.5px] font-semibold',
  2: 'text-[13.5px] font-semibold',
  3: 'text-[12.5px] font-semibold text-sub',
} as const;

function renderBlock(b: Exclude<Block, { type: 'item' }>, key: number, lookup?: AttachmentLookup): ReactNode {
  switch (b.type) {
    case 'heading': {
      const Tag = (['h4', 'h5', 'h6'] as const)[b.level - 1];
      return (
        <Tag key={key} data-md="h" data-level={b.level} className={'my-0.5 ' + HEADING[b.level]}>
          <Spans spans={b.spans} lookup={lookup} />
        </Tag>
      );
    }
    case 'quote':
      return (
        <blockquote key={key} data-md="quote" className="my-0.5 border-l-2 border-line-strong pl-2 text-sub">
          <Spans spans={b.spans} lookup={lookup} />
        </blockquote>
      );
    case 'table': {
      const rows = b.rows.filter((r) => r !== TABLE_SEPARATOR).length;
      return (
        <figure key={key} data-md="table" className="my-1">
          <figcaption className="sr-only">{`表格,${rows} 行 —— 按列对齐的纯文字`}</figcaption>
          <pre className="overflow-x-auto text-[12px] leading-5" style={MONO}>
            {alignTable(b.rows).join('\n')}
          </pre>
        </figure>
      );
    }
    case 'fence':
      return (
        <figure key={key} data-md="fence" className="my-1">
          <figcaption className="sr-only">代码块</figcaption>
          <pre className="overflow-x-auto rounded bg-raised px-2 py-1 text-[12px] leading-5" style={MONO}>
            {b.text}
          </pre>
        </figure>
      );
    default:
      return (
        <p key={key} data-md="p" className="min-h-[1.7em] break-all whitespace-pre-wrap">
          <Spans spans={b.spans} lookup={lookup} />
        </p>
      );
  }
}

export interface MarkdownViewProps {
  text: string;
  features?: MdFeatures;
  className?: string;
  lookup?: AttachmentLookup;
}

export function MarkdownView({ text, features = MD_FEATURES, className = '', lookup }: MarkdownViewProps) {
  const blocks = parseBlocks(text, features);
  const out: ReactNode[] = [];
  for (let i = 0; i < blocks.length; i++) {
    const b = blocks[i];
    if (b.type !== 'item') {
      out.push(renderBlock(b, i, lookup));
      continue;
    }
    // Consecutive items of one kind form one list.
    const items = [b];
    while (i + 1 < blocks.length) {
      const next = blocks[i + 1];
      if (next.type !== 'item' || next.ordered !== b.ordered) break;
      items.push(next);
      i++;
    }
    const ListTag = b.ordered ? 'ol' : 'ul';
    out.push(
      <ListTag
        key={i}
        data-md="list"
        data-ordered={b.ordered ? '1' : undefined}
        start={b.ordered ? Number.parseInt(b.marker, 10) : undefined}
        className="my-0.5 list-none pl-1"
      >
        {items.map((item, j) => (
          <li key={j} data-md="li" className="flex gap-1.5">
            <span aria-hidden="true" className="shrink-0 text-faint">
              {item.marker}
            </span>
            <span className="min-w-0">
              <Spans spans={item.spans} lookup={lookup} />
            </span>
          </li>
        ))}
      </ListTag>,
    );
  }
  return (
    <div data-markdown="" className={'text-[13px] leading-[1.7] text-ink ' + className}>
      {out}
    </div>
  );
}
