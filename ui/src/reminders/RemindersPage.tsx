// The reminders page: what rings today and tomorrow, what is waiting and what already rang, and the
// eight rules behind them; a detail beside the chat explains the selected row or rule.
import { Moon } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useViewport } from '../kit';
import { nowMs } from '../schedule/clock';
import { DetailPanel } from '../schedule/DetailPanel';
import { editorTargetOf } from '../schedule/DetailColumn';
import type { EditorTarget } from '../schedule/itemEditor';
import { ItemEditor } from '../schedule/ItemEditor';
import { dayKey } from '../schedule/records';
import { NOW_REFRESH_MS } from '../schedule/useNow';
import { useSchedule } from '../schedule/useSchedule';
import { PageWithChat } from '../shell/PageWithChat';
import { ReminderDetail } from './ReminderDetail';
import { RuleDetail, RulesList } from './ReminderRules';
import { ReminderTimeline } from './ReminderTimeline';
import { reminderRules, RULE_KIND, timelineSections, type RuleKey, type TimelineRow, type TimelineSections } from './timeline';
import { clockText } from './time';
import { sittingMinutes, useReminders } from './useReminders';

type Tab = 'timeline' | 'rules';

/** The page's clock; each reading also takes the store's latest plan, so after midnight the new day shows. */
function usePageClock(): number {
  const [now, setNow] = useState(nowMs);
  useEffect(() => {
    const timer = setInterval(() => {
      useReminders.getState().refresh();
      setNow(nowMs());
    }, NOW_REFRESH_MS);
    return () => clearInterval(timer);
  }, []);
  return now;
}

function findRow(sections: TimelineSections, key: string | null): TimelineRow | undefined {
  if (key === null) return undefined;
  for (const rows of Object.values(sections) as TimelineRow[][]) {
    const row = rows.find((r) => r.key === key);
    if (row) return row;
  }
  return undefined;
}

const RULE_OF_KIND: Record<string, RuleKey> = { daily_brief: 'brief', daily_review: 'review', care_water: 'water', care_sit: 'sit' };

function PauseButton() {
  const pausedUntil = useReminders((s) => s.pausedUntil);
  const paused = pausedUntil > nowMs();
  return paused ? (
    <button
      type="button"
      data-testid="reminders-pause"
      title="点一下立刻恢复"
      onClick={() => useReminders.getState().resume()}
      className="t-fast shrink-0 rounded-md bg-warn-soft px-2.5 py-1 text-[12px] whitespace-nowrap text-warn-ink hover:opacity-80"
    >
      已暂停至 {clockText(pausedUntil)}
    </button>
  ) : (
    <button
      type="button"
      data-testid="reminders-pause"
      title="全部提醒暂停一小时(托盘菜单同款)"
      onClick={() => useReminders.getState().pause(60)}
      className="t-fast shrink-0 rounded-md border border-line px-2.5 py-1 text-[12px] whitespace-nowrap text-sub hover:bg-raised"
    >
      暂停 1 小时
    </button>
  );
}

export function RemindersPage() {
  const items = useReminders((s) => s.items);
  const care = useReminders((s) => s.care);
  const events = useSchedule((s) => s.events);
  const todos = useSchedule((s) => s.todos);
  const scheduleReading = useSchedule((s) => !s.hydrated && !s.readOnly);
  const planReading = !useReminders((s) => s.hydrated);
  const reading = scheduleReading || planReading;
  const now = usePageClock();
  const [tab, setTab] = useState<Tab>('timeline');
  const [rowKey, setRowKey] = useState<string | null>(null);
  const [ruleKey, setRuleKey] = useState<RuleKey>('water');
  const [editing, setEditing] = useState<EditorTarget | null>(null);
  const scrollBox = useRef<HTMLDivElement>(null);
  const viewport = useViewport(scrollBox);

  const sections = useMemo(() => timelineSections(items, { events, todos }, care, now), [items, events, todos, care, now]);
  const rules = useMemo(() => reminderRules(care, items, now, sittingMinutes()), [care, items, now]);
  const row = findRow(sections, rowKey);

  let detail = null;
  if (tab === 'rules') {
    const rule = rules.find((r) => r.key === ruleKey)!;
    detail = <RuleDetail rule={rule} care={care} items={items} now={now} onBack={() => setTab('timeline')} />;
  } else if (row?.src) {
    const src = row.src;
    detail = (
      <DetailPanel
        sel={{ kind: src.kind, id: src.id, day: dayKey(row.item?.at ?? row.at) }}
        day={dayKey(now)}
        onClose={() => setRowKey(null)}
        onEdit={() => setEditing(editorTargetOf(src.kind, src.id))}
      />
    );
  } else if (row) {
    detail = (
      <ReminderDetail
        row={row}
        now={now}
        onClose={() => setRowKey(null)}
        onRules={() => {
          setRowKey(null);
          const rule = RULE_OF_KIND[row.kind];
          if (rule && RULE_KIND[rule]) setRuleKey(rule);
          setTab('rules');
        }}
      />
    );
  }

  const page = (
    <PageWithChat detail={detail}>
      <header data-testid="reminders-page" className="flex h-[46px] shrink-0 items-center gap-3 border-b border-line px-4">
        <div role="radiogroup" data-testid="reminders-tabs" className="flex shrink-0 rounded-lg bg-raised p-0.5 text-[12px]">
          {(
            [
              ['timeline', '即将到来'],
              ['rules', '规则'],
            ] as const
          ).map(([key, label]) => (
            <button
              key={key}
              type="button"
              role="radio"
              aria-checked={tab === key}
              data-value={key}
              onClick={() => setTab(key)}
              className={'t-fast rounded-md px-2.5 py-0.5 ' + (tab === key ? 'bg-panel font-medium text-ink shadow-card' : 'text-sub hover:text-ink')}
            >
              {label}
            </button>
          ))}
        </div>
        <span className="min-w-0 truncate text-[12px] text-faint">{tab === 'rules' ? '改哪条,右边就是哪条' : '点一条,右边看它从哪来'}</span>
        <span className="flex-1" />
        {tab === 'timeline' && (
          <>
            <span className="flex shrink-0 items-center gap-1 rounded-full bg-slot-soft px-2 py-0.5 text-[11.5px] whitespace-nowrap text-slot-ink">
              <Moon aria-hidden="true" size={11} />
              勿扰 {care.quietStart} 起
            </span>
            <PauseButton />
          </>
        )}
      </header>
      <div ref={scrollBox} className="min-h-0 flex-1 overflow-y-auto">
        {tab === 'timeline' ? (
          <ReminderTimeline reading={reading} sections={sections} now={now} selected={row ? row.key : null} onSelect={setRowKey} box={scrollBox} viewport={viewport} />
        ) : (
          <RulesList rules={rules} care={care} selected={ruleKey} onSelect={setRuleKey} />
        )}
      </div>
    </PageWithChat>
  );
  // The editor dims the whole window: outside the page's column, whose containment would hold it.
  return (
    <>
      {page}
      {editing && <ItemEditor key={editing.item.id} target={editing} onClose={() => setEditing(null)} />}
    </>
  );
}
