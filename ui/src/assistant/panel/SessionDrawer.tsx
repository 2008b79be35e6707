// The desktop chat's list of conversations over the panel: switch, rename, archive, delete, and
// take back an archived one.
import { MoreHorizontal } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { AnchoredPopover, isSubmitEnter } from '../../kit';
import { useChat } from '../useChat';
import { UNTITLED } from './sessionList';

export const ARCHIVED_SHOWN = 6;
export const RENAME_MAX = 40;

export function SessionDrawer({ onClose, activeId }: { onClose: () => void; activeId: string }) {
  const sessions = useChat((s) => s.sessions);
  const { setActive, renameSession, archiveSession, deleteSession } = useChat.getState();
  const [menu, setMenu] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const ref = useRef<HTMLDivElement>(null);
  const live = sessions.filter((s) => !s.archived && !s.deletedAt);
  const archived = sessions.filter((s) => s.archived && !s.deletedAt);

  useEffect(() => {
    const onPress = (event: PointerEvent) => {
      const target = event.target as Element | null;
      if (!target || ref.current?.contains(target) || target.closest?.('[data-anchored-pop]') || target.closest?.('[data-drawer-toggle]')) return;
      onClose();
    };
    document.addEventListener('pointerdown', onPress, true);
    return () => document.removeEventListener('pointerdown', onPress, true);
  }, [onClose]);

  return (
    <div ref={ref} data-testid="session-drawer" className="absolute left-2 top-[50px] z-40 flex max-h-[320px] w-[268px] flex-col overflow-y-auto rounded-xl border border-line bg-bg p-1.5 shadow-float">
      {live.map((s) => (
        <div
          key={s.id}
          data-testid="session-row"
          onContextMenu={(e) => {
            e.preventDefault();
            setMenu(s.id);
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
            onClick={() => setMenu(menu === s.id ? null : s.id)}
            className="t-fast flex h-7 w-7 shrink-0 items-center justify-center rounded text-faint opacity-0 hover:bg-mute hover:text-ink focus:opacity-100 group-hover:opacity-100"
          >
            <MoreHorizontal aria-hidden="true" size={15} />
          </button>
          {menu === s.id && (
            <AnchoredPopover anchorSel={`[data-session-more="${s.id}"]`} onClose={() => setMenu(null)} width={110}>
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
