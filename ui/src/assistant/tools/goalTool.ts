// The goal tool: lists, creates and changes goals, creates habits, checks habits in and takes
// check-ins back, moves goals and habits to the trash and takes them back. Writes at once.
import {
  isWriteFailed,
  toolError,
  toolFailureCard,
  toolOk,
  toolProtocolError,
  type AgentTool,
  type CardAction,
  type ToolResult,
} from '../contract/contract';
import { zoneDayKey, oneLine } from '../contract/phrasing';
import type { ToolPorts } from '../ports/ports';
import { addDaysToKey } from '../contract/zones';
import { CHECKIN_BACKFILL_DAYS, GOAL_SCHEMA } from '../contract/schemas';
import type { GoalView, HabitView } from '../ports/storeRepo';
import { textArg, withinGuard } from './guard';

export interface GoalArgs {
  action: 'query' | 'create' | 'update' | 'checkIn' | 'undoCheckIn' | 'remove' | 'restore';
  kind: 'goal' | 'habit';
  id?: string;
  title?: string;
  note?: string;
  targetAt?: string;
  targetNote?: string;
  done?: boolean;
  cadencePer?: 'day' | 'week';
  cadenceTimes?: number;
  day?: string;
}

const DESCRIPTION = [
  '目标与习惯。**先 query 看现在有哪些**,再按查到的 id 改 —— id 别自己编。',
  '目标得有终点:targetAt(期限)或 targetNote(怎样算做到),至少一个;都没有就建不成,先接着问他。',
  '习惯用 checkIn 打卡(未来的日子打不了)。',
  'remove 是软删:进垃圾箱,回执卡上能撤销,restore 能捡回来 —— 别跟他说删得找不回来了。',
  '改习惯、归档这里都做不了(他在「习惯」「目标」页上自己改);清空垃圾箱这里永远不会有。',
].join('\n');

export function goalTool(ports: ToolPorts): AgentTool<GoalArgs> {
  const repo = ports.repo;
  const zone = () => ports.clock.timeZone();

  async function query(args: GoalArgs): Promise<ToolResult> {
    const rows: (GoalView | HabitView)[] = args.kind === 'goal' ? await repo.listGoals() : await repo.listHabits();
    const text = rows.length
      ? rows.map((r) => `[id=${r.id}] ${oneLine(r.title)}`).join('\n')
      : args.kind === 'goal'
        ? '一个目标都还没有'
        : '一个习惯都还没有';
    return toolOk(text, { display: { kind: args.kind, action: 'query', title: args.kind === 'goal' ? '目标' : '习惯' } });
  }

  async function create(args: GoalArgs): Promise<ToolResult> {
    const title = textArg(args.title);
    if (!title) return toolProtocolError('缺少 title,建不了');
    if (args.kind === 'goal') {
      const result = await repo.createGoal({ title, note: args.note, targetAt: args.targetAt, targetNote: args.targetNote });
      if (isWriteFailed(ports, 'goal', 'createGoal', result)) {
        return toolError(
          '这个目标还没有终点,建不成。先问他:什么时候之前要做到(targetAt),或者什么算做到了(targetNote)—— 有一个就行,然后再调一次',
          '还差一样:这个目标到什么时候、或者怎样算做到了?',
        );
      }
      return toolOk(`记下了目标「${title}」`, { display: { kind: 'goal', action: 'create', title, undoable: false } });
    }
    const cadence = { per: args.cadencePer ?? 'day', times: args.cadenceTimes ?? 1 };
    const result = await repo.createHabit({ title, note: args.note, cadence });
    if (isWriteFailed(ports, 'goal', 'createHabit', result)) return toolError('这个习惯没建成,什么都没动', '没能建起来 —— 什么都没动');
    return toolOk(`记下了习惯「${title}」`, { display: { kind: 'habit', action: 'create', title, undoable: false } });
  }

  async function update(args: GoalArgs): Promise<ToolResult> {
    if (args.kind === 'habit') return toolProtocolError('改习惯这儿做不了 —— 让他去「习惯」那一页改');
    const id = textArg(args.id);
    if (!id) return toolProtocolError('缺少 id,无法定位要改的目标;先用 action=query 查');
    const patch: Record<string, unknown> = {};
    for (const field of ['title', 'note', 'targetAt', 'targetNote'] as const) {
      if (args[field] !== undefined) patch[field] = args[field];
    }
    if (args.done !== undefined) patch.doneAt = args.done ? new Date(ports.clock.now()).toISOString() : undefined;
    const result = await repo.updateGoal(id, patch);
    if (isWriteFailed(ports, 'goal', 'updateGoal', result) || !result.ok) {
      return toolError('找不到那个目标,什么都没改', '没找到那个目标 —— 什么都没动');
    }
    const title = result.row.title;
    return toolOk(`改好了「${title}」`, { display: { kind: 'goal', action: 'update', title, undoable: false } });
  }

  async function trash(args: GoalArgs, noun: string): Promise<ToolResult> {
    const removing = args.action === 'remove';
    const id = textArg(args.id);
    if (!id) return toolProtocolError(`缺少 id,无法定位要${removing ? '删掉' : '捡回来'}的那一条;先用 action=query 查`);
    if (removing) {
      const result = await repo.removeGoalOrHabit(args.kind, id);
      if (!result.ok) return toolError(`找不到那个${noun},什么都没动`, `没找到那个${noun} —— 什么都没动`);
      const title = result.row.title;
      return toolOk(`删掉了${noun}「${title}」,在垃圾箱里`, {
        id,
        display: { kind: args.kind, action: 'update', title, undo: { kind: args.kind, id, op: 'restore' } },
      });
    }
    const result = await repo.restoreGoalOrHabit(args.kind, id);
    if (!result.ok) return toolError(`垃圾箱里没有这条${noun},什么都没动`, '垃圾箱里没有它 —— 可能已经捡回来了,或者从没删过');
    const title = result.row.title;
    return toolOk(`把${noun}「${title}」捡回来了`, { id, display: { kind: args.kind, action: 'update', title, undoable: false } });
  }

  async function checkIn(args: GoalArgs): Promise<ToolResult> {
    if (args.kind === 'goal') return toolProtocolError('打卡只对习惯,目标没有打卡这件事');
    const id = textArg(args.id);
    if (!id) return toolProtocolError('缺少 id,无法定位要打卡的习惯;先用 action=query 查');
    const day = textArg(args.day) || undefined;
    const now = ports.clock.now();
    const today = zoneDayKey(now, zone()) ?? '';
    const undoing = args.action === 'undoCheckIn';
    if (!undoing) {
      const earliest = addDaysToKey(today, -CHECKIN_BACKFILL_DAYS);
      if (day && day < earliest) {
        return toolError(
          `${day} 超出了可补的范围(最早 ${earliest}),这一次没有记`,
          `太久以前的补不了(最早 ${earliest})——「${day}」这一次没记上。要记的话,得在习惯页上手动改那一天。`,
        );
      }
    }
    // No day means today in the user's zone; the store would otherwise read the device's day.
    const result = undoing ? await repo.undoCheckInHabit(id, day ?? today) : await repo.checkInHabit(id, day ?? today);
    if (!result.ok) return toolError('找不到那个习惯,什么都没动', '没找到那个习惯 —— 什么都没动');
    const title = result.row.title;
    const total = result.row.checkIns.length;
    const answer = undoing ? result.undone : result.wrote;
    if (answer === 'not-found') {
      const step = undoing ? 'undoCheckIn' : 'checkIn';
      return toolFailureCard(
        ports,
        'goal',
        '习惯',
        new Error(`[goal] ${step}:宿主给了 ok:true 却又说 not-found —— 这一支本该在 !r.ok 那儿早退`),
        { kind: 'habit', action: 'update', title },
      );
    }
    let text: string;
    if (answer === 'wrote') text = `打上卡了,「${title}」一共打过 ${total} 次`;
    else if (answer === 'future') text = `${day ?? '那天'}还没到,记不了(最晚只能补到今天 ${today})——「${title}」这次没记上`;
    else if (answer === 'satisfied') text = `「${title}」这一期已经打满了,这次没有再加(一共 ${total} 次)`;
    else if (answer === 'undone') text = `撤掉了一次打卡,「${title}」还剩 ${total} 次`;
    else text = `${day ?? '今天'}「${title}」本来就没有打卡,没有可撤的(一共还是 ${total} 次)`;
    return toolOk(text, { id, display: { kind: 'habit', action: 'update', title, undoable: false } });
  }

  return {
    name: 'goal',
    label: '目标与习惯',
    description: DESCRIPTION,
    parameters: GOAL_SCHEMA,
    execute(_callId, args) {
      const noun = args.kind === 'habit' ? '习惯' : '目标';
      const action: CardAction = args.action === 'query' ? 'query' : args.action === 'create' ? 'create' : 'update';
      return withinGuard(ports, 'goal', noun, { kind: args.kind === 'habit' ? 'habit' : 'goal', action, title: textArg(args.title) }, () => {
        switch (args.action) {
          case 'query':
            return query(args);
          case 'create':
            return create(args);
          case 'update':
            return update(args);
          case 'remove':
          case 'restore':
            return trash(args, noun);
          default:
            return checkIn(args);
        }
      });
    },
  };
}
