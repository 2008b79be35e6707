// The repeat picker: six presets on top, the custom form below (every N weeks on chosen days, or
// every N months on a day), when to stop, and a summary with the next two days.
import { useState } from 'react';
import { isSubmitEnter } from '../kit';
import { PickedField } from './TimeFields';
import { ModalDialog } from '../kit/ModalDialog';
import type { CustomRepeat, RepeatKind } from './records';
import {
  applyPreset,
  canPick,
  clampNumber,
  buildRepeatRule,
  defaultUntilDate,
  DEFAULT_UNTIL_COUNT,
  initialPickerState,
  monthDayWarning,
  pickerKind,
  pickerSummary,
  presetsFor,
  switchUnit,
  toggleWeekday,
  WEEKDAY_CHIPS,
  type Instant,
  type RepeatPickerState,
  type RepeatRule,
} from './repeatPicker';

export interface RepeatPickerProps {
  value?: CustomRepeat | null;
  repeat: RepeatKind;
  firstAt: Instant;
  onPick: (rule: RepeatRule) => void;
  onClose: () => void;
}

const chip = (on: boolean) =>
  'rounded-md border px-2 py-1 text-[12px] ' + (on ? 'border-accent bg-accent-soft text-accent-deep' : 'border-line-strong text-sub hover:bg-raised');

export function RepeatPicker({ value, repeat, firstAt, onPick, onClose }: RepeatPickerProps) {
  const [state, setState] = useState<RepeatPickerState>(() => initialPickerState(repeat, value, firstAt));
  const [everyText, setEveryText] = useState(String(state.every));
  const kind = pickerKind(state, firstAt);
  const pickable = canPick(state);
  const pick = () => {
    if (pickable) onPick(buildRepeatRule(state, firstAt));
  };
  const update = (next: RepeatPickerState) => {
    setState(next);
    setEveryText(String(next.every));
  };
  const warning = state.monthly ? monthDayWarning(state.monthDay) : null;

  return (
    <ModalDialog
      title="重复"
      hint="点上面一个,下面跟着填好"
      width={340}
      onClose={onClose}
      testId="repeat-picker"
      onEnter={(event) => {
        if (isSubmitEnter(event)) {
          event.preventDefault();
          pick();
        }
      }}
    >
      <div className="grid grid-cols-3 gap-1.5">
        {presetsFor(firstAt).map((preset) => (
          <button
            key={preset.kind}
            type="button"
            aria-pressed={kind === preset.kind}
            className={chip(kind === preset.kind)}
            onClick={() => update(applyPreset(state, preset.kind, firstAt))}
          >
            {preset.label}
          </button>
        ))}
      </div>

      <fieldset disabled={state.off} inert={state.off} className={'mt-3 space-y-2.5 text-[12.5px] text-sub ' + (state.off ? 'opacity-40' : '')}>
        <div className="flex items-center gap-1.5">
          每
          <input
            type="number"
            min={1}
            max={52}
            aria-label="间隔"
            value={everyText}
            onChange={(event) => {
              setEveryText(event.target.value);
              setState({ ...state, every: clampNumber(event.target.value, 1, 52, 1) });
            }}
            onBlur={() => setEveryText(String(state.every))}
            className="w-14 rounded border border-line-strong bg-bg px-1.5 py-0.5 text-ink"
          />
          {state.monthly ? '个月' : '周'}
          <button type="button" className="ml-auto text-[12px] text-accent hover:underline" onClick={() => update(switchUnit(state, firstAt))}>
            {state.monthly ? '改成按周' : '改成按月'}
          </button>
        </div>

        {state.monthly ? (
          <div className="space-y-1.5">
            <div className="flex items-center gap-1.5">
              在
              <select
                aria-label="每月哪天"
                value={state.monthDay}
                onChange={(event) => setState({ ...state, monthDay: Number(event.target.value) })}
                className="rounded border border-line-strong bg-bg px-1.5 py-0.5 text-ink"
              >
                {Array.from({ length: 31 }, (_, i) => (
                  <option key={i + 1} value={i + 1}>{`${i + 1} 号`}</option>
                ))}
                <option value={-1}>最后一天</option>
              </select>
            </div>
            {warning && (
              <div data-testid="month-day-warning" className="rounded-md bg-warn-soft px-2 py-1.5 text-[11.5px] text-warn-ink">
                {warning}想每个月最后一天都响?
                <button type="button" className="ml-1 underline" onClick={() => setState({ ...state, monthDay: -1 })}>
                  改成「最后一天」
                </button>
              </div>
            )}
          </div>
        ) : (
          <div className="flex gap-1">
            {WEEKDAY_CHIPS.map(([label, day]) => (
              <button
                key={day}
                type="button"
                aria-pressed={state.weekdays.includes(day)}
                className={chip(state.weekdays.includes(day)) + ' w-8 px-0'}
                onClick={() => setState(toggleWeekday(state, day))}
              >
                {label}
              </button>
            ))}
          </div>
        )}

        <div>
          <div className="mb-1 text-[11.5px] text-faint">什么时候停</div>
          <div className="flex gap-1">
            <button type="button" aria-pressed={state.until.kind === 'forever'} className={chip(state.until.kind === 'forever')} onClick={() => setState({ ...state, until: { kind: 'forever' } })}>
              一直重复
            </button>
            <button
              type="button"
              aria-pressed={state.until.kind === 'date'}
              className={chip(state.until.kind === 'date')}
              onClick={() => state.until.kind !== 'date' && setState({ ...state, until: { kind: 'date', date: defaultUntilDate(firstAt) } })}
            >
              到某天
            </button>
            <button
              type="button"
              aria-pressed={state.until.kind === 'count'}
              className={chip(state.until.kind === 'count')}
              onClick={() => state.until.kind !== 'count' && setState({ ...state, until: { kind: 'count', count: DEFAULT_UNTIL_COUNT } })}
            >
              重复 N 次
            </button>
          </div>
          {state.until.kind === 'date' && (
            <div className="mt-1.5">
              <PickedField
                kind="date"
                label="停在哪天"
                value={state.until.date}
                onChange={(date) => date && setState({ ...state, until: { kind: 'date', date } })}
                width={140}
                className="rounded border border-line-strong bg-bg px-1.5 py-0.5 text-ink"
              />
            </div>
          )}
          {state.until.kind === 'count' && (
            <div className="mt-1.5 flex items-center gap-1.5">
              <input
                type="number"
                min={1}
                max={999}
                aria-label="次数"
                value={state.until.count}
                onChange={(event) => setState({ ...state, until: { kind: 'count', count: clampNumber(event.target.value, 1, 999, 1) } })}
                className="w-16 rounded border border-line-strong bg-bg px-1.5 py-0.5 text-ink"
              />
              次后停
            </div>
          )}
        </div>
      </fieldset>

      <div data-testid="repeat-summary" className="mt-3 rounded-md bg-raised px-2.5 py-2 text-[12px] text-sub">
        {pickerSummary(state, firstAt)}
      </div>

      <div className="mt-3 flex justify-end gap-2">
        <button type="button" onClick={onClose} className="rounded-md px-3 py-1.5 text-[12.5px] text-sub hover:bg-raised">
          取消
        </button>
        <button type="button" disabled={!pickable} onClick={pick} className="rounded-md bg-accent px-3 py-1.5 text-[12.5px] text-on-accent hover:bg-accent-hover disabled:opacity-50">
          用这个
        </button>
      </div>
    </ModalDialog>
  );
}
