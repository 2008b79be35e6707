// The phone layout's full-screen list of conversations: grouped by day, searched together with
// the remembered facts, each opened, archived or deleted from its row.
import { ChevronLeft, MoreHorizontal } from 'lucide-react';
import { useState } from 'react';
import { Halo } from '../../kit';
import { ORB_AT_REST } from './MessageList';
import { useMemory } from '../../memory/useMemory';
import { nowMs } from '../../schedule/clock';
import { pushToast } from '../../undo';
import { groupByDay, liveSessions, preview, searchSessions, timeLabel, UNTITLED } from './sessionList';
import { useChat } from '..';


export function SessionListDialog({ onClose }: { onClose: () => void }) {
  const sessions = useChat((s) => s.sessions);
  const activeId = useChat((s) => s.activeId);
  const facts = useMemory((s) => s.facts);
  const [search, setSearch] = useState('');
  const [actions, setActions] = useState<string | null>(null);
  const now = nowMs();
  const found = searchSessions(sessions, facts, search);
  const groups = groupByDay(found.sessions, now);
  const liveCount = liveSessions(sessions).length;
  const q = search.trim();

  function archive(id: string) {
    useChat.getState().archiveSession(id, true);
    pushToast({
      text: '已归档 · 不再出现在列表里',
      icon: 'undo',
      ttl: 5000,
      actions: [{ label: '撤销', undo: true, onAction: () => useChat.getState().archiveSession(id, false) }],
    });
  }

  function remove(id: string, title: string) {
    useChat.getState().deleteSession(id);
    pushToast({ text: `「${title || UNTITLED}」进了垃圾箱 · 30 天内在 设置 · 最近删除 里可恢复`, icon: 'check', ttl: 6000 });
  }

  return (
    <div role="dialog" aria-label="会话列表" className="fixed inset-0 z-50 flex flex-col bg-bg" style={{ paddingTop: 'env(safe-area-inset-top)' }}>
      <header className="flex h-[52px] shrink-0 items-center gap-2 px-2">
        <button type="button" title="返回" aria-label="返回对话" onClick={onClose} className="flex h-10 w-10 items-center justify-center rounded-full text-sub">
          <ChevronLeft aria-hidden="true" size={22} />
        </button>
        <h1 className="text-[16px] font-semibold text-ink">对话</h1>
        <span className="text-[13px] text-faint">{liveCount}</span>
      </header>
      <div className="shrink-0 px-4 pb-2">
        <input
          type="search"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
          placeholder="搜索对话与记忆…"
          aria-label="搜索对话与记忆"
          className="h-[44px] w-full rounded-xl border border-line bg-panel px-3 text-[15px] text-ink outline-none focus:border-accent"
        />
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-2 pb-6">
        {liveCount === 0 && !q ? (
          <div className="flex flex-col items-center gap-3 pt-16 text-center">
            <Halo size={44} />
            <p className="text-[15px] font-semibold text-ink">还没有对话</p>
            <p className="text-[13px] text-faint">回到对话页,说一句「明天下午 3 点开会」试试。</p>
            <button type="button" onClick={onClose} className="rounded-lg bg-accent px-4 py-2 text-[14px] text-on-accent">
              去对话页
            </button>
          </div>
        ) : (
          <>
            {q && found.sessions.length === 0 && found.facts.length === 0 && (
              <p className="px-3 pt-8 text-center text-[13px] text-faint">没有命中「{q}」的对话或记忆。</p>
            )}
            {groups.map((g) => (
              <section key={g.label} data-testid="session-group">
                <h2 className="px-3 pb-1 pt-3 text-[12px] text-faint">{g.label}</h2>
                {g.sessions.map((s) => (
                  <div key={s.id}>
                    <div className={'flex h-[60px] items-center rounded-xl ' + (s.id === activeId ? 'bg-accent-ghost' : '')}>
                      <button
                        type="button"
                        data-testid="session-item"
                        onClick={() => {
                          useChat.getState().setActive(s.id);
                          onClose();
                        }}
                        className="flex min-w-0 flex-1 items-center gap-3 px-3 text-left"
                      >
                        <Halo size={26} className={ORB_AT_REST} />
                        <span className="flex min-w-0 flex-1 flex-col">
                          <span className="flex items-baseline gap-2">
                            <span className="min-w-0 flex-1 truncate text-[15px] text-ink">{s.title || UNTITLED}</span>
                            <span data-testid="session-time" className="shrink-0 text-[12px] text-faint">
                              {timeLabel(s.updatedAt, now)}
                            </span>
                          </span>
                          <span className="truncate text-[13px] text-faint">{preview(s)}</span>
                        </span>
                      </button>
                      <button
                        type="button"
                        title="更多"
                        aria-label={`会话「${s.title || UNTITLED}」的更多操作`}
                        aria-expanded={actions === s.id}
                        onClick={() => setActions(actions === s.id ? null : s.id)}
                        className="flex h-11 w-11 shrink-0 items-center justify-center text-faint"
                      >
                        <MoreHorizontal aria-hidden="true" size={18} />
                      </button>
                    </div>
                    {actions === s.id && (
                      <div className="flex gap-2 px-12 pb-2">
                        <button type="button" onClick={() => archive(s.id)} className="rounded-lg border border-line px-3 py-1.5 text-[13px] text-sub">
                          归档
                        </button>
                        <button type="button" onClick={() => remove(s.id, s.title)} className="rounded-lg border border-danger/40 px-3 py-1.5 text-[13px] text-danger">
                          删除
                        </button>
                      </div>
                    )}
                  </div>
                ))}
              </section>
            ))}
            {found.facts.length > 0 && (
              <section data-testid="fact-hits">
                <h2 className="px-3 pb-1 pt-4 text-[12px] text-faint">记忆 · {found.facts.length} 条</h2>
                {found.facts.map((f) => (
                  <p key={f.id} className="px-3 py-2 text-[14px] text-sub">
                    {f.text}
                  </p>
                ))}
              </section>
            )}
          </>
        )}
      </div>
    </div>
  );
}
