// The morning brief, the evening review and the offline entry form with fixed data on a fixed
// morning, covering a running page, so a test can read their texts and look at them.
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import { OfflineEntryForm } from '../../src/assistant/panel/OfflineEntryForm';
import { usePrefs } from '../../src/prefs';
import { setClock } from '../../src/schedule/clock';
import type { ScheduleEvent, Todo } from '../../src/schedule/records';
import { useSchedule } from '../../src/schedule/useSchedule';
import { Toaster } from '../../src/shell/Toaster';
import { EveningReviewCard } from '../../src/reminders/EveningReviewCard';
import { MorningBriefCard } from '../../src/reminders/MorningBriefCard';

declare global {
  interface Window {
    __briefCards: { opened: number; postponed: number; answers: string[]; saved: string[] };
  }
}

const at = (clock: string, day = '2026-12-17') => new Date(`${day}T${clock}:00+08:00`).toISOString();
const event = (id: string, title: string, start: string, end?: string, extra: Partial<ScheduleEvent> = {}): ScheduleEvent => ({
  id,
  title,
  startAt: at(start),
  endAt: end && at(end),
  remindBeforeMin: 10,
  repeat: 'none',
  activity: [],
  ...extra,
});
const todo = (id: string, title: string, extra: Partial<Todo> = {}): Todo => ({ id, title, priority: 'mid', done: false, activity: [], ...extra });

setClock(new Date('2026-12-17T07:30:00+08:00'));
usePrefs.setState({ nickname: '小林' });
useSchedule.setState({
  events: [
    event('e1', '产品周会', '09:30', '10:30', { location: '3 楼大会议室' }),
    event('e2', '和设计对稿', '14:00', '15:00', { location: '线上' }),
    event('e3', '牙医复诊', '18:30'),
    event('e4', '周五的事', '09:00', undefined, { startAt: at('09:00', '2026-12-18') }),
  ],
  todos: [todo('t1', '交差旅报销单', { dueAt: at('18:00', '2026-12-16') }), todo('t2', '给妈妈打电话'), todo('t3', '买牛奶', { done: true })],
  trash: [],
  slots: [],
  hydrated: true,
  readOnly: false,
});
window.__briefCards = { opened: 0, postponed: 0, answers: [], saved: [] };

function Review() {
  const [postponed, setPostponed] = useState(false);
  const answer = (verb: string) => (id: string) => window.__briefCards.answers.push(`${verb}:${id}`);
  return (
    <EveningReviewCard
      done={[
        { id: 'd1', title: '回复客户邮件', at: '10:12' },
        { id: 'd2', title: '写周报', at: '16:40' },
      ]}
      undone={[
        { id: 'u1', title: '整理照片', due: '18:00', postponedTimes: 4 },
        { id: 'u2', title: '预约体检', postponedTimes: 0 },
      ]}
      postponed={postponed}
      onPostpone={() => {
        window.__briefCards.postponed++;
        setPostponed(true);
      }}
      stale={{ id: 'u1', title: '整理照片', times: 4 }}
      onKeep={answer('keep')}
      onDrop={answer('drop')}
      onReschedule={answer('reschedule')}
    />
  );
}

const host = document.createElement('div');
host.id = 'brief-cards-probe';
host.style.cssText = 'position:fixed;inset:0;z-index:90;overflow:auto;background:var(--color-canvas);padding:24px;display:flex;gap:24px;align-items:flex-start';
document.body.appendChild(host);
createRoot(host).render(
  <>
    <MorningBriefCard onOpenSchedule={() => window.__briefCards.opened++} />
    <Review />
    <OfflineEntryForm
      initial={{ title: '开会', startAt: at('15:00', '2026-12-18') }}
      onDone={(id) => window.__briefCards.saved.push(id)}
    />
    <Toaster />
  </>,
);
