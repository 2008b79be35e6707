// The reminder tool: a standalone reminder set after the user confirms it in a card, and today's
// reminders snoozed or cancelled with an undo toast.
import {
  checkToolTimes,
  guarded,
  toolDeclined,
  toolError,
  toolOk,
  toolProtocolError,
  type AgentTool,
  type DisplayCard,
} from '../contract/contract';
import { shortStamp } from '../contract/phrasing';
import type { ToolPorts } from '../ports/ports';
import { REMINDER_SCHEMA } from '../contract/schemas';
import { REMINDER_GONE_TEXT } from '../ports/storeRepo';
import { textArg, withinGuard } from './guard';

export interface ReminderArgs {
  action: 'set' | 'snooze' | 'cancel';
  id?: string;
  title?: string;
  time?: string;
  untilMin?: number;
}

const DESCRIPTION =
  '设置一个独立提醒(不挂在日程上的,如「20 分钟后提醒我看火」),或延后/取消已有提醒。注意:日程的提前提醒请用 item 的 remindBeforeMin,不要用这个。set 会先给用户确认卡片。';

const NOT_PLANNED_TEXT = '这条提醒还没排上 —— 提醒只对今天排,明天以后的到那天才会有';

export function reminderTool(ports: ToolPorts): AgentTool<ReminderArgs> {
  const repo = ports.repo;

  /** Shows the toast with its undo; false when it could not be shown. */
  function toastWithUndo(text: string, id: string): boolean {
    return guarded(
      ports,
      'reminder:toast',
      () => {
        ports.confirm.notifyUndoable(text, () => void repo.restoreReminder(id));
        return true;
      },
      false,
    );
  }

  async function set(args: ReminderArgs) {
    const problem = checkToolTimes([['time', args.time]], [], ports.clock.timeZone());
    if (problem) return toolError(problem, '时间没写清楚,这条提醒没记上');
    const title = textArg(args.title);
    if (!title) return toolProtocolError('缺少提醒内容');
    if (!args.time) return toolProtocolError('缺少提醒时间');
    const decision = await ports.confirm.request({ kind: 'reminder', title, startAt: args.time });
    if (!decision.accepted) {
      return toolDeclined('用户没有采纳这条提醒', { kind: 'reminder', action: 'create', title, time: shortStamp(args.time) });
    }
    const final = decision.final;
    const id = await repo.setReminder(final);
    return toolOk(`已设置提醒「${final.title}」`, {
      id,
      display: { kind: 'reminder', action: 'create', title: final.title, time: shortStamp(final.startAt) },
    });
  }

  async function snooze(args: ReminderArgs) {
    const id = textArg(args.id);
    if (!id) return toolProtocolError('缺少 id,无法定位要延后的提醒');
    const asked = typeof args.untilMin === 'number' && Number.isFinite(args.untilMin) ? args.untilMin : 10;
    const minutes = Math.min(1440, Math.max(1, Math.round(asked)));
    const result = await repo.snoozeReminder(id, minutes);
    if (!result.ok) return toolError(NOT_PLANNED_TEXT, '没找到这条提醒,没有延后');
    const text = 'collected' in result && result.collected ? result.note || REMINDER_GONE_TEXT : `已延后 ${minutes} 分钟`;
    const display: DisplayCard = { kind: 'reminder', action: 'update', title: textArg(args.title) || '提醒', note: text };
    if (!toastWithUndo(text, id)) display.undoable = false;
    return toolOk(text, { id, display });
  }

  async function cancel(args: ReminderArgs) {
    const id = textArg(args.id);
    if (!id) return toolProtocolError('缺少 id,无法定位要取消的提醒');
    if (!(await repo.cancelReminder(id))) return toolError(NOT_PLANNED_TEXT, '没找到这条提醒,没有取消');
    const display: DisplayCard = { kind: 'reminder', action: 'delete', title: textArg(args.title) || '提醒已取消' };
    if (!toastWithUndo('已取消提醒', id)) display.undoable = false;
    return toolOk('已取消', { id, display });
  }

  return {
    name: 'reminder',
    label: '提醒',
    description: DESCRIPTION,
    parameters: REMINDER_SCHEMA,
    executionMode: 'sequential',
    execute(_callId, args) {
      const action = args.action === 'set' ? 'create' : args.action === 'cancel' ? 'delete' : 'update';
      return withinGuard(ports, 'reminder', '提醒', { kind: 'reminder', action, title: textArg(args.title) }, () => {
        if (args.action === 'set') return set(args);
        if (args.action === 'snooze') return snooze(args);
        return cancel(args);
      });
    },
  };
}
