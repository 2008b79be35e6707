// The desktop chat's list of conversations over the panel: switch, rename, archive, delete, and
// take back an archived one.
import { MoreHorizontal } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { AnchoredPopover, isSubmitEnter } from '../../kit';
import { useChat } from '..';
import { UNTITLED } from './sessionList';

export const ARCHIVED_SHOWN = 6;
export const RENAME_MAX = 40;
const MENU_WIDTH = 110;
const MENU_GAP = 4;
/** How far below its anchor the kit's popover opens. */
const POPOVER_DROP = 6;

interface RowMenu {
  id: string;
  /** The menu's top-left corner before the popover keeps it inside the window. */
  left: number;
  top: number;
}

/**
 * Where a row's menu opens: from the "更多" button its right edge under the button's, from a right
 * click its left edge at the pointer; 4 px below either.
 */
export function rowMenuAt(from: { kind: 'button'; right: number; bottom: number } | { kind: 'pointer'; x: number; y: number }): { left: number; top: number } {
  return from.kind === 'button' ? { left: from.right - MENU_WIDTH, top: from.bottom + MENU_GAP } : { left: from.x, top: from.y + MENU_GAP };
}

export function SessionDrawer({ onClose, activeId }: { onClose: () => void; activeId: string }) {
  const sessions = useChat((s) => s.sessions);
  const { setActive, renameSession, archiveSession, deleteSession } = useChat.getState();
  const [menu, setMenu] = useState<RowMenu | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const ref = useRef<HTMLDivElement>(null);
  const pressClosed = useRef(false);
  const openMenu = useRef(menu);
  openMenu.current = menu;
  // Listened to once, before any row menu's popover listens, so that the press is seen first here.
  const close = useRef(onClose);
  close.current = onClose;
  const live = sessions.filter((s) => !s.archived && !s.deletedAt);
  const archived = sessions.filter((s) => s.archived && !s.deletedAt);

  useEffect(() => {
    const onPress = (event: PointerEvent) => {
      const target = event.target as Element | null;
      // A press on the "更多" button of the row whose menu is open closes that menu (the popover
      // closes on any press outside it): the click that follows must not open it again.
      pressClosed.current = !!openMenu.current && !!target?.closest?.(`[data-session-more="${CSS.escape(openMenu.current.id)}"]`);
      if (!target || ref.current?.contains(target) || target.closest?.('[data-anchored-pop]') || target.closest?.('[data-drawer-toggle]')) return;
      close.current();
    };
    document.addEventListener('pointerdown', onPress, true);
    return () => document.removeEventListener('pointerdown', onPress, true);
  }, []);

  return (
    <div ref={ref} data-testid="session-drawer" className="absolute left-2 top-[50px] z-40 flex max-h-[320px] w-[268px] flex-col overflow-y-auto rounded-xl border border-line bg-bg p-1.5 shadow-float">
      {live.map((s) => (
        <div
          key={s.id}
          data-testid="session-row"
          onContextMenu={(e) => {
            e.preventDefault();
            setMenu({ id: s.id, ...rowMenuAt({ kind: 'pointer', x: e.clientX, y: e.clientY }) });
          }}
          className={'group relative flex h-9 items-center gap-1 rounded-md pl-2.5 ' + (s.id === activeId ? 'bg-accent-ghost' : 'hover:bg-raised')}
        >
          {s.id === activeId && <span aria-hidden="true" className="absolute inset-y-1.5 left-0 w-[3px] rounded bg-accent" />}
          {renaming === s.id ? (
            <input
              autoFocus
              aria-label="会话名称"
              defaultValue={s.title}
              maxLength={RENAME_MAX}
              onFocus={(e) => e.currentTarget.select()}
              onKeyDown={(e) => {
                if (isSubmitEnter(e)) {
                  e.preventDefault();
                  e.currentTarget.blur();
                } else if (e.key === 'Escape') {
                  e.preventDefault();
                  e.stopPropagation();
                  e.currentTarget.dataset.cancel = '1';
                  setRenaming(null);
                }
              }}
              onBlur={(e) => {
                if (e.currentTarget.dataset.cancel === '1') return;
                const title = e.currentTarget.value.trim();
                if (title) renameSession(s.id, title);
                setRenaming(null);
              }}
              className="h-7 min-w-0 flex-1 rounded border border-accent bg-bg px-1.5 text-[13px] text-ink outline-none"
            />
          ) : (
            <button
              type="button"
              onClick={() => {
                setActive(s.id);
                onClose();
              }}
              className={'min-w-0 flex-1 truncate text-left text-[13px] ' + (s.id === activeId ? 'font-semibold text-ink' : 'text-sub')}
            >
              {s.title || UNTITLED}
            </button>
          )}
          <button
            type="button"
            title="更多"
            aria-label="更多"
            data-session-more={s.id}
            onClick={(e) => {
              if (pressClosed.current) {
                pressClosed.current = false;
                return;
              }
              const r = e.currentTarget.getBoundingClientRect();
              setMenu(menu?.id === s.id ? null : { id: s.id, ...rowMenuAt({ kind: 'button', right: r.right, bottom: r.bottom }) });
            }}
            className="t-fast flex h-7 w-7 shrink-0 items-center justify-center rounded text-faint opacity-0 hover:bg-mute hover:text-ink focus:opacity-100 group-hover:opacity-100"
          >
            <MoreHorizontal aria-hidden="true" size={15} />
          </button>
          {menu?.id === s.id && (
            // A still point for the kit's popover to hang from, so that it opens where the menu belongs.
            <span aria-hidden="true" data-session-menu-at="" className="pointer-events-none fixed h-0 w-0" style={{ left: menu.left, top: menu.top - POPOVER_DROP }} />
          )}
          {menu?.id === s.id && (
            <AnchoredPopover key={`${menu.left},${menu.top}`} anchorSel="[data-session-menu-at]" onClose={() => setMenu(null)} width={MENU_WIDTH}>
              <div role="menu" className="-m-2 flex flex-col">
                {(
                  [
                    ['重命名', () => setRenaming(s.id)],
                    ['归档', () => archiveSession(s.id, true)],
                    ['删除', () => deleteSession(s.id)],
                  ] as const
                ).map(([label, run]) => (
                  <button
                    key={label}
                    type="button"
                    role="menuitem"
                    onClick={() => {
                      setMenu(null);
                      run();
                    }}
                    className={'rounded-md px-2 py-1.5 text-left text-[13px] hover:bg-raised ' + (label === '删除' ? 'text-danger' : 'text-ink')}
                  >
                    {label}
                  </button>
                ))}
              </div>
            </AnchoredPopover>
          )}
        </div>
      ))}
      {archived.length > 0 && (
        <div className="mt-1 border-t border-line pt-1.5">
          <p className="px-2.5 pb-1 text-[11.5px] text-faint">已归档 {archived.length} 段</p>
          {archived.slice(0, ARCHIVED_SHOWN).map((s) => (
            <div key={s.id} data-testid="archived-row" className="flex h-8 items-center gap-1 px-2.5">
              <span className="min-w-0 flex-1 truncate text-[12.5px] text-faint">{s.title || UNTITLED}</span>
              <button type="button" onClick={() => archiveSession(s.id, false)} className="rounded px-1.5 text-[12px] text-accent hover:bg-accent-ghost">
                取回
              </button>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
