// The detail panel of one event occurrence: state pills, time and place, the link, repetition and
// reminder lead, then the checklist, note, attachments and activity.
import dayjs from 'dayjs';
import { Bell, Check, Clock, ExternalLink, MapPin, RotateCcw, SkipForward, Trash2, Undo2, Video } from 'lucide-react';
import { useRef, useState } from 'react';
import { Dropdown } from '../kit';
import type { NoteEditorApi } from '../notes/NoteEditor';
import { platform } from '../platform';
import { useReminders } from '../reminders/useReminders';
import { pushToast } from '../undo/toasts';
import { eventPills, eventTimeLine, leadChoiceText, leadToastText, MEETING_LINK_RE, occurrenceTimes } from './detail';
import { ActivitySection, DetailFrame, DetailSection, ItemAttachments, NoteSection, Pills, SubtaskSection, type MenuEntry } from './detailParts';
import { isWebLink, leadOptions } from './itemEditor';
import { occurrenceIndex, repeatLabelOf, type ScheduleEvent } from './records';
import { RepeatPicker } from './RepeatPicker';
import { useNow } from './useNow';
import { useSchedule } from './useSchedule';

const store = () => useSchedule.getState();

function LinkButton({ link }: { link: string }) {
  if (!isWebLink(link)) {
    return (
      <div data-testid="event-url-plain" className="mt-1 break-all text-[12px] text-faint">
        {link}
      </div>
    );
  }
  const meeting = MEETING_LINK_RE.test(link);
  const Icon = meeting ? Video : ExternalLink;
  return (
    <button
      type="button"
      data-testid="event-join"
      title={link}
      onClick={() => void platform.openExternal(link)}
      className="mt-2 inline-flex items-center gap-1.5 rounded-md bg-accent px-2.5 py-1 text-[12px] text-on-accent hover:bg-accent-hover"
    >
      <Icon aria-hidden="true" size={13} />
      {meeting ? '进入会议' : '打开链接'}
    </button>
  );
}

function LeadRow({ event, day }: { event: ScheduleEvent; day: string }) {
  const lead = event.remindBeforeMin;
  const sent = useReminders((s) => s.items.find((i) => i.id === `ev:${event.id}:${day}` && (i.state === 'fired' || i.state === 'done')));
  const { start } = occurrenceTimes(event, day);
  const pick = (next: number) => {
    if (next === lead) return;
    store().updateEvent(event.id, { remindBeforeMin: next });
    pushToast({
      text: leadToastText(event.title, next),
      icon: 'check',
      actions: [{ label: '撤销', undo: true, onAction: () => store().updateEvent(event.id, { remindBeforeMin: lead }) }],
    });
  };
  return (
    <div className="mt-2 flex items-center gap-2">
      <Bell aria-hidden="true" size={14} className={lead > 0 ? 'text-accent' : 'text-faint'} />
      <Dropdown align="left" value={lead} options={leadOptions(lead).map((v) => ({ v, label: leadChoiceText(v) }))} onPick={pick} />
      {lead > 0 && (
        <span data-testid="event-lead-at" className={'ml-auto text-[11.5px] ' + (sent ? 'text-success' : 'text-faint')}>
          {sent ? `${dayjs(sent.firedAt ?? sent.fireAt).format('HH:mm')} 已发送` : `${dayjs(start - lead * 60_000).format('HH:mm')} 触发`}
        </span>
      )}
    </div>
  );
}

export function EventDetail({ event, day, onClose, onEdit }: { event: ScheduleEvent; day: string; onClose: () => void; onEdit?: () => void }) {
  const now = useNow();
  const editor = useRef<NoteEditorApi>(null);
  const [picking, setPicking] = useState(false);
  const done = !!event.doneOn?.includes(day);
  const repeating = event.repeat !== 'none';
  const { start } = occurrenceTimes(event, day);

  const skip = () => {
    store().skipOccurrence(event.id, day);
    onClose();
  };

  const menu: MenuEntry[] = [
    { label: done ? '标为未完成' : '标记完成', icon: done ? RotateCcw : Check, onSelect: () => store().toggleEventDone(event.id, day) },
  ];
  if (!event.allDay) menu.push({ label: '稍后 10 分钟', icon: Clock, onSelect: () => store().moveEvent(event.id, start + 10 * 60_000) });
  if (repeating) menu.push({ label: '跳过本次', icon: SkipForward, onSelect: skip });
  menu.push('separator', {
    label: repeating ? '删除整个系列' : '删除这条日程',
    icon: Trash2,
    danger: true,
    onSelect: () => {
      store().deleteEvent(event.id);
      onClose();
    },
  });

  return (
    <DetailFrame onEdit={onEdit} onClose={onClose} menu={menu}>
      <div className="px-4 pt-3 pb-3">
        <Pills pills={eventPills(event, day, now)} />
        <h2 data-testid="detail-event-title" className={'mt-2 text-[16.5px] font-semibold break-words ' + (done ? 'text-faint line-through' : 'text-ink')}>
          {event.title}
        </h2>
        <div data-testid="detail-event-time" className="mt-1 text-[12.5px] text-sub">
          {eventTimeLine(event, day, now)}
        </div>
        {event.location && (
          <div className="mt-1 flex items-center gap-1 text-[12.5px] text-sub">
            <MapPin aria-hidden="true" size={13} />
            {event.location}
          </div>
        )}
        {event.url && <LinkButton link={event.url} />}
      </div>
      <DetailSection title="重复与提醒">
        <div className="flex items-center gap-2">
          <button type="button" data-testid="event-repeat" onClick={() => setPicking(true)} className="rounded-md border border-line-strong px-2 py-1 text-[12.5px] text-ink hover:bg-raised">
            {repeatLabelOf(event)}
          </button>
          {repeating && <span className="text-[12px] text-faint">{`第 ${occurrenceIndex(event, day)} 次`}</span>}
          {repeating && (
            <button type="button" onClick={skip} className="ml-auto inline-flex items-center gap-1 rounded px-1.5 py-0.5 text-[12px] text-sub hover:bg-raised">
              <Undo2 aria-hidden="true" size={12} />
              跳过本次
            </button>
          )}
        </div>
        <LeadRow event={event} day={day} />
      </DetailSection>
      <SubtaskSection kind="event" ownerId={event.id} subtasks={event.subtasks ?? []} />
      <NoteSection kind="event" id={event.id} note={event.note} tags={event.tags} editor={editor} />
      <ItemAttachments kind="event" id={event.id} editor={editor} />
      <ActivitySection entries={event.activity} />
      {picking && (
        <RepeatPicker
          repeat={event.repeat}
          value={event.repeatCustom}
          firstAt={event.startAt}
          onClose={() => setPicking(false)}
          onPick={(rule) => {
            setPicking(false);
            const before = { repeat: event.repeat, repeatCustom: event.repeatCustom };
            store().updateEvent(event.id, { repeat: rule.repeat, repeatCustom: rule.custom });
            const label = repeatLabelOf({ repeat: rule.repeat, repeatCustom: rule.custom, startAt: event.startAt });
            pushToast({
              text: `「${event.title}」改为${label}`,
              icon: 'check',
              actions: [{ label: '撤销', undo: true, onAction: () => store().updateEvent(event.id, before) }],
            });
          }}
        />
      )}
    </DetailFrame>
  );
}
