// The item editor: the modal form that creates or edits one event or to-do with its main fields.
import { X } from 'lucide-react';
import { useRef, useState, type ReactNode } from 'react';
import { isSubmitEnter } from '../kit';
import { ModalDialog } from '../kit/ModalDialog';
import { pushToast } from '../undo/toasts';
import { nowMs } from './clock';
import {
  eventTimes,
  initialFields,
  isWebLink,
  LOCATION_MAX,
  leadLabel,
  leadOptions,
  NOTE_FIELD_MAX,
  pickerFirst,
  spanText,
  TITLE_MAX,
  todoTimes,
  URL_MAX,
  type EditorFields,
  type EditorTarget,
} from './itemEditor';
import { repeatLabelOf, type Priority } from './records';
import { RepeatPicker } from './RepeatPicker';
import { PickedField } from './TimeFields';
import { useSchedule } from './useSchedule';

export interface ItemEditorProps {
  target: EditorTarget;
  isNew?: boolean;
  onClose: () => void;
}

const PRIORITIES: [Priority, string][] = [
  ['high', '高'],
  ['mid', '中'],
  ['low', '低'],
];

const FIELD = 'w-full rounded-md border border-line-strong bg-bg px-2 py-1 text-[13px] text-ink outline-none focus:border-accent';

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex items-start gap-2">
      <span className="w-12 shrink-0 pt-1.5 text-[12px] text-faint">{label}</span>
      <span className="flex min-w-0 flex-1 flex-wrap items-center gap-1.5">{children}</span>
    </div>
  );
}

const trimmedOr = (text: string, fallback: string | undefined) => text.trim() || fallback;

function saveEvent(target: Extract<EditorTarget, { type: 'event' }>, isNew: boolean, initial: EditorFields, f: EditorFields): void {
  const store = useSchedule.getState();
  const times = eventTimes(isNew ? undefined : target.item, initial, f);
  const custom = f.repeat === 'custom' ? f.repeatCustom : undefined;
  const url = isWebLink(f.url) ? f.url.trim() : undefined;
  const location = f.location.trim() || undefined;
  const note = f.note.trim() || undefined;
  if (isNew) {
    const title = f.title.trim() || '新日程';
    const id = store.addDraft(
      {
        kind: 'event',
        title,
        startAt: times.startAt,
        endAt: times.endAt,
        location,
        remindBeforeMin: f.lead,
        repeat: f.repeat,
        repeatCustom: custom,
        url,
        note,
      },
      { kind: 'manual', at: new Date(nowMs()).toISOString() },
    );
    pushToast({
      text: `已加:${title}  ${spanText(times.startAt as string, times.endAt)}`,
      icon: 'check',
      ttl: 8000,
      actions: [{ label: '撤销', undo: true, onAction: () => void useSchedule.getState().undoCreateEvent(id) }],
    });
    return;
  }
  const title = trimmedOr(f.title, target.item.title) as string;
  store.updateEvent(target.item.id, {
    title,
    startAt: times.startAt,
    endAt: times.endAt,
    allDay: times.allDay,
    location,
    url,
    remindBeforeMin: f.lead,
    repeat: f.repeat,
    repeatCustom: custom,
    note,
  });
  pushToast({ text: `已改:${title}  ${spanText(times.startAt as string, times.endAt)}`, icon: 'check', ttl: 8000 });
}

function saveTodo(target: Extract<EditorTarget, { type: 'todo' }>, isNew: boolean, initial: EditorFields, f: EditorFields): void {
  const store = useSchedule.getState();
  const times = todoTimes(isNew ? undefined : target.item, initial, f);
  const note = f.note.trim() || undefined;
  if (isNew) {
    store.addDraft({ kind: 'todo', title: f.title.trim() || '新待办', dueAt: times.dueAt, priority: f.priority, note }, { kind: 'manual', at: new Date(nowMs()).toISOString() });
    return;
  }
  store.updateTodo(target.item.id, {
    title: trimmedOr(f.title, target.item.title),
    dueAt: times.dueAt,
    endAt: times.endAt,
    allDay: times.allDay,
    priority: f.priority,
    note,
  });
}

export function ItemEditor({ target, isNew = false, onClose }: ItemEditorProps) {
  const initial = useRef(initialFields(target)).current;
  const [f, setF] = useState<EditorFields>(initial);
  const [picking, setPicking] = useState(false);
  // The fields as last set, for a save in the same event as the change (Enter in a field that
  // has just taken its typed text).
  const latest = useRef(f);
  const set = (patch: Partial<EditorFields>) => {
    latest.current = { ...latest.current, ...patch };
    setF(latest.current);
  };
  const isEvent = target.type === 'event';
  const heading = `${isNew ? '新建' : '编辑'}${isEvent ? '日程' : '待办'}`;

  const save = () => {
    if (target.type === 'event') saveEvent(target, isNew, initial, latest.current);
    else saveTodo(target, isNew, initial, latest.current);
    onClose();
  };

  const remove = () => {
    const store = useSchedule.getState();
    if (target.type === 'event') store.deleteEvent(target.item.id);
    else store.deleteTodo(target.item.id);
    onClose();
  };

  const first = pickerFirst(target.type === 'event' && !isNew ? target.item : undefined, f, initial);

  return (
    <ModalDialog
      title={heading}
      width={420}
      onClose={onClose}
      testId="item-editor"
      onEnter={(event) => {
        if (!isSubmitEnter(event)) return;
        if ((event.target as HTMLElement).tagName === 'TEXTAREA') return;
        event.preventDefault();
        save();
      }}
    >
      <div className="space-y-2.5">
        <Row label="标题">
          <input autoFocus aria-label="标题" maxLength={TITLE_MAX} value={f.title} onChange={(e) => set({ title: e.target.value })} className={FIELD} />
        </Row>
        <Row label={isEvent ? '时间' : '截止'}>
          <PickedField kind="date" label="日期" value={f.date} onChange={(date) => set({ date })} width={150} className={FIELD} />
          <PickedField kind="time" label="时刻" value={f.clock} onChange={(clock) => set({ clock })} width={110} className={FIELD} />
          {!isEvent && f.date && (
            <button type="button" onClick={() => set({ date: '', clock: '' })} className="rounded px-1.5 py-0.5 text-[12px] text-faint hover:bg-raised hover:text-ink">
              清除
            </button>
          )}
        </Row>
        {isEvent && (
          <>
            <Row label="到">
              <PickedField kind="time" label="结束时刻" value={f.endClock} onChange={(endClock) => set({ endClock })} width={110} className={FIELD} />
            </Row>
            <Row label="地点">
              <input aria-label="地点" maxLength={LOCATION_MAX} placeholder="(可留空)" value={f.location} onChange={(e) => set({ location: e.target.value })} className={FIELD} />
            </Row>
            <Row label="线上链接">
              <span className="relative min-w-0 flex-1">
                <input
                  aria-label="线上链接"
                  maxLength={URL_MAX}
                  placeholder="https://…(视频会议/文档,可留空)"
                  value={f.url}
                  onChange={(e) => set({ url: e.target.value })}
                  className={FIELD + ' pr-7'}
                />
                {f.url && (
                  <button type="button" title="清除链接" aria-label="清除链接" onClick={() => set({ url: '' })} className="absolute top-1/2 right-1 -translate-y-1/2 rounded p-0.5 text-faint hover:text-ink">
                    <X aria-hidden="true" size={13} />
                  </button>
                )}
              </span>
            </Row>
            <Row label="提醒">
              <select aria-label="提醒" value={f.lead} onChange={(e) => set({ lead: Number(e.target.value) })} className={FIELD + ' w-auto'}>
                {leadOptions(f.lead).map((lead) => (
                  <option key={lead} value={lead}>
                    {leadLabel(lead)}
                  </option>
                ))}
              </select>
            </Row>
            <Row label="重复">
              <button type="button" data-testid="editor-repeat" onClick={() => setPicking(true)} className="rounded-md border border-line-strong px-2 py-1 text-[12.5px] text-ink hover:bg-raised">
                {repeatLabelOf({ repeat: f.repeat, repeatCustom: f.repeatCustom, startAt: first })}
              </button>
            </Row>
          </>
        )}
        {!isEvent && (
          <Row label="优先级">
            {PRIORITIES.map(([value, label]) => (
              <button
                key={value}
                type="button"
                aria-pressed={f.priority === value}
                onClick={() => set({ priority: value })}
                className={
                  'rounded-md border px-3 py-1 text-[12.5px] ' +
                  (f.priority === value ? 'border-accent bg-accent-soft text-accent-deep' : 'border-line-strong text-sub hover:bg-raised')
                }
              >
                {label}
              </button>
            ))}
          </Row>
        )}
        <Row label="备注">
          <textarea aria-label="备注" rows={2} maxLength={NOTE_FIELD_MAX} placeholder="(可留空)" value={f.note} onChange={(e) => set({ note: e.target.value })} className={FIELD + ' resize-y'} />
        </Row>
      </div>
      <div className="mt-4 flex items-center gap-2">
        {!isNew && (
          <button type="button" onClick={remove} className="rounded-md px-2.5 py-1.5 text-[12.5px] text-danger hover:bg-danger-soft">
            {' 删除'}
          </button>
        )}
        <span className="flex-1" />
        <button type="button" onClick={onClose} className="rounded-md px-3 py-1.5 text-[12.5px] text-sub hover:bg-raised">
          取消
        </button>
        <button type="button" data-testid="editor-save" onClick={save} className="rounded-md bg-accent px-3 py-1.5 text-[12.5px] text-on-accent hover:bg-accent-hover">
          保存
        </button>
      </div>
      {picking && (
        <RepeatPicker
          repeat={f.repeat}
          value={f.repeatCustom}
          firstAt={first}
          onClose={() => setPicking(false)}
          onPick={(rule) => {
            set({ repeat: rule.repeat, repeatCustom: rule.custom });
            setPicking(false);
          }}
        />
      )}
    </ModalDialog>
  );
}
