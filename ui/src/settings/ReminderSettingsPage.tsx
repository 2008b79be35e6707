// "提醒": the care settings of the reminder service, the brief and review, quiet hours and the
// one-hour pause. Each care change goes to setCare with that one field, which saves and re-plans.
import dayjs from 'dayjs';
import { useEffect, useState } from 'react';
import { Dropdown, SectionTitle, Toggle } from '../kit';
import { layoutMode } from '../platform/env';
import { capabilities, platform } from '../platform/platform';
import { usePrefs } from '../prefs/usePrefs';
import type { CareSettings } from '../reminders/types';
import { useReminders } from '../reminders/useReminders';
import { nowMs } from '../schedule/clock';
import { PickedField } from '../schedule/TimeFields';
import { cutText } from './generalText';
import { SettingsGroup, SettingsRow, StaticValue } from './rows';

export const CITY_MAX = 20;
const LEADS = [0, 5, 10, 15, 30, 60];

function TimeInput({ value, onChange, label }: { value: string; onChange: (v: string) => void; label: string }) {
  return (
    <PickedField
      kind="time"
      label={label}
      value={value}
      onChange={(v) => v && onChange(v)}
      width={84}
      className="h-8 rounded-lg border border-line-control bg-bg px-2 text-[13px] text-ink outline-none focus:border-accent"
    />
  );
}

/** A care prompt's row: how often (dimmed and inert while care is off) and its switch. */
function CadenceRow(props: {
  title: string;
  desc: string;
  value: number;
  options: { v: number; label: string }[];
  onPick: (v: number) => void;
  on: boolean;
  onToggle: (on: boolean) => void;
  careOff: boolean;
}) {
  return (
    <SettingsRow
      title={props.title}
      desc={props.desc}
      right={
        <>
          <div className={props.careOff ? 'pointer-events-none opacity-50' : ''}>
            <Dropdown value={props.value} onPick={props.onPick} options={props.options} />
          </div>
          <Toggle on={props.on} disabled={props.careOff} onChange={props.onToggle} aria-label={props.title} />
        </>
      }
    />
  );
}

/**
 * On the phone layout: whether the system supports exact alarms but has not allowed them to Nolt,
 * asked once when the page opens; a failing or late answer leaves the row away.
 */
function useExactAlarmBlocked(): boolean {
  const [blocked, setBlocked] = useState(false);
  useEffect(() => {
    if (layoutMode() !== 'mobile') return;
    let left = false;
    platform.exactAlarm.status().then(
      (status) => !left && setBlocked(status?.supported === true && status.canSchedule === false),
      () => undefined,
    );
    return () => {
      left = true;
    };
  }, []);
  return blocked;
}

export function ReminderSettingsPage() {
  const exactAlarmBlocked = useExactAlarmBlocked();
  const care = useReminders((s) => s.care);
  const pausedUntil = useReminders((s) => s.pausedUntil);
  const { setCare, pause, resume } = useReminders.getState();
  const focusOnDue = usePrefs((s) => s.focusOnDue);
  const setPrefs = usePrefs((s) => s.setPrefs);
  const setView = usePrefs((s) => s.setView);
  const change = <K extends keyof CareSettings>(field: K, value: CareSettings[K]) =>
    setCare({ [field]: value } as Partial<CareSettings>);
  const paused = pausedUntil > nowMs();
  const careOff = !care.careEnabled;

  return (
    <div className="flex flex-col gap-5">
      <SectionTitle>提醒</SectionTitle>
      <SettingsGroup title="日程与待办">
        <SettingsRow
          title="默认提前提醒"
          desc="新建日程时的默认值,单条可单独改。"
          right={
            <Dropdown
              value={care.defaultRemindMin}
              onPick={(v) => change('defaultRemindMin', v)}
              options={LEADS.map((n) => ({ v: n, label: n === 0 ? '准点响' : '提前 ' + n + ' 分钟' }))}
            />
          }
        />
        <SettingsRow
          title="没定时刻的待办几点响"
          desc="「这周五交周报」这种只有日期的,在这个钟点响一次。"
          right={<TimeInput label="没定时刻的待办几点响" value={care.todoRemindTime} onChange={(v) => change('todoRemindTime', v)} />}
        />
        {exactAlarmBlocked && (
          <SettingsRow
            title="提醒准点(精确闹钟)"
            desc="系统还没允许 Nolt 定准点闹钟,提醒可能晚到最多 10 分钟。去设置里允许后立即生效。"
            right={
              <button
                type="button"
                className="rounded-lg border border-line-control px-3 py-1 text-[12.5px] text-ink hover:bg-raised"
                onClick={() => void platform.exactAlarm.openSettings().catch(() => undefined)}
              >
                去设置
              </button>
            }
          />
        )}
        <SettingsRow
          title="到点提醒抢焦点"
          desc="只有日程到点会打断你,其他都静默。"
          right={<Toggle on={focusOnDue} onChange={(on) => void setPrefs({ focusOnDue: on })} aria-label="到点提醒抢焦点" />}
        />
        <SettingsRow
          title="错过的提醒"
          desc="睡眠或关机错过时,开机后补发并标注「已过 X 分钟」;关怀类直接跳过。"
          right={<StaticValue>始终开启</StaticValue>}
        />
      </SettingsGroup>
      <SettingsGroup title="每日两次">
        <SettingsRow
          title="早安简报"
          desc="今天的安排 + 待办 + 一句天气。断网也照发。"
          right={
            <>
              {care.brief && <TimeInput label="早安简报时间" value={care.briefTime} onChange={(v) => change('briefTime', v)} />}
              <Toggle on={care.brief} onChange={(on) => change('brief', on)} aria-label="早安简报" />
            </>
          }
        />
        <SettingsRow
          title="晚间回顾"
          desc="完成情况,未完成可一键顺延到明天。"
          right={
            <>
              {care.review && <TimeInput label="晚间回顾时间" value={care.reviewTime} onChange={(v) => change('reviewTime', v)} />}
              <Toggle on={care.review} onChange={(on) => change('review', on)} aria-label="晚间回顾" />
            </>
          }
        />
        {care.brief && (
          <SettingsRow
            title="简报里带天气"
            desc="留空就不带那一句 —— 不会拿一个猜的城市糊弄你。"
            right={
              <input
                data-testid="care-city"
                value={care.city}
                placeholder="城市,如:北京"
                onChange={(e) => change('city', cutText(e.target.value, CITY_MAX))}
                className="h-8 w-40 rounded-lg border border-line-control bg-bg px-2.5 text-[13px] text-ink outline-none focus:border-accent"
              />
            }
          />
        )}
      </SettingsGroup>
      {capabilities.tray && (
        <SettingsGroup title="生活关怀" note="托盘角标,不抢焦点">
          <SettingsRow
            title="总开关"
            desc="关掉之后喝水和久坐一律静默(PRD 6.3.4)。"
            right={<Toggle on={care.careEnabled} onChange={(on) => change('careEnabled', on)} aria-label="生活关怀总开关" />}
          />
          <CadenceRow
            title="喝水"
            desc={'工作时段内每 ' + care.waterEveryH + ' 小时'}
            value={care.waterEveryH}
            options={[1, 2, 3, 4].map((n) => ({ v: n, label: '每 ' + n + ' 小时' }))}
            onPick={(v) => change('waterEveryH', v)}
            on={care.water}
            onToggle={(on) => change('water', on)}
            careOff={careOff}
          />
          <CadenceRow
            title="久坐"
            desc={'Nolt 在前台累计 ' + care.sitEveryMin + ' 分钟后 · 只看本窗口,不装系统钩子'}
            value={care.sitEveryMin}
            options={[45, 60, 90, 120].map((n) => ({ v: n, label: n + ' 分钟' }))}
            onPick={(v) => change('sitEveryMin', v)}
            on={care.sit}
            onToggle={(on) => change('sit', on)}
            careOff={careOff}
          />
        </SettingsGroup>
      )}
      <SettingsGroup title="别打扰我">
        <SettingsRow
          title="勿扰时段"
          desc="这段时间只记不响;日程和待办出勿扰后合并补发一条摘要。"
          right={
            <>
              <TimeInput label="勿扰开始" value={care.quietStart} onChange={(v) => change('quietStart', v)} />
              <span className="text-faint">–</span>
              <TimeInput label="勿扰结束" value={care.quietEnd} onChange={(v) => change('quietEnd', v)} />
            </>
          }
        />
        <SettingsRow
          title="会议中自动静默"
          desc="日程进行中时,非紧急提醒不出声。"
          right={<Toggle on={care.meeting} onChange={(on) => change('meeting', on)} aria-label="会议中自动静默" />}
        />
        <SettingsRow
          title="暂停提醒"
          desc="托盘右键也能一键暂停。"
          right={
            <button
              type="button"
              data-testid="pause-reminders"
              className="rounded-lg border border-line-control px-3 py-1 text-[12.5px] text-ink hover:bg-raised"
              onClick={() => (paused ? resume() : pause(60))}
            >
              {paused ? '已暂停至 ' + dayjs(pausedUntil).format('HH:mm') + ' · 恢复' : '暂停 1 小时'}
            </button>
          }
        />
      </SettingsGroup>
      <button type="button" className="self-start text-[12.5px] text-accent-deep hover:underline" onClick={() => setView('reminders')}>
        今天会响什么、每条规则今天怎么样了 —— 在「提醒」页看
      </button>
    </div>
  );
}
