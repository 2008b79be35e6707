// The "规则" tab: the eight reminder rules, and the detail column of the selected one with its
// edit control, how it rings, today's tally and, for the brief, a preview of what it will say.
import { Clock, CloudSun } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { Dropdown, Halo, Toggle, isSubmitEnter } from '../kit';
import { usePrefs } from '../prefs';
import { occurrencesOn, dayKey } from '../schedule/records';
import { useSchedule } from '../schedule/useSchedule';
import { greetingName } from './brief';
import { ClockField, IconTile, RULE_ICON, toneVar } from './pageParts';
import { ruleText } from './ruleTexts';
import { careSwitchPatch, leadLabel, RULE_GROUPS, RULE_KIND, RULE_TONE, ruleChipText, ruleToday, type Rule, type RuleKey } from './timeline';
import { clockText } from './time';
import type { CareSettings, ReminderItem } from './types';
import { cachedWeatherLine, fetchWeatherLine, useReminders } from './useReminders';

const WATER_EVERY = [1, 2, 3, 4];
const SIT_EVERY = [45, 60, 90, 120];
const LEAD_CHOICES = [0, 5, 10, 15, 30, 60];
const CITY_MAX = 20;

/** What the rule's switch changes, for the rules that have one. */
function switchPatch(key: RuleKey, care: CareSettings): Partial<CareSettings> | null {
  switch (key) {
    case 'brief':
      return { brief: !care.brief };
    case 'review':
      return { review: !care.review };
    case 'meeting':
      return { meeting: !care.meeting };
    case 'water':
    case 'sit':
      return careSwitchPatch(care, key);
    default:
      return null;
  }
}

function RuleSwitch({ rule, care }: { rule: Rule; care: CareSettings }) {
  const patch = switchPatch(rule.key, care);
  if (!patch) return null;
  return <Toggle on={!!rule.on} aria-label={rule.name} onChange={() => useReminders.getState().setCare(patch)} />;
}

/** The control that edits a rule, with its label; none for the meeting rule. */
function ruleEdit(key: RuleKey, care: CareSettings): [string, ReactNode] | null {
  const set = (patch: Partial<CareSettings>) => useReminders.getState().setCare(patch);
  switch (key) {
    case 'brief':
      return ['几点', <ClockField label="briefTime" value={care.briefTime} onChange={(v) => set({ briefTime: v })} />];
    case 'review':
      return ['几点', <ClockField label="reviewTime" value={care.reviewTime} onChange={(v) => set({ reviewTime: v })} />];
    case 'water':
      return ['多久一次', <Dropdown value={care.waterEveryH} options={WATER_EVERY.map((n) => ({ v: n, label: `每 ${n} 小时` }))} onPick={(v) => set({ waterEveryH: v })} />];
    case 'sit':
      return ['坐多久算久', <Dropdown value={care.sitEveryMin} options={SIT_EVERY.map((n) => ({ v: n, label: `${n} 分钟` }))} onPick={(v) => set({ sitEveryMin: v })} />];
    case 'quiet':
      return [
        '从几点到几点',
        <span className="flex items-center gap-1">
          <ClockField label="quietStart" value={care.quietStart} onChange={(v) => set({ quietStart: v })} />
          <span className="text-faint">–</span>
          <ClockField label="quietEnd" value={care.quietEnd} onChange={(v) => set({ quietEnd: v })} />
        </span>,
      ];
    case 'eventLead':
      return [
        '提前多久',
        <Dropdown
          value={care.defaultRemindMin}
          options={LEAD_CHOICES.map((n) => ({ v: n, label: n === 0 ? '准点响' : leadLabel(n) }))}
          onPick={(v) => set({ defaultRemindMin: v })}
        />,
      ];
    case 'todoLead':
      return ['当天几点', <ClockField label="todoRemindTime" value={care.todoRemindTime} onChange={(v) => set({ todoRemindTime: v })} />];
    default:
      return null;
  }
}

export function RulesList({ rules, care, selected, onSelect }: { rules: Rule[]; care: CareSettings; selected: RuleKey; onSelect: (key: RuleKey) => void }) {
  return (
    <div data-testid="rules" className="px-4 py-3">
      {RULE_GROUPS.map((group) => (
        <section key={group} data-rule-group={group} className="mb-4">
          <h3 className="mb-1 px-2 text-[12.5px] font-semibold text-sub">{group}</h3>
          {rules
            .filter((rule) => rule.group === group)
            .map((rule) => (
              <div
                key={rule.key}
                data-rule={rule.key}
                aria-selected={rule.key === selected}
                onClick={() => onSelect(rule.key)}
                className={'relative flex cursor-default items-center gap-3 rounded-lg px-2 py-2 ' + (rule.key === selected ? 'bg-accent-ghost' : 'hover:bg-raised')}
              >
                {rule.key === selected && <span aria-hidden="true" className="absolute top-2 bottom-2 left-0 w-[3px] rounded-full bg-accent" />}
                <IconTile icon={RULE_ICON[rule.key]} tone={RULE_TONE[rule.key]} size={30} />
                <div className="min-w-0 flex-1">
                  <div className="text-[13px] font-medium text-ink">{rule.name}</div>
                  <div className="truncate text-[12px] text-faint">{rule.desc}</div>
                  {rule.next && (
                    <div data-part="next" className="mt-0.5 flex items-center gap-1 text-[11.5px] text-sub">
                      <Clock aria-hidden="true" size={11} />
                      {rule.next}
                    </div>
                  )}
                </div>
                {rule.pick !== undefined ? (
                  <span data-part="pick" className="shrink-0 rounded-full bg-raised px-2.5 py-0.5 text-[12px] text-sub tabular-nums">
                    {rule.pick}
                  </span>
                ) : (
                  <span className="flex shrink-0 flex-col items-center gap-0.5" onClick={(e) => e.stopPropagation()}>
                    <RuleSwitch rule={rule} care={care} />
                    <span data-part="sub" className="text-[10.5px] text-faint tabular-nums">
                      {rule.sub ?? (rule.on ? '开' : '关')}
                    </span>
                  </span>
                )}
              </div>
            ))}
        </section>
      ))}
    </div>
  );
}

function DetailHeading({ children }: { children: ReactNode }) {
  return <h4 className="mt-5 mb-1.5 text-[12px] font-semibold text-faint">{children}</h4>;
}

function TodayTally({ items, done, tone }: { items: readonly ReminderItem[]; done: number; tone: string }) {
  const ratio = items.length === 0 ? 0 : done / items.length;
  return (
    <div data-testid="rule-today">
      <div className="flex items-baseline justify-between text-[12.5px] text-sub">
        <span>已提醒</span>
        <span className="tabular-nums">
          {done} / {items.length}
        </span>
      </div>
      <div className="mt-1 h-1.5 overflow-hidden rounded-full bg-raised">
        <div className="h-full rounded-full" style={{ width: `${ratio * 100}%`, background: tone }} />
      </div>
      <div className="mt-2 flex flex-wrap gap-1">
        {items.map((item) => (
          <span
            key={item.id}
            data-chip={item.id}
            className={'rounded-full border border-line px-2 py-0.5 text-[11px] tabular-nums ' + (item.state === 'pending' ? 'text-faint opacity-60' : 'text-sub')}
          >
            {ruleChipText(item)}
          </span>
        ))}
      </div>
    </div>
  );
}

function CityInput({ city }: { city: string }) {
  const [text, setText] = useState(city);
  useEffect(() => setText(city), [city]);
  // Each save fetches the weather, so the city is saved once the user is done, not per key.
  const save = () => {
    const next = text.trim().slice(0, CITY_MAX);
    if (next !== city) useReminders.getState().setCare({ city: next });
  };
  return (
    <input
      type="text"
      data-testid="brief-city"
      value={text}
      maxLength={CITY_MAX}
      placeholder="天气城市,如:北京。留空就不带天气"
      onChange={(e) => setText(e.target.value)}
      onBlur={save}
      onKeyDown={(e) => {
        if (isSubmitEnter(e.nativeEvent)) {
          e.preventDefault();
          save();
        }
      }}
      className="mt-2 h-8 w-full rounded-md border border-line-control bg-bg px-2 text-[12.5px] text-ink outline-none focus:border-accent"
    />
  );
}

export function BriefPreview({ now }: { now: number }) {
  const nickname = usePrefs((s) => s.nickname);
  const events = useSchedule((s) => s.events);
  const todos = useSchedule((s) => s.todos);
  const city = useReminders((s) => s.care.city);
  const [weather, setWeather] = useState(cachedWeatherLine);
  useEffect(() => {
    let live = true;
    void fetchWeatherLine(city).then((line) => {
      if (live) setWeather(line);
    });
    return () => {
      live = false;
    };
  }, [city]);
  const occ = occurrencesOn(events, dayKey(now));
  const open = todos.filter((t) => !t.done);
  return (
    <div data-testid="brief-preview" className="rounded-lg border border-line bg-panel p-3 text-[12.5px]">
      <div className="flex items-start gap-2">
        <Halo size={22} />
        <p className="leading-5 text-ink">
          早,{greetingName(nickname)}。今天 {occ.length} 件事{open.length > 0 && `,另有待办 ${open.length} 条`}。
          {weather && (
            <span className="ml-1 inline-flex items-center gap-1 text-sub">
              <CloudSun aria-hidden="true" size={12} />
              {weather}
            </span>
          )}
        </p>
      </div>
      <div className="mt-3 grid grid-cols-2 gap-3">
        <div>
          <div className="mb-1 text-[11.5px] text-faint">今日日程</div>
          {occ.length === 0 ? (
            <div className="text-faint">没有安排</div>
          ) : (
            occ.slice(0, 4).map((o) => (
              <div key={o.event.id} className="truncate text-sub">
                <span className="mr-1 tabular-nums">{clockText(Date.parse(o.startAt))}</span>
                {o.event.title}
              </div>
            ))
          )}
        </div>
        <div>
          <div className="mb-1 text-[11.5px] text-faint">待办</div>
          {open.length === 0 ? (
            <div className="text-faint">全部清完</div>
          ) : (
            open.slice(0, 4).map((t) => (
              <div key={t.id} className="truncate text-sub">
                {t.title}
              </div>
            ))
          )}
        </div>
      </div>
    </div>
  );
}

export function RuleDetail({
  rule,
  care,
  items,
  now,
  onBack,
}: {
  rule: Rule;
  care: CareSettings;
  items: readonly ReminderItem[];
  now: number;
  onBack: () => void;
}) {
  const tone = toneVar(RULE_TONE[rule.key]);
  const text = ruleText(rule.key, care);
  const edit = ruleEdit(rule.key, care);
  const kind = RULE_KIND[rule.key];
  return (
    <div data-testid="rule-detail" data-rule={rule.key} className="flex h-full flex-col bg-bg">
      <header className="flex h-[46px] shrink-0 items-center gap-2 border-b border-line px-4">
        <span aria-hidden="true" className="h-4 w-[3px] rounded-full" style={{ background: tone }} />
        <span className="text-[13px] font-semibold text-ink">规则</span>
        <span className="flex-1" />
        <button type="button" title="回到「即将到来」" onClick={onBack} className="t-fast rounded-md px-2 py-0.5 text-[12px] text-sub hover:bg-raised">
          即将到来 →
        </button>
      </header>
      <div className="min-h-0 flex-1 overflow-y-auto px-4 py-4">
        <div className="flex items-center gap-3">
          <IconTile icon={RULE_ICON[rule.key]} tone={RULE_TONE[rule.key]} size={34} />
          <div className="min-w-0 flex-1">
            <div className="text-[15px] font-semibold text-ink">{rule.name}</div>
            <div className="text-[12px] text-faint">{text.category}</div>
          </div>
          <RuleSwitch rule={rule} care={care} />
        </div>
        {edit && (
          <>
            <DetailHeading>改这条</DetailHeading>
            <div data-testid="rule-edit" className="flex items-center justify-between gap-3 text-[12.5px] text-sub">
              <span>{edit[0]}</span>
              {edit[1]}
            </div>
          </>
        )}
        <DetailHeading>怎么响</DetailHeading>
        <dl className="grid grid-cols-[72px_1fr] gap-x-2 gap-y-1.5 text-[12.5px]">
          {text.how.map(([label, value]) => (
            <div key={label} className="contents">
              <dt className="text-faint">{label}</dt>
              <dd className="text-ink">{value}</dd>
            </div>
          ))}
        </dl>
        {kind && (
          <>
            <DetailHeading>今天</DetailHeading>
            <TodayTally {...ruleToday(items, kind)} tone={tone} />
          </>
        )}
        {rule.key === 'brief' && (
          <>
            <DetailHeading>今天会说什么</DetailHeading>
            <BriefPreview now={now} />
            <CityInput city={care.city} />
          </>
        )}
        <DetailHeading>这条规则的来处</DetailHeading>
        {text.origin.map((line) => (
          <p key={line} className="mb-1.5 text-[12.5px] leading-5 text-sub">
            {line}
          </p>
        ))}
      </div>
    </div>
  );
}
