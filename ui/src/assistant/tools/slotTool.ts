// The slot tool: plans working time for to-dos. It reads, creates, moves, deletes and clears the
// agent's slots of a day, with an undo on every change; the slots the user dragged out are never
// cleared. Days are the user's days, in the clock's zone.
import {
  END_BEFORE_START_USER_TEXT,
  checkToolTimes,
  endAfterStartError,
  guarded,
  instantMs,
  isWriteFailed,
  reportToolFailure,
  toolError,
  toolOk,
  toolProtocolError,
  type AgentTool,
  type CardAction,
  type CardNote,
  type DisplayCard,
  type ToolResult,
} from '../contract/contract';
import { oneLine, shortStamp, zoneDayKey } from '../contract/phrasing';
import type { ToolPorts } from '../ports/ports';
import { ASKED_REQUIRED_TEXT, SLOT_SCHEMA } from '../contract/schemas';
import type { SlotRow } from '../ports/storeRepo';
import type { TimeSlot } from '../../schedule/records';
import { addDaysToKey } from '../contract/zones';
import { textArg, withinGuard } from './guard';

export interface SlotArgs {
  action: 'query' | 'create' | 'update' | 'delete' | 'clearDay';
  todoId?: string;
  id?: string;
  startAt?: string;
  endAt?: string;
  day?: string;
  days?: number;
  asked?: boolean;
  done?: boolean;
}

const DESCRIPTION =
  '给待办排「几点到几点做它」:「帮我安排一下今天」「什么时候做这些」都用它。时间槽是给自己留的工作时间,不是约会(约会用 item 的 kind=event)。' +
  '第一次排:先 query 当天的槽(再用 item 查当天的日程),然后每条待办 create 一个槽。' +
  '重排必须先 clearDay:听到「重新安排」「重排」「换个时间」「不对,再排一次」,第一个调用就是 action=clearDay,然后才是逐个 create —— 不清掉的话同一天会叠两套计划。' +
  '避开已有日程的时间,槽和槽之间也别重叠。';

/** How far around today a slot is looked for by its id. */
export const SLOT_SEARCH_DAYS = 60;

const UNREAD_SLOT_TEXT = '这会儿读不到这段安排,没有动它 —— 稍后再试';
const UNREAD_DAY_TEXT = '这会儿读不到那天的安排,没有动它 —— 稍后再试';

/** "MM-DD HH:mm – HH:mm", or the start alone without an end. */
export function slotRangeText(slot: { startAt?: string; endAt?: string }): string {
  const start = shortStamp(slot.startAt);
  const end = shortStamp(slot.endAt);
  return end ? `${start} – ${end.slice(-5)}` : start;
}

export function slotLengthText(startAt: unknown, endAt: unknown): string {
  const minutes = Math.round((instantMs(endAt) - instantMs(startAt)) / 60_000);
  if (!(minutes > 0)) return '';
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  if (h === 0) return `${m} 分钟`;
  return m ? `${h} 小时 ${m} 分` : `${h} 小时`;
}

const asSlot = ({ id, todoId, startAt, endAt, by, done }: SlotRow): TimeSlot => ({
  id,
  todoId,
  startAt,
  endAt,
  by,
  ...(done !== undefined ? { done } : {}),
});

const overlaps = (a: { startAt: string; endAt: string }, start: number, end: number) =>
  instantMs(a.startAt) < end && instantMs(a.endAt) > start;

export function slotTool(ports: ToolPorts): AgentTool<SlotArgs> {
  const repo = ports.repo;
  const zone = () => ports.clock.timeZone();
  const today = () => zoneDayKey(ports.clock.now(), zone()) ?? '';
  const canRestore = () => typeof repo.restoreSlots === 'function';

  async function query(args: SlotArgs): Promise<ToolResult> {
    if (typeof args.asked !== 'boolean') return toolProtocolError(ASKED_REQUIRED_TEXT);
    const start = args.day || today();
    const span = typeof args.days === 'number' && args.days > 1 ? Math.floor(args.days) : 1;
    const ranged = span > 1 && typeof repo.listSlotsRange === 'function';
    const unread = span > 1 && !ranged;
    const end = ranged ? addDaysToKey(start, span - 1) : start;
    const all = ranged ? await repo.listSlotsRange(start, end) : await repo.listSlots(start);
    const todoId = textArg(args.todoId);
    const slots = todoId ? all.filter((s) => s.todoId === todoId) : all;
    const label = end === start ? start : `${start} 起到 ${end}`;
    const endNote = `(这份只到 ${end} 为止,再往后我这儿没有` + (unread ? ';这台机器读不了跨天,只查了这一天' : '') + ')';
    if (slots.length) {
      const lines = slots.map(
        (s) => `[id=${s.id}] ${slotRangeText(s)} ${oneLine(s.todoTitle ?? s.todoId)}` + (s.done ? '(已做完)' : ''),
      );
      return toolOk([...lines, endNote].join('\n'), {
        display: {
          kind: 'slot',
          action: 'query',
          asked: args.asked,
          title: `${label} 的时间安排`,
          note: `共 ${slots.length} 段`,
          items: slots.map((s) => ({
            id: s.id,
            title: s.todoTitle ?? '(待办已不在)',
            time: slotRangeText(s),
            kind: 'todo',
            done: !!s.done,
          })),
        },
      });
    }
    const others = todoId ? all.length : 0;
    const head = others
      ? `${label} 一共有 ${others} 段安排,但**没有一段**是给 [id=${oneLine(todoId)}] 留的。`
      : `${label} 还没排任何时间槽。`;
    const tail = unread
      ? `(⚠ 这不是「没有」,是「**我没查完**」:你要的是 ${span} 天,而这台机器读不了跨天,我只查了 ${start} 这一天,剩下 ${span - 1} 天一天都没查。别把这次当成结论)`
      : `(${label} 这个范围我查完了:同样的范围再问一次,答案还是这个。**别换个 id 再试** —— 要找就换 day / days 换个范围,范围不变就是真的没排过)`;
    return toolOk([head, endNote, tail].join('\n'), {
      display: {
        kind: 'slot',
        action: 'query',
        asked: args.asked,
        title: todoId ? `${label} 里给这件事留的时间` : `${label} 的时间安排`,
        note: others ? `没有;那段时间另有 ${others} 段别的事` : '暂无',
        items: [],
      },
    });
  }

  async function clearDay(args: SlotArgs): Promise<ToolResult> {
    const day = args.day || today();
    let before: SlotRow[];
    try {
      before = await repo.listSlots(day);
    } catch (error) {
      // Without the first read the undo would have nothing to put back: clear nothing.
      reportToolFailure(ports, 'slot:snapshot', error);
      return toolError(UNREAD_DAY_TEXT, UNREAD_DAY_TEXT);
    }
    const count = await repo.clearSlots(day);
    let after: SlotRow[];
    try {
      after = await repo.listSlots(day);
    } catch (error) {
      reportToolFailure(ports, 'slot:snapshot', error);
      after = before.filter((s) => s.by !== 'agent');
    }
    const left = new Set(after.map((s) => s.id));
    const removed = before.filter((s) => !left.has(s.id)).map(asSlot);
    const text = count > 0 ? `清掉了 ${day} 的 ${count} 段安排(你自己拖出来的那些留着)。` : `${day} 本来就没有我排的安排。`;
    const display: DisplayCard = { kind: 'slot', action: 'delete', title: `${day} 的时间安排`, note: `清掉 ${count} 段` };
    if (removed.length && canRestore()) display.undo = { kind: 'slot', id: day, op: 'restore', patch: { slots: removed } };
    else display.undoable = false;
    return toolOk(text, { display });
  }

  async function create(args: SlotArgs): Promise<ToolResult> {
    const todoId = textArg(args.todoId);
    if (!todoId) return toolProtocolError('缺少 todoId:要先知道这段时间是用来做哪条待办的');
    if (!args.startAt || !args.endAt) return toolProtocolError('缺少 startAt/endAt:时间槽得有起止');
    const start = instantMs(args.startAt);
    const end = instantMs(args.endAt);
    if (!(Math.round((end - start) / 60_000) > 0)) return toolProtocolError('结束时刻必须晚于开始时刻');
    // The slot's day is its start's day where the user lives, not the date the text was written with.
    const day = zoneDayKey(start, zone()) ?? args.startAt.slice(0, 10);
    let sameDay: SlotRow[] | null = null;
    try {
      sameDay = await repo.listSlots(day);
    } catch (error) {
      reportToolFailure(ports, 'slot:snapshot', error);
    }
    const clash = sameDay?.find((s) => overlaps(s, start, end));
    const sibling = sameDay?.find((s) => s.todoId === todoId);
    const id = await repo.createSlot(todoId, args.startAt, args.endAt);
    let title: string | undefined;
    try {
      const open = (await repo.listUpcoming(1)).todos;
      title = open.find((t) => t.id === todoId)?.title;
      if (title === undefined) console.warn('[slot] 找不到待办', todoId, open.map((t) => t.id));
    } catch (error) {
      console.warn('[slot] 查待办标题失败', error);
    }
    const range = slotRangeText(args);
    let text = `已排:${range}`;
    const notes: CardNote[] = [];
    if (clash) {
      const other = clash.todoTitle ?? '另一段';
      text += `(和「${oneLine(other)}」撞了)`;
      notes.push({ tone: 'info', text: `和「${other}」的时间重叠了` });
    }
    if (sibling) {
      text += `。注意:这条待办今天已经有一段 ${slotRangeText(sibling)} 了——如果你是在重排,应该先 clearDay 再排`;
      notes.push({ tone: 'info', text: `这条今天还有一段 ${slotRangeText(sibling)}` });
    }
    const display: DisplayCard = {
      kind: 'slot',
      action: 'create',
      title: title ?? '这段时间',
      time: range,
      sub: slotLengthText(args.startAt, args.endAt),
      undo: { kind: 'slot', id, op: 'remove' },
    };
    if (notes.length) display.notes = notes;
    return toolOk(text, { id, display });
  }

  /** The slot with this id within the days around today; null when there is none. */
  async function findSlot(id: string): Promise<SlotRow | null> {
    const from = addDaysToKey(today(), -SLOT_SEARCH_DAYS);
    if (typeof repo.listSlotsRange === 'function') {
      const to = addDaysToKey(today(), SLOT_SEARCH_DAYS);
      return (await repo.listSlotsRange(from, to)).find((s) => s.id === id) ?? null;
    }
    for (let i = 0; i <= 2 * SLOT_SEARCH_DAYS; i += 1) {
      const hit = (await repo.listSlots(addDaysToKey(from, i))).find((s) => s.id === id);
      if (hit) return hit;
    }
    return null;
  }

  /** The slot, or the answer that says why it cannot be acted on. */
  async function located(id: string): Promise<SlotRow | ToolResult> {
    let slot: SlotRow | null;
    try {
      slot = await findSlot(id);
    } catch (error) {
      reportToolFailure(ports, 'slot:snapshot', error);
      return toolError(UNREAD_SLOT_TEXT, UNREAD_SLOT_TEXT);
    }
    if (slot) return slot;
    const missing = `没找到 id 是「${oneLine(id)}」的那段安排,什么都没有动。先用 slot(action=query) 查一下那天有哪几段、id 各是什么,再按查到的 id 改`;
    return toolError(missing, missing);
  }

  async function remove(args: SlotArgs): Promise<ToolResult> {
    const id = textArg(args.id);
    if (!id) return toolProtocolError('缺少 id,无法定位要删的时间槽');
    const slot = await located(id);
    if ('content' in slot) return slot;
    const result = await repo.deleteSlot(id);
    if (isWriteFailed(ports, 'slot', 'deleteSlot', result)) return toolError('这段安排没被删掉,什么都没动', '没能去掉那段安排 —— 什么都没动');
    const display: DisplayCard = { kind: 'slot', action: 'delete', title: slot.todoTitle ?? '这段安排', time: slotRangeText(slot) };
    if (canRestore()) display.undo = { kind: 'slot', id, op: 'restore', patch: { slots: [asSlot(slot)] } };
    else display.undoable = false;
    return toolOk('已去掉这段安排', { id, display });
  }

  async function update(args: SlotArgs): Promise<ToolResult> {
    const id = textArg(args.id);
    if (!id) return toolProtocolError('缺少 id,无法定位要改的时间槽');
    const slot = await located(id);
    if ('content' in slot) return slot;
    const startAt = args.startAt || slot.startAt;
    const endAt = args.endAt || slot.endAt;
    // A slot that ends before it starts is no working time at all: refuse it, write nothing.
    const order = endAfterStartError(startAt, endAt);
    if (order) return toolError(order, END_BEFORE_START_USER_TEXT);
    const patch: Partial<Pick<TimeSlot, 'startAt' | 'endAt' | 'done'>> = {};
    const previous: Record<string, unknown> = {};
    if (args.startAt) [patch.startAt, previous.startAt] = [args.startAt, slot.startAt];
    if (args.endAt) [patch.endAt, previous.endAt] = [args.endAt, slot.endAt];
    if (typeof args.done === 'boolean') [patch.done, previous.done] = [args.done, slot.done ?? false];
    const result = await repo.updateSlot(id, patch);
    if (isWriteFailed(ports, 'slot', 'updateSlot', result)) return toolError('这段安排没被改到,什么都没动', '没能改动那段安排 —— 什么都没动');
    const written = guarded(ports, 'slot:written', () => (result.ok ? result.row : { startAt, endAt }), { startAt, endAt });
    return toolOk('已改这段安排', {
      id,
      display: {
        kind: 'slot',
        action: 'update',
        title: slot.todoTitle ?? '这段安排',
        time: slotRangeText(written),
        undo: { kind: 'slot', id, op: 'patch', patch: previous },
      },
    });
  }

  return {
    name: 'slot',
    label: '时间槽',
    description: DESCRIPTION,
    parameters: SLOT_SCHEMA,
    executionMode: 'sequential',
    execute(_callId, args) {
      const action: CardAction = args.action === 'clearDay' ? 'delete' : (args.action as CardAction);
      return withinGuard(ports, 'slot', '时间槽', { kind: 'slot', action }, async () => {
        const timed = args.action === 'create' || args.action === 'update';
        const problem = timed
          ? checkToolTimes([['startAt', args.startAt], ['endAt', args.endAt]], [], zone())
          : args.action === 'query' || args.action === 'clearDay'
            ? checkToolTimes([], [['day', args.day]], zone())
            : null;
        if (problem) return toolError(problem, '时间没写清楚,这段安排没记上');
        switch (args.action) {
          case 'query':
            return query(args);
          case 'clearDay':
            return clearDay(args);
          case 'create':
            return create(args);
          case 'delete':
            return remove(args);
          default:
            return update(args);
        }
      });
    },
  };
}
