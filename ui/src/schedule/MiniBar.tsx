// The mini bar: one line in a small always-on-top window. A line becomes a to-do in the main
// window's schedule (this window never writes records itself); a line that starts with a colon
// is said to the assistant in the main window.
import dayjs from 'dayjs';
import { WifiOff } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type ChangeEvent, type KeyboardEvent, type RefObject } from 'react';

import { Halo, isSubmitEnter } from '../kit';
import { DraftRefused, makeRequestId, platform, SHELL_KIND, type PanelBox } from '../platform';
import { usePrefs } from '../prefs';
import { now } from './clock';
import type { Draft } from './draft';
import { classifyQuickEntry, ONLY_TIME_TEXT } from './quickEntry';
import { TimeMirror } from './TimeMirror';

export const MINI_PLACEHOLDER = '记一条待办 ——「明天 3 点交周报」;「:」开头是聊天';
export const MINI_ADD_FAILED_TEXT = '没记上 —— 主窗没接住这一下。再按一次回车,或者展开主窗记。';
/** The start of the notice for a line the main window refused as it stands; its reason follows. */
export const MINI_REFUSED_PREFIX = '没记上 —— ';

interface AddedItem {
  id: string;
  draft: Draft;
}

/** "M月D日 HH:mm" of the item's start or due time, or "未安排". */
export function addedTimeText(draft: Draft): string {
  const at = draft.kind === 'todo' ? draft.dueAt : draft.startAt;
  return at ? dayjs(at).format('M月D日 HH:mm') : '未安排';
}

/** The rounded panels among `column`'s children (the bar and the card under it), in page pixels. */
export function panelBoxes(column: HTMLElement): PanelBox[] {
  return Array.from(column.children).map((el) => {
    const box = el.getBoundingClientRect();
    const radius = parseFloat(getComputedStyle(el).borderTopLeftRadius) || 0;
    return { x: box.left, y: box.top, width: box.width, height: box.height, radius };
  });
}

/**
 * Tells the shell where the panels are whenever they move or the card under the bar comes or
 * goes, so a desktop without a compositor shows the panels and not the window's black corners.
 */
function useWindowShape(column: RefObject<HTMLDivElement | null>) {
  useEffect(() => {
    const el = column.current;
    const shape = platform.shapeWindow;
    if (!el || !shape) return;
    let last = '';
    const report = () => {
      const boxes = panelBoxes(el);
      const key = JSON.stringify(boxes);
      if (key === last) return;
      last = key;
      void shape(boxes).catch(() => undefined);
    };
    const observer = new ResizeObserver(report);
    observer.observe(el);
    for (const child of Array.from(el.children)) observer.observe(child);
    const children = new MutationObserver(() => {
      for (const child of Array.from(el.children)) observer.observe(child);
      report();
    });
    children.observe(el, { childList: true });
    window.addEventListener('resize', report);
    report();
    return () => {
      observer.disconnect();
      children.disconnect();
      window.removeEventListener('resize', report);
    };
  }, [column]);
}

export function MiniBar() {
  const [text, setText] = useState('');
  const [added, setAdded] = useState<AddedItem | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);
  const columnRef = useRef<HTMLDivElement>(null);
  useWindowShape(columnRef);
  // A failed capture keeps its request id: pressing Enter again on the same line is the same
  // capture, so a main window that answered too late does not get it twice.
  const retry = useRef<{ line: string; reqId: string } | null>(null);
  // "改一下" keeps the item it is changing, so the next Enter replaces it instead of adding one.
  // It is forgotten when the line is emptied, on a talk line and when the bar hides: a later,
  // unrelated line must never rename the earlier to-do.
  const editing = useRef<AddedItem | null>(null);
  const busyRef = useRef(false);
  const miniAutoHide = usePrefs((s) => s.miniAutoHide);
  const offline = usePrefs((s) => s.offline);
  const inShell = platform.kind === SHELL_KIND;

  const focusInput = useCallback(() => inputRef.current?.focus(), []);

  // Every road by which the bar hides itself forgets an edit in progress (the host's own toggle
  // is caught by the page turning hidden and, at the latest, by the bar showing again).
  const hideBar = useCallback(() => {
    editing.current = null;
    void platform.hideWindow().catch(() => undefined);
  }, []);

  useEffect(() => {
    focusInput();
    const offToggled = platform.onMiniToggled(() => {
      // Shown again, so it was hidden since: whatever hid it, the edit in progress is over.
      editing.current = null;
      focusInput();
    });
    window.addEventListener('focus', focusInput);
    return () => {
      offToggled();
      window.removeEventListener('focus', focusInput);
    };
  }, [focusInput]);

  useEffect(() => {
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') editing.current = null;
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => document.removeEventListener('visibilitychange', onVisibility);
  }, []);

  useEffect(() => {
    if (!miniAutoHide || !inShell) return;
    // The host keeps the hotkey's own key grab from reaching the page as a focus change, so every
    // focus loss here is the user leaving the bar.
    const hide = () => hideBar();
    window.addEventListener('blur', hide);
    const offFocusLost = platform.onFocusLost?.(hide);
    return () => {
      window.removeEventListener('blur', hide);
      offFocusLost?.();
    };
  }, [miniAutoHide, inShell, hideBar]);

  async function submit() {
    const line = text.trim();
    if (!line || busyRef.current) return;
    const entry = classifyQuickEntry(line);
    if (entry.kind === 'talk') {
      editing.current = null;
      if (!entry.carry) return;
      try {
        await platform.sayInMain(entry.carry);
        setText('');
      } catch (error) {
        console.warn('[mini] 没交给主窗', error);
      }
      return;
    }
    if (entry.onlyTime) {
      setNotice(ONLY_TIME_TEXT);
      return;
    }
    const reqId = retry.current?.line === line ? retry.current.reqId : makeRequestId();
    const replacing = editing.current;
    busyRef.current = true;
    setBusy(true);
    setNotice(null);
    try {
      const id = await platform.addDraftInMain(
        entry.draft,
        { kind: 'mini', at: now().toISOString() },
        replacing ? { reqId, replaces: replacing.id } : { reqId },
      );
      // A replacement without a time of its own keeps the time the item had.
      const shown =
        replacing && id === replacing.id && !entry.draft.dueAt && replacing.draft.dueAt
          ? { ...entry.draft, dueAt: replacing.draft.dueAt }
          : entry.draft;
      retry.current = null;
      editing.current = null;
      setAdded({ id, draft: shown });
      setText('');
    } catch (error) {
      if (error instanceof DraftRefused) {
        // The line itself was refused (a title that is too long, say): Enter again would be
        // refused the same way, so the reason is shown instead of the advice to retry.
        retry.current = null;
        setNotice(MINI_REFUSED_PREFIX + error.message);
      } else {
        retry.current = { line, reqId };
        setNotice(MINI_ADD_FAILED_TEXT);
      }
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  }

  function closeCard(backToInput: boolean) {
    if (!added) return;
    if (backToInput) setText(added.draft.title);
    setAdded(null);
    focusInput();
  }

  function undo() {
    if (!added) return;
    void platform.removeInMain(added.draft.kind === 'todo' ? 'todo' : 'event', added.id).catch(() => undefined);
    editing.current = null;
    closeCard(true);
  }

  function edit() {
    if (!added) return;
    editing.current = added;
    closeCard(true);
  }

  function escape() {
    if (added) {
      setAdded(null);
      return;
    }
    if (text !== '') {
      setText('');
      editing.current = null;
      retry.current = null;
      return;
    }
    hideBar();
  }

  // The window's key handler always acts on what is on screen now: it reads the latest render
  // through a reference rather than waiting for effects to re-bind it.
  const escapeNow = useRef(escape);
  escapeNow.current = escape;

  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        escapeNow.current();
      } else if (e.key === 'Enter' && e.ctrlKey) {
        e.preventDefault();
        void (async () => {
          await platform.showMain();
          if (inShell) hideBar();
        })().catch(() => undefined);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [inShell, hideBar]);

  function onChange(e: ChangeEvent<HTMLInputElement>) {
    if (e.target.value.trim() === '') editing.current = null;
    setText(e.target.value);
    setAdded(null);
    setNotice(null);
  }

  function onKeyDown(e: KeyboardEvent<HTMLInputElement>) {
    if (e.ctrlKey || !isSubmitEnter(e)) return;
    e.preventDefault();
    void submit();
  }

  return (
    <div className="flex min-h-screen justify-center bg-transparent p-4" data-testid="mini-bar">
      <div ref={columnRef} className="flex w-[520px] flex-col items-stretch">
        <div className="flex h-[54px] items-center gap-3 rounded-2xl border border-line bg-bg/95 px-4 shadow-float backdrop-blur">
          <Halo size={28} state={text ? 'listening' : 'idle'} />
          <div className="relative min-w-0 flex-1">
            <TimeMirror
              value={text}
              entry="mini"
              inputRef={inputRef}
              className="whitespace-pre text-[15px] leading-[36px]"
            />
            <input
              ref={inputRef}
              data-testid="mini-input"
              className="relative w-full whitespace-pre bg-transparent text-[15px] leading-[36px] text-ink outline-none placeholder:text-faint"
              value={text}
              placeholder={MINI_PLACEHOLDER}
              aria-busy={busy}
              onChange={onChange}
              onKeyDown={onKeyDown}
              spellCheck={false}
              autoComplete="off"
            />
          </div>
          <div className="flex shrink-0 items-center gap-1.5 text-[11.5px] text-faint">
            {offline && (
              <span className="flex items-center gap-1 rounded-full bg-warn-soft px-2 py-0.5 text-warn-ink" data-testid="mini-offline">
                <WifiOff size={12} aria-hidden="true" />
                离线
              </span>
            )}
            <span className="rounded-full bg-raised px-2 py-0.5">Esc 隐藏 · Ctrl+Enter 主窗</span>
          </div>
        </div>

        {added ? (
          <div
            className="mt-[10px] flex items-start gap-2.5 rounded-2xl border border-line bg-bg/95 px-4 py-3 shadow-float backdrop-blur"
            data-testid="mini-added"
          >
            <Halo size={18} />
            <div className="min-w-0 flex-1">
              <div className="text-[10.5px] text-faint">Nolt · 刚刚</div>
              <div className="mt-0.5 text-[13px] text-ink" data-testid="mini-added-text">
                加好了 —— <span className="font-medium">{addedTimeText(added.draft) + ' ' + added.draft.title}</span>
              </div>
              <div className="mt-2 flex gap-2">
                <button
                  type="button"
                  className="rounded-md border border-line px-2 py-0.5 text-[12px] text-sub hover:bg-raised"
                  onClick={undo}
                >
                  撤销
                </button>
                <button
                  type="button"
                  className="rounded-md border border-line px-2 py-0.5 text-[12px] text-sub hover:bg-raised"
                  onClick={edit}
                >
                  改一下
                </button>
              </div>
            </div>
          </div>
        ) : (
          notice && (
            <div
              className="mt-[10px] rounded-xl border border-warn/40 bg-warn-soft px-3.5 py-2 text-[12.5px] text-warn-ink"
              data-testid="mini-reject"
              role="status"
            >
              {notice}
            </div>
          )
        )}
      </div>
    </div>
  );
}
