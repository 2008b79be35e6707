// The note field of the detail panels: saves 600 ms after the last edit, on leaving the field and
// when it goes away; never saves past 2,000 characters; shows the rendered note while idle and a
// live preview while typing.
import { useEffect, useImperativeHandle, useRef, useState, type Ref } from 'react';
import { MarkdownView } from './MarkdownView';

export const NOTE_MAX = 2000;
export const NOTE_COUNTER_FROM = 1800;
export const NOTE_SAVE_MS = 600;
export const NOTE_PREVIEW_MS = 200;

export interface NoteEditorApi {
  insertAtCursor(text: string): void;
}

export interface NoteEditorProps {
  value: string;
  onSave: (text: string) => void;
  minHeight?: number;
  placeholder?: string;
  view?: 'render-when-idle' | 'plain';
  apiRef?: Ref<NoteEditorApi>;
}

export function NoteEditor({ value, onSave, minHeight = 106, placeholder, view = 'render-when-idle', apiRef }: NoteEditorProps) {
  const [text, setText] = useState(value);
  const [focused, setFocused] = useState(false);
  const [preview, setPreview] = useState(value);
  const field = useRef<HTMLTextAreaElement>(null);
  const textRef = useRef(text);
  textRef.current = text;
  const focusedRef = useRef(false);
  const pending = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const save = useRef(onSave);
  save.current = onSave;

  const flush = () => {
    clearTimeout(timer.current);
    if (!pending.current) return;
    const current = textRef.current;
    if (current.length > NOTE_MAX) return;
    pending.current = false;
    save.current(current);
  };

  const arm = () => {
    pending.current = true;
    clearTimeout(timer.current);
    timer.current = setTimeout(flush, NOTE_SAVE_MS);
  };

  // A new value from outside replaces the working text, except the echo of the user's own save:
  // the stored note is the trimmed text, and taking it back mid-typing would eat a trailing space
  // or line break and move the caret.
  useEffect(() => {
    if (focusedRef.current && value === textRef.current.trim()) return;
    setText(value);
  }, [value]);

  useEffect(() => {
    const t = setTimeout(() => setPreview(text), NOTE_PREVIEW_MS);
    return () => clearTimeout(t);
  }, [text]);

  // Whatever is still waiting to be saved is saved when the editor goes away.
  useEffect(() => flush, []);

  useImperativeHandle(apiRef, () => ({
    insertAtCursor(insert: string) {
      const el = field.current;
      const current = textRef.current;
      const at = el && focusedRef.current ? el.selectionStart : current.length;
      const end = el && focusedRef.current ? el.selectionEnd : current.length;
      const next = current.slice(0, at) + insert + current.slice(end);
      textRef.current = next;
      setText(next);
      arm();
      requestAnimationFrame(() => {
        const input = field.current;
        if (!input) return;
        input.focus();
        input.setSelectionRange(at + insert.length, at + insert.length);
      });
    },
  }));

  const over = text.length - NOTE_MAX;
  const rendered = view === 'render-when-idle' && !focused && text.trim() !== '' && over <= 0;

  return (
    <div className="relative">
      <div className="relative">
        <textarea
          ref={field}
          data-testid="detail-note"
          rows={5}
          value={text}
          placeholder={placeholder}
          onChange={(e) => {
            setText(e.target.value);
            arm();
          }}
          onFocus={() => {
            focusedRef.current = true;
            setFocused(true);
          }}
          onBlur={() => {
            focusedRef.current = false;
            setFocused(false);
            flush();
          }}
          style={{ minHeight }}
          className={
            'block w-full resize-y rounded-md border border-line bg-bg px-2.5 py-2 text-[13px] leading-[1.7] outline-none placeholder:text-faint focus:border-accent ' +
            (rendered ? 'text-transparent' : 'text-ink')
          }
        />
        {rendered && (
          <div
            aria-hidden="true"
            data-testid="detail-note-render"
            onMouseDown={(e) => {
              e.preventDefault();
              field.current?.focus();
            }}
            className="absolute inset-0 cursor-text overflow-hidden px-2.5 py-2"
          >
            <MarkdownView text={text} />
          </div>
        )}
      </div>
      {text.length > NOTE_COUNTER_FROM && (
        <div data-testid="detail-note-count" className={'mt-1 text-right text-[11px] tabular-nums ' + (over > 0 ? 'text-danger' : 'text-warn-ink')}>
          {text.length} / 2,000
          {over > 0 && <span data-testid="detail-note-unsaved">{` 超出 ${over} 字 · 这些字还没保存`}</span>}
        </div>
      )}
      {focused && (
        <div data-testid="note-live-preview" className="mt-1.5 max-h-[180px] overflow-y-auto rounded-md border border-dashed border-line px-2.5 py-1.5">
          <MarkdownView text={preview} />
        </div>
      )}
    </div>
  );
}
