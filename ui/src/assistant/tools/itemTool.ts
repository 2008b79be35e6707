// The item tool: lists, creates, changes, completes and deletes the user's events and to-dos.
// Writes happen at once and the receipt card carries the undo. Because a model readily invents
// values, nothing the user did not say this turn is written: a due time, a priority, a field of an
// existing record; an id naming another record than the one talked about is refused; one
// occurrence of a repeating event can be skipped but not changed.
import type { Draft } from '../../schedule/draft';
import { occursOnDay, type ScheduleEvent } from '../../schedule/records';
import {
  END_BEFORE_START_USER_TEXT,
  checkToolTimes,
  createdId,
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
  type CardChip,
  type CardKind,
  type CardNote,
  type DisplayCard,
  type ToolResult,
  type UndoDescriptor,
} from '../contract/contract';
import {
  PRIORITY_LABEL,
  eventCardFields,
  horizonNote,
  oneLine,
  reminderLeadText,
  repeatText,
  shortStamp,
  todoCardFields,
  zoneDayKey,
  type CardFields,
} from '../contract/phrasing';
import type { ToolPorts } from '../ports/ports';
import { ASKED_REQUIRED_TEXT, ITEM_SCHEMA } from '../contract/schemas';
import type { EventForm, TodoForm } from '../ports/storeRepo';
import { daysBetweenKeys } from '../contract/zones';
import { textArg, withinGuard } from './guard';
import { EDIT_CUES, dueVerdict, priorityVerdict, type DueVerdict } from './itemRules';
import { createFailureTexts } from './itemTexts';

export interface ItemArgs {
  action: 'query' | 'create' | 'update' | 'complete' | 'delete';
  kind: 'event' | 'todo' | 'both';
  range?: 'today' | 'week' | 'all' | 'day';
  day?: string;
  calledAs?: 'reminder' | 'event' | 'todo';
  asked?: boolean;
  id?: string;
  title?: string;
  altStartAt?: string;
  ambiguousNote?: string;
  startAt?: string;
  endAt?: string;
  dueAt?: string;
  location?: string;
  url?: string;
  note?: string;
  priority?: 'high' | 'mid' | 'low';
  goalId?: string;
  remindBeforeMin?: number;
  repeat?: ScheduleEvent['repeat'];
  repeatEvery?: number;
  repeatUnit?: 'week' | 'month';
  repeatWeekdays?: number[];
  allDay?: boolean;
  occurrenceDay?: string;
}

const DESCRIPTION =
  '列出、新建、修改、完成、删除日程(event)和待办(todo)。event 是有固定时间要去赴的事,todo 是要去做完的事。' +
  '用户要看清单时(「我今天有什么待办」「这周的安排」)一定调用 action=query —— 界面会把清单渲染成卡片,之后你只用一句话点评,别把条目再念一遍。' +
  'update、complete、delete 要用 query 回执或系统提示条目里的 id。写操作立即生效,回执卡片上给用户一个撤销键。' +
  '**id 是内部标识,只用来定位,不要读给用户** —— 跟用户说哪一条时用标题,不要报 id。';

const SCHEMA_FIELDS = new Set(Object.keys(ITEM_SCHEMA.properties));
const EVENT_FIELDS = ['startAt', 'endAt', 'location', 'url', 'remindBeforeMin', 'repeat', 'repeatEvery', 'repeatUnit', 'repeatWeekdays', 'allDay', 'occurrenceDay'];
// All-day belongs to a to-do too: "that day" is a day, not the midnight the model sent.
const TODO_FIELDS = ['dueAt', 'priority', 'goalId', 'allDay'];
const HORIZON_DAYS = 3650;
const UNKNOWN_LABELS: Record<string, string> = { subtasks: '子任务', tags: '标签', stage: '阶段' };

function keptFields(action: string, kind: string): Set<string> {
  if (action === 'query') return new Set(['action', 'kind', 'range', 'day', 'asked']);
  const base = ['action', 'kind', 'title', 'note', 'calledAs'];
  if (action === 'complete' || action === 'delete') {
    return new Set([...base, 'id', ...(kind === 'event' ? ['occurrenceDay'] : [])]);
  }
  const own = kind === 'event' ? EVENT_FIELDS : kind === 'todo' ? TODO_FIELDS : [...EVENT_FIELDS, ...TODO_FIELDS];
  return new Set([...base, 'altStartAt', 'ambiguousNote', ...own, ...(action === 'update' ? ['id'] : [])]);
}

function nounOf(args: ItemArgs): string {
  if (args.kind === 'event') return args.calledAs === 'reminder' ? '提醒' : '日程';
  return args.kind === 'todo' ? '待办' : '日程与待办';
}

const cardKind = (args: ItemArgs): CardKind =>
  args.kind === 'event' ? (args.calledAs === 'reminder' ? 'reminder' : 'event') : 'todo';

const dayLabel = (day: string) => {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  return m ? `${Number(m[2])}月${Number(m[3])}日` : day;
};

const filled = (v: unknown) => v !== undefined && v !== null && v !== '';
const rangeStamp = (start: unknown, end: unknown) => {
  const s = shortStamp(start);
  const e = shortStamp(end);
  return e ? `${s} – ${e.slice(-5)}` : s;
};

/** The draft the arguments describe; empty values are left out. */
export function draftOf(args: ItemArgs, kind: 'event' | 'todo'): Draft {
  const draft: Record<string, unknown> = { kind, title: args.title ?? '' };
  for (const field of ['startAt', 'endAt', 'dueAt', 'location', 'url', 'note', 'priority', 'goalId'] as const) {
    if (filled(args[field])) draft[field] = args[field];
  }
  if (args.remindBeforeMin !== undefined) draft.remindBeforeMin = args.remindBeforeMin;
  if (args.repeat !== undefined) draft.repeat = args.repeat;
  if (args.repeat === 'custom' && args.repeatEvery !== undefined) {
    const unit = args.repeatUnit ?? 'week';
    draft.repeatCustom = {
      unit,
      every: args.repeatEvery,
      weekdays: unit === 'month' ? [] : (args.repeatWeekdays ?? []),
      until: { kind: 'forever' },
    };
  }
  if (args.allDay === true) draft.allDay = true;
  return draft as unknown as Draft;
}

const DUE_MODEL_NOTE: Record<Exclude<DueVerdict['verdict'], 'kept'>, string> = {
  unsaid: '(用户这一轮没有说时间,你给的 dueAt 没有采用;回话里不要提截止日期,也不要替他补一个)',
  ambiguous: '(用户这一轮说了时间,但我判不出是不是给这一条的,dueAt 没有采用;回话里说清这条没定截止,请他指一下是给哪条的)',
  partial: '(用户这一轮说了时间,但那句话对不上这一条,dueAt 没有采用;回话里说清这条没定截止,请他确认那个时间是不是也给它)',
};

interface DueOutcome {
  verdict: DueVerdict;
  model: string;
  card?: CardNote;
}

export function itemTool(ports: ToolPorts): AgentTool<ItemArgs> {
  const repo = ports.repo;
  const zone = () => ports.clock.timeZone();
  const now = () => ports.clock.now();
  const turnText = () => guarded(ports, 'item:turn', () => ports.turn.text() ?? '', '');

  const writeFailure = (noun: string, verb: string) =>
    toolError(
      `(做不到:这条${noun}没被${verb}到 —— 库里没有这个 id,**一个字都没有动**。别再按记忆里的 id 写:先 item(action=query, asked=false) 查一次,用回执里那个 id 再来)`,
      `没能${verb}那条${noun} —— 什么都没动`,
    );

  async function allTitles(): Promise<{ events: EventForm[]; todos: TodoForm[] }> {
    const all = await repo.listUpcoming(HORIZON_DAYS);
    return { events: all.events, todos: all.todos };
  }

  /** The due verdict of a to-do's draft, with its notes; a partial one names where the time went. */
  async function judgeDue(title: string): Promise<DueOutcome> {
    const text = turnText();
    const verdict = dueVerdict(text, title);
    if (verdict.verdict === 'kept') return { verdict, model: '' };
    const model = DUE_MODEL_NOTE[verdict.verdict];
    const quoted = (s: string) => (s.trim() ? s.trim() : '那个时间');
    if (verdict.verdict === 'unsaid') return { verdict, model, card: { tone: 'info', text: '没说截止时间 —— 先不定,要定的话说一句' } };
    if (verdict.verdict === 'ambiguous') {
      reportToolFailure(ports, 'item:dueAmbiguous', { name: 'DUE_AMBIGUOUS', message: `title=${title} saidLen=${text.length}` });
      return { verdict, model, card: { tone: 'info', text: `你说了「${quoted(verdict.fragment)}」,但我没认出它是给哪几条 —— 先都没定` } };
    }
    reportToolFailure(ports, 'item:duePartial', { name: 'DUE_PARTIAL', message: `title=${title} saidLen=${text.length}` });
    const word = quoted(verdict.cueWord || verdict.fragment);
    let other: string | undefined;
    if (verdict.fragment) {
      try {
        other = (await allTitles()).todos.find((t) => t.title && t.title !== title && verdict.fragment.includes(t.title))?.title;
      } catch (error) {
        reportToolFailure(ports, 'item:attachedTitle', error);
      }
    }
    const text2 = other
      ? `「${word}」我按到了「${other}」上;这一条没跟着定 —— 要一样的话说一声。`
      : `这句里的「${word}」我按给了另一条;这一条没跟着定 —— 要一样的话说一声。`;
    return { verdict, model, card: { tone: 'info', text: text2 } };
  }

  /** Refusal when the id names another record than the one the user's words name; null to go on. */
  async function provenance(recordTitle: string | undefined, refusal: string): Promise<ToolResult | null> {
    const text = turnText();
    if (!text || !recordTitle || text.includes(recordTitle)) return null;
    let named: string | undefined;
    try {
      const all = await allTitles();
      named = [...all.events, ...all.todos]
        .map((r) => r.title)
        .find((t) => t && t !== recordTitle && text.includes(t));
    } catch (error) {
      reportToolFailure(ports, 'item:idProvenance', error);
      return null;
    }
    if (!named) return null;
    return toolError(
      `(做不到:这个 id 指向的是「${recordTitle}」,而你这一轮要办的看起来是「${named}」—— **一个字都没有动**。别按记忆里的 id 写:先 item(action=query, asked=false) 查一次,从回执里找到「${named}」那条的 id 再改。🔴 尤其别把「${recordTitle}」的标题改成「${named}」来凑 —— 那会把他另一条记录顶掉,而且改完两条同名)`,
      `${refusal} —— 这个 id 指的是「${recordTitle}」,不是「${named}」`,
    );
  }

  type Snapshot = { status: 'found'; item: EventForm | TodoForm } | { status: 'not-found' } | { status: 'error' };

  async function snapshot(kind: 'event' | 'todo', id: string): Promise<Snapshot> {
    try {
      return (await repo.getById(kind, id)) as Snapshot;
    } catch (error) {
      reportToolFailure(ports, 'item:snapshot', error);
      return { status: 'error' };
    }
  }

  async function goalCheck(goalId: string | undefined): Promise<ToolResult | null> {
    if (!goalId) return null;
    let goals: { id: string }[];
    try {
      goals = await repo.listGoals();
    } catch {
      return null;
    }
    if (goals.some((g) => g.id === goalId)) return null;
    return toolProtocolError(
      '(goalId 指向的目标不存在,什么都没有动 —— 先用 goal 工具查到那个目标的真 id 再挂;用户说的是目标的名字,id 得从 goal 工具的建/查回执或目标页卡上拿,别猜)',
      '要挂的那个目标不存在,挂不上了。可以先建一个目标,或告诉我目标的名字,我再挂。',
    );
  }

  const urlCheck = (url: string | undefined) =>
    url !== undefined && url !== '' && !/^https?:\/\//i.test(url)
      ? toolProtocolError('(url 只收 http/https,别的协议(含 javascript:)一律不收 —— 这条没记进去)')
      : null;

  // ------------------------------------------------------------------------------------------
  // Query

  async function query(args: ItemArgs, noun: string): Promise<ToolResult> {
    if (typeof args.asked !== 'boolean') return toolProtocolError(ASKED_REQUIRED_TEXT);
    const range = args.range ?? 'today';
    const today = zoneDayKey(now(), zone()) ?? '';
    const card = (title: string, note: string, items: DisplayCard['items']): DisplayCard => ({
      kind: args.kind === 'event' ? 'event' : 'todo',
      action: 'query',
      asked: args.asked,
      title,
      note,
      items,
    });
    let horizon = 1;
    if (range === 'day') {
      const problem = checkToolTimes([], [['day', args.day]], zone());
      if (problem) return toolError(problem, '日期没写清楚,没查成');
      if (!args.day) return toolProtocolError('range=day 必须带 day(YYYY-MM-DD,如 2026-09-15)');
      const ahead = daysBetweenKeys(today, args.day);
      if (ahead < 0) {
        return toolOk(`${args.day} 已经过去了,我这儿只能查从今天起的安排。`, {
          display: card(`${dayLabel(args.day)}的${noun}`, '只能查今天起的日子', []),
        });
      }
      horizon = ahead + 1;
    } else if (range === 'all') horizon = HORIZON_DAYS;
    else if (range === 'week') horizon = 7;
    const upcoming = await repo.listUpcoming(horizon);
    const onDay = (instant: unknown) => range !== 'day' || zoneDayKey(instant, zone()) === args.day;
    // An evening that began before the first asked day and runs on into it takes part of that day:
    // it is listed, with its end, so that a plan for the day leaves that time free.
    const firstDay = range === 'day' ? (args.day ?? '') : today;
    const runsInto = (e: EventForm) =>
      !e.allDay &&
      !!e.endAt &&
      (zoneDayKey(e.startAt, zone()) ?? '') < firstDay &&
      (zoneDayKey(instantMs(e.endAt) - 1, zone()) ?? '') >= firstDay;
    const events = args.kind === 'todo' ? [] : upcoming.events.filter((e) => onDay(e.startAt) || runsInto(e));
    const todos = args.kind === 'event' ? [] : upcoming.todos.filter((t) => (range === 'day' ? !!t.dueAt && onDay(t.dueAt) : true));
    const eventTime = (e: EventForm) => (runsInto(e) ? `${shortStamp(e.startAt)} – ${shortStamp(e.endAt)}` : shortStamp(e.startAt, !!e.allDay));
    const rows = [
      ...events.map((e) => ({ id: e.id, title: e.title, time: eventTime(e), kind: 'event' })),
      ...todos.map((t) => ({ id: t.id, title: t.title, time: shortStamp(t.dueAt, !!t.allDay), kind: 'todo' })),
    ];
    const label = range === 'all' ? '全部' : range === 'week' ? '近 7 天' : range === 'day' ? dayLabel(args.day ?? '') : '今天';
    const note = guarded(ports, 'item:horizon', () => horizonNote(upcoming.truncated, upcoming.horizonDays, now(), zone()), '');
    if (rows.length) {
      const lines = rows.map((r) => `[id=${r.id}] ${r.time ? `${r.time} ` : ''}${oneLine(r.title)}`);
      return toolOk([...lines, ...(note ? [note] : [])].join('\n'), {
        display: card(`${label}的${noun}`, `共 ${rows.length} 条`, rows),
      });
    }
    return toolOk(`${label}没有${noun}。${note}`, { display: card(`${label}的${noun}`, '暂无', []) });
  }

  // ------------------------------------------------------------------------------------------
  // Create

  async function create(args: ItemArgs, noun: string): Promise<ToolResult> {
    const kind = args.kind as 'event' | 'todo';
    const title = textArg(args.title);
    if (!title) return toolProtocolError('缺少标题,无法创建');
    if (kind === 'event' && args.repeat === 'custom' && !(Number.isInteger(args.repeatEvery) && args.repeatEvery! >= 1)) {
      return toolProtocolError('repeat=custom 必须配 repeatEvery(每几周 / 每几个月一次,「每两周」→ 2);按周可再给 repeatWeekdays');
    }
    if (kind === 'todo') {
      const refused = await goalCheck(args.goalId);
      if (refused) return refused;
    }
    const badUrl = urlCheck(args.url);
    if (badUrl) return badUrl;
    const draft = draftOf({ ...args, title }, kind) as Draft & Record<string, unknown>;
    let due: DueOutcome | null = null;
    if (kind === 'todo' && draft.dueAt) {
      due = await judgeDue(title);
      if (due.verdict.verdict !== 'kept') delete draft.dueAt;
    }
    const priorityFrom = draft.priority ? priorityVerdict(turnText(), title) : undefined;
    if (draft.priority && priorityFrom !== 'said') delete draft.priority;
    if (kind === 'event') {
      const order = endAfterStartError(draft.startAt, draft.endAt);
      if (order) return toolError(order, END_BEFORE_START_USER_TEXT);
    }
    let others: EventForm[] | null = null;
    try {
      others = (await repo.listUpcoming(60)).events;
    } catch (error) {
      reportToolFailure(ports, 'item:existingEvents', error);
    }
    const written = kind === 'event' ? await repo.createEvent(draft) : await repo.createTodo(draft);
    const id = isWriteFailed(ports, 'item', kind === 'event' ? 'createEvent' : 'createTodo', written) ? undefined : createdId(written);
    if (!id) {
      const texts = createFailureTexts(noun);
      return toolError(texts.model, texts.user);
    }
    const phrasing = { zone: zone(), now: now(), others: others ?? undefined };
    const fields = guarded<CardFields | null>(
      ports,
      'item:describe',
      () => (kind === 'event' ? eventCardFields(draft, phrasing) : todoCardFields(draft, phrasing)),
      null,
    );
    const notes: CardNote[] = [...(fields?.notes ?? [])];
    if (!fields || others === null) notes.push({ tone: 'info', text: '没能核对那段时间有没有别的安排' });
    if (due?.card) notes.push(due.card);
    // Undefined when building them threw; null when there rightly is no second time.
    const alternatives = guarded<DisplayCard['alternatives'] | null | undefined>(ports, 'item:alternatives', () => alternativesOf(args, draft), undefined);
    if (alternatives === undefined && args.altStartAt) {
      const why = guarded(ports, 'item:alternatives-note', () => textArg(args.ambiguousNote), '');
      notes.push({ tone: 'info', text: why || '这个说法我拿不准,下面两个时刻都说得通 —— 现在用的是第一个' });
    }
    const when = kind === 'event' ? draft.startAt : draft.dueAt;
    const display: DisplayCard = {
      kind: cardKind(args),
      action: 'create',
      title,
      time: fields?.time || shortStamp(when) || undefined,
      undo: { kind, id, op: 'remove' },
    };
    if (due?.verdict.verdict === 'kept') display.dueFrom = due.verdict.from;
    if (priorityFrom === 'said') display.priorityFrom = 'said';
    if (fields?.sub) display.sub = fields.sub;
    if (fields?.chips?.length) display.chips = fields.chips;
    if (fields?.place) display.place = fields.place;
    if (notes.length) display.notes = notes;
    if (alternatives) display.alternatives = alternatives;
    if (display.time === undefined) delete display.time;
    return toolOk(`已创建${noun}「${title}」${due?.model ?? ''}`, { id, display });
  }

  function alternativesOf(args: ItemArgs, draft: Record<string, unknown>): DisplayCard['alternatives'] | null {
    const chosen = (args.kind === 'event' ? draft.startAt : draft.dueAt) as string | undefined;
    const why = textArg(args.ambiguousNote);
    const alt = args.altStartAt;
    if (!alt || !chosen || alt === chosen || !why) return null;
    const altMs = instantMs(alt);
    if (!Number.isFinite(altMs)) throw new Error(`altStartAt 读不出:${alt}`);
    if (altMs <= now()) return null;
    const first: { label: string; startAt: string; endAt?: string } = { label: shortStamp(chosen), startAt: chosen };
    if (args.endAt) first.endAt = args.endAt;
    const second: { label: string; startAt: string; endAt?: string } = { label: shortStamp(alt), startAt: alt };
    const length = args.endAt && args.startAt ? instantMs(args.endAt) - instantMs(args.startAt) : 0;
    if (Number.isFinite(length) && length !== 0) second.endAt = new Date(altMs + length).toISOString();
    return { field: '时间', why, options: [first, second] };
  }

  // ------------------------------------------------------------------------------------------
  // Update

  async function update(args: ItemArgs, noun: string): Promise<ToolResult> {
    const kind = args.kind as 'event' | 'todo';
    const id = textArg(args.id);
    if (!id) return toolProtocolError('缺少 id,无法定位要修改的条目');
    const draft = draftOf(args, kind) as Draft & Record<string, unknown>;
    const read = await snapshot(kind, id);
    if (read.status === 'not-found') {
      const text = `没找到这条${noun}(id 不对,或它已经被删掉了)—— 什么都没有改动`;
      return toolError(text, text);
    }
    const old = read.status === 'found' ? (read.item as Record<string, unknown> & (EventForm | TodoForm)) : null;
    // The time must be said for this to-do: by the title the call gives it, else the one it has, so
    // that "明天开会;买牛奶…" does not date 买牛奶 just because the call left its title out.
    let due: DueOutcome | null = null;
    if (kind === 'todo' && draft.dueAt) {
      due = await judgeDue(textArg(args.title) || draft.title || (old?.title ?? ''));
      if (due.verdict.verdict !== 'kept') delete draft.dueAt;
    }
    const text = turnText();
    let keptPriority: { sent: string; stored: string } | null = null;
    let priorityFrom: 'said' | 'unverified' | undefined;
    if (draft.priority) {
      priorityFrom = priorityVerdict(text, textArg(args.title) || (old?.title ?? ''));
      const stored = old?.priority as string | undefined;
      if (priorityFrom === 'unverified' && stored && stored !== draft.priority) {
        keptPriority = { sent: PRIORITY_LABEL[draft.priority], stored: PRIORITY_LABEL[stored as 'high'] ?? stored };
        delete draft.priority;
      }
    }
    const unmentioned: string[] = [];
    if (text.trim() && old) {
      for (const field of Object.keys(EDIT_CUES).sort()) {
        if (field === 'priority' || field === 'dueAt') continue;
        const value = draft[field];
        if (!filled(value) || value === old[field]) continue;
        const cue = EDIT_CUES[field];
        if (cue.said(text, value) || (cue.fillEmpty && !filled(old[field]))) continue;
        delete draft[field];
        unmentioned.push(cue.label);
      }
    }
    const refused = await provenance(old?.title, '没改');
    if (refused) return refused;
    const repeating = !!old && kind === 'event' && !!(old as EventForm).repeat && (old as EventForm).repeat !== 'none';
    if (args.occurrenceDay && repeating) {
      return toolProtocolError(
        '(做不到:我改不了重复日程里的单独一次(指改时间/内容)—— 这个工具只能整条一起改,什么都没有动。🔴 但「那一天不办」我现在能做:同样带 occurrenceDay,把 action 换成 **delete** —— 那会跳过那一天,其它几次不变。他要的如果是改时间而不是取消,那就只能整条一起改;或者让他在日历上点那一次 —— 那儿有「跳过本次」,也可以只改那一次。🔴 不许拿「新建一条 + 留着旧的」来凑:那会让他的日历上永久多出一场重复,而且他多半几周后才发现)',
      );
    }
    if (kind === 'todo') {
      const badGoal = await goalCheck(draft.goalId as string | undefined);
      if (badGoal) return badGoal;
    }
    const badUrl = urlCheck(draft.url as string | undefined);
    if (badUrl) return badUrl;

    const patch: Record<string, unknown> = {};
    if (kind === 'event') {
      const oldEvent = old as EventForm | null;
      if (draft.startAt && !draft.endAt && oldEvent?.startAt && oldEvent.endAt) {
        // Moving only the start keeps the length.
        const length = instantMs(oldEvent.endAt) - instantMs(oldEvent.startAt);
        if (Number.isFinite(length)) draft.endAt = new Date(instantMs(draft.startAt) + length).toISOString();
      }
      const order = endAfterStartError(draft.startAt ?? oldEvent?.startAt, draft.endAt ?? oldEvent?.endAt);
      if (order) return toolError(order, END_BEFORE_START_USER_TEXT);
      for (const field of ['title', 'startAt', 'endAt', 'location', 'url', 'note'] as const) if (filled(draft[field])) patch[field] = draft[field];
      if (draft.remindBeforeMin !== undefined) patch.remindBeforeMin = draft.remindBeforeMin;
    } else {
      for (const field of ['title', 'dueAt', 'priority', 'note', 'goalId'] as const) if (filled(draft[field])) patch[field] = draft[field];
    }
    const written = kind === 'event' ? await repo.updateEvent(id, patch) : await repo.updateTodo(id, patch);
    if (isWriteFailed(ports, 'item', kind === 'event' ? 'updateEvent' : 'updateTodo', written)) return writeFailure(noun, '改');
    const row = (written && typeof written === 'object' && written.ok ? written.row : null) as (EventForm & TodoForm) | null;

    const differs = (field: string) => field in patch && (!old || !sameValue(patch[field], old[field]));
    const newTitle = (patch.title as string | undefined) ?? old?.title ?? textArg(args.title) ?? noun;
    const renamed = !!old && differs('title');
    const timeMoved = kind === 'event' && (differs('startAt') || differs('endAt'));
    const models = [`已更新${noun}`];
    if (due) models.push(due.model);
    if (repeating && timeMoved) models.push('(注意:这是重复日程,这次改的是**它的每一次**,不是某一次;回话里别说成「改了那一次」)');
    if (renamed) {
      models.push(
        `(🔴 这次把它的标题从「${old!.title}」改成了「${newTitle}」—— 这是**改名**,**必须在你回给用户的那句话里说出来**(例如「把「${old!.title}」改名成了「${newTitle}」,并改了截止与优先级」)。他多半只看你那句话、不看卡片;而如果这条根本不是他要改的那一条,这是他唯一能发现的机会)`,
      );
    }
    if (keptPriority) {
      models.push(
        `(优先级**没有改**:他这一轮一个字都没提优先级,而你给的是「${keptPriority.sent}」—— 库里那条是「${keptPriority.stored}」,原样留着。⚠ 别再按你以为的填它:改一条已有的记录时,**没有原话可指的字段就别动它** —— 动了就是拿编出来的值盖掉他的数据,而旧值找不回来。他要改优先级,会自己说一句)`,
      );
    }
    if (unmentioned.length) {
      models.push(
        `(这几样他这一轮**一个字都没提**,所以**没有改**:${unmentioned.join('、')} —— 库里原来是什么就还是什么。⚠ 改一条已有的记录时,**没有原话可指的字段就别动它**:动了就是拿编出来的值盖掉他的数据,而旧值找不回来。他要改这几样,会自己说一句)`,
      );
    }
    const notes: CardNote[] = [];
    if (renamed) notes.push({ tone: 'info', text: `改名了:「${old!.title}」→「${newTitle}」—— 要是改错了条,现在点撤销` });
    if (keptPriority) notes.push({ tone: 'info', text: `你这次没提优先级,我没动它 —— 还是「${keptPriority.stored}」。要改的话说一句就行` });
    if (unmentioned.length) notes.push({ tone: 'info', text: `你这次没提${unmentioned.join('、')},我没动 —— 要改的话说一句就行` });
    if (due?.card) notes.push(due.card);
    if (!old) notes.push({ tone: 'info', text: '这会儿读不到它改之前的样子,所以这次没法撤销' });
    if (repeating && timeMoved) notes.push({ tone: 'info', text: `${noun}的每一次都跟着改了 —— 要只改某一次,在日历上点那一次` });

    const changes = old ? guarded(ports, 'item:diff', () => changesOf(kind, old, patch, differs), []) : [];
    const chips = old ? guarded(ports, 'item:keptChips', () => keptChips(kind, old, args), []) : [];
    const undoPatch =
      old && changes.length
        ? guarded<Record<string, unknown> | null>(
            ports,
            'item:undoPatch',
            () => {
              const fields = kind === 'event' ? ['title', 'note', 'startAt', 'endAt', 'location', 'remindBeforeMin', 'url'] : ['title', 'note', 'dueAt', 'priority', 'goalId'];
              const back: Record<string, unknown> = {};
              for (const f of fields) if (differs(f)) back[f] = old[f] ?? null;
              return back;
            },
            null,
          )
        : null;
    const when = kind === 'event' ? (row?.startAt ?? patch.startAt ?? old?.startAt) : (row?.dueAt ?? patch.dueAt ?? old?.dueAt);
    const display: DisplayCard = { kind: cardKind(args), action: 'update', title: newTitle };
    const time = shortStamp(when);
    if (time) display.time = time;
    if (due?.verdict.verdict === 'kept') display.dueFrom = due.verdict.from;
    if (priorityFrom && !keptPriority) display.priorityFrom = priorityFrom;
    if (changes.length) display.changes = changes;
    if (notes.length) display.notes = notes;
    if (chips.length) display.chips = chips;
    if (undoPatch) display.undo = { kind, id, op: 'patch', patch: undoPatch };
    else display.undoable = false;
    return toolOk(models.join(''), { id, display });
  }

  function changesOf(
    kind: 'event' | 'todo',
    old: Record<string, unknown>,
    patch: Record<string, unknown>,
    differs: (field: string) => boolean,
  ): NonNullable<DisplayCard['changes']> {
    const out: NonNullable<DisplayCard['changes']> = [];
    const show = (v: unknown) => (filled(v) ? String(v) : '(空)');
    if (differs('title')) out.push({ field: '标题', from: show(old.title), to: String(patch.title) });
    if (kind === 'event') {
      if (differs('startAt') || differs('endAt')) {
        out.push({
          field: '时间',
          from: rangeStamp(old.startAt, old.endAt),
          to: rangeStamp(patch.startAt ?? old.startAt, patch.endAt ?? old.endAt),
        });
      }
      if (differs('location')) out.push({ field: '地点', from: show(old.location), to: String(patch.location) });
      if (differs('remindBeforeMin')) {
        const lead = old.remindBeforeMin;
        out.push({ field: '提醒', from: typeof lead === 'number' && lead > 0 ? `提前 ${lead} 分钟` : '不提醒', to: `提前 ${patch.remindBeforeMin} 分钟` });
      }
      if (differs('url')) out.push({ field: '链接', from: show(old.url), to: String(patch.url) });
    } else {
      if (differs('dueAt')) out.push({ field: '截止', from: shortStamp(old.dueAt) || '未分配', to: shortStamp(patch.dueAt) });
      if (differs('priority')) {
        const label = (p: unknown) => PRIORITY_LABEL[p as 'high'] ?? show(p);
        out.push({ field: '优先级', from: label(old.priority), to: label(patch.priority) });
      }
      if (differs('goalId')) out.push({ field: '目标', from: filled(old.goalId) ? String(old.goalId) : '(没挂)', to: String(patch.goalId) });
    }
    if (differs('note')) out.push({ field: '备注', from: show(old.note), to: String(patch.note) });
    return out;
  }

  function keptChips(kind: 'event' | 'todo', old: Record<string, unknown>, args: ItemArgs): CardChip[] {
    const chips: CardChip[] = [];
    if (kind === 'event') {
      const lead = old.remindBeforeMin as number | undefined;
      if (typeof lead === 'number' && lead > 0 && args.remindBeforeMin === undefined) chips.push({ icon: 'bell', text: reminderLeadText(lead), quiet: true });
      if (old.repeat && old.repeat !== 'none') chips.push({ icon: 'repeat', text: repeatText(old.repeat as string, (old as unknown as EventForm).repeatCustom), quiet: true });
      if (filled(old.location) && !filled(args.location)) chips.push({ icon: 'place', text: String(old.location), quiet: true });
    } else {
      const label = PRIORITY_LABEL[old.priority as 'high'];
      if (label && !args.priority) chips.push({ icon: 'flag', text: `优先级 ${label}`, quiet: true });
      if (filled(old.note) && !filled(args.note)) chips.push({ icon: 'note', text: String(old.note), quiet: true });
    }
    return chips;
  }

  // ------------------------------------------------------------------------------------------
  // Complete and delete

  /** Completing or trashing a to-do; one that was done or trashed already gets no undo. */
  async function closeTodo(args: ItemArgs, completing: boolean): Promise<ToolResult> {
    const id = textArg(args.id);
    if (!id) return toolProtocolError(completing ? '缺少 id,无法定位要完成的待办' : '缺少 id,无法定位要删除的待办');
    const read = await snapshot('todo', id);
    const refused = await provenance(read.status === 'found' ? read.item.title : undefined, completing ? '没勾' : '没删');
    if (refused) return refused;
    const result = completing ? await repo.completeTodo(id) : await repo.deleteTodo(id);
    if (isWriteFailed(ports, 'item', completing ? 'completeTodo' : 'deleteTodo', result)) return writeFailure('待办', completing ? '勾' : '删');
    const row = result && typeof result === 'object' && result.ok ? result : null;
    const title = (row?.row as TodoForm | undefined)?.title || textArg(args.title) || (completing ? '待办已完成' : '待办已删除');
    const display: DisplayCard = { kind: 'todo', action: completing ? 'complete' : 'delete', title };
    // An undo of a no-op would reopen or restore what the user had closed or trashed.
    if (row?.changed === false) display.undoable = false;
    else display.undo = completing ? { kind: 'todo', id, op: 'patch', patch: { done: false } } : { kind: 'todo', id, op: 'restore' };
    return toolOk(completing ? '已标记完成' : '已删除', { id, display });
  }

  async function removeEvent(args: ItemArgs, noun: string, used: { occurrence: boolean }): Promise<ToolResult> {
    const id = textArg(args.id);
    if (!id) return toolProtocolError('缺少 id,无法定位要删除的日程');
    const read = await snapshot('event', id);
    if (read.status === 'not-found') {
      const text = `没找到这条${noun}(id 不对,或它已经被删掉了)—— 什么都没有改动`;
      return toolError(text, text);
    }
    if (read.status === 'error') {
      const text = `这会儿读不到这条${noun},没有动它 —— 稍后再试`;
      return toolError(text, text);
    }
    const event = read.item as EventForm;
    const refused = await provenance(event.title, '没删');
    if (refused) return refused;
    const kind = cardKind(args);
    const day = args.occurrenceDay;
    if (day && event.repeat && event.repeat !== 'none') {
      used.occurrence = true;
      const usedNote = '(occurrenceDay 用上了:跳过的就是那一天,这条重复日程的其它几次一个都没动)';
      if (!Array.isArray(event.skippedOn)) {
        return toolProtocolError('(做不到:这台机器上读不到这条日程「哪几天不办」的记录,所以我不敢动它 —— 一个字都没改。告诉用户在日历上点那一次,那儿有「跳过本次」)');
      }
      if (event.skippedOn.includes(day)) {
        return toolOk(`${dayLabel(day)}那次本来就跳过了,没有再动 ${usedNote}`, {
          id,
          display: { kind, action: 'delete', title: event.title, undoable: false },
        });
      }
      // A day the series does not fall on has nothing to skip: writing it would report a skip
      // while the real occurrence still happens.
      if (!occursOnDay(event as unknown as ScheduleEvent, day)) {
        return toolError(
          `(做不到:${dayLabel(day)} 这条重复日程本来就没有这一次 —— 一个字都没动。先 item(action=query, range=day) 查清它哪天有,再带那一天来)`,
          `那天没有这条${noun} —— 什么都没动`,
        );
      }
      const before = [...event.skippedOn];
      const result = await repo.updateEvent(id, { skippedOn: [...before, day] });
      if (isWriteFailed(ports, 'item', 'updateEvent', result)) return writeFailure(noun, '改');
      return toolOk(`已跳过 ${dayLabel(day)} 的${noun}「${event.title}」—— 只跳过这一次,其它几次不变 ${usedNote}`, {
        id,
        display: {
          kind,
          action: 'delete',
          title: event.title,
          sub: `${dayLabel(day)}这一次不办了 · 其它几次不变`,
          undo: { kind: 'event', id, op: 'patch', patch: { skippedOn: before } },
        },
      });
    }
    const result = await repo.deleteEvent(id);
    if (isWriteFailed(ports, 'item', 'deleteEvent', result)) return writeFailure(noun, '删');
    // The undo puts back the event exactly as stored (same id, link, subtasks, done days, tags,
    // activity, source), not a new one rebuilt from the reduced form.
    const stored = (result && typeof result === 'object' && result.ok ? result.stored : undefined) as Record<string, unknown> | undefined;
    const undo: UndoDescriptor = { kind: 'event', id, op: 'recreate', patch: stored ?? { ...event } };
    const display: DisplayCard = { kind, action: 'delete', title: event.title, undo };
    const fields = guarded<CardFields | null>(ports, 'item:describe', () => eventCardFields(event, { zone: zone(), now: now() }), null);
    display.time = fields?.time || shortStamp(event.startAt);
    if (fields?.sub) display.sub = fields.sub;
    const chips: CardChip[] = [];
    const lead = reminderLeadText(event.remindBeforeMin);
    if (event.remindBeforeMin > 0 && lead) chips.push({ icon: 'bell', text: lead, quiet: true });
    if (event.repeat && event.repeat !== 'none') chips.push({ icon: 'repeat', text: repeatText(event.repeat, event.repeatCustom), quiet: true });
    if (chips.length) display.chips = chips;
    if (event.location) display.place = event.location;
    return toolOk(`已删除${noun}`, { id, display });
  }

  // ------------------------------------------------------------------------------------------

  async function run(args: ItemArgs, noun: string, used: { occurrence: boolean }): Promise<ToolResult> {
    if (args.action === 'query') return query(args, noun);
    if (args.kind === 'both') return toolProtocolError('kind=both 只能用于 action=query');
    if (args.action === 'create' || args.action === 'update') {
      const z = zone();
      const problem =
        checkToolTimes([['startAt', args.startAt], ['endAt', args.endAt]], [], z) ??
        checkToolTimes([['dueAt', args.dueAt]], [], z) ??
        checkToolTimes([['altStartAt', args.altStartAt]], [], z);
      if (problem) return toolError(problem, '时间没写清楚,这条没记上');
      return args.action === 'create' ? create(args, noun) : update(args, noun);
    }
    if (args.action === 'complete') {
      return args.kind === 'todo' ? closeTodo(args, true) : toolProtocolError('只有待办可以标记完成;日程请用 delete 或 update');
    }
    return args.kind === 'todo' ? closeTodo(args, false) : removeEvent(args, noun, used);
  }

  return {
    name: 'item',
    label: '日程与待办',
    description: DESCRIPTION,
    parameters: ITEM_SCHEMA,
    executionMode: 'sequential',
    execute(_callId, sent) {
      const raw = (sent ?? {}) as unknown as Record<string, unknown>;
      const keep = keptFields(String(raw.action), String(raw.kind));
      const args = {} as Record<string, unknown>;
      const dropped: string[] = [];
      const unknown: string[] = [];
      for (const key of Object.keys(raw).sort()) {
        if (!SCHEMA_FIELDS.has(key)) unknown.push(key);
        else if (keep.has(key)) args[key] = raw[key];
        else dropped.push(key);
      }
      const call = args as unknown as ItemArgs;
      const noun = nounOf(call);
      const hint = {
        kind: (call.kind === 'event' ? 'event' : 'todo') as CardKind,
        action: (call.action === 'query' ? 'query' : call.action) as CardAction,
        title: textArg(call.title),
      };
      if (call.occurrenceDay !== undefined) {
        console.log('[item] occurrenceDay 出现:', { action: call.action, kind: call.kind, hasId: !!call.id, fields: Object.keys(raw).sort() });
      }
      return withinGuard(ports, 'item', noun, hint, async () => {
        const used = { occurrence: false };
        const result = await run(call, noun, used);
        const remarks: string[] = [];
        if (unknown.length) {
          const names = unknown.slice(0, 5).map((n) => n.slice(0, 30));
          const labels = names.map((n) => UNKNOWN_LABELS[n] ?? n).join('、');
          remarks.push(`(这些字段 item 没有,已丢掉:${names.join('、')} —— ${labels}只能让用户在界面上加;回话里说清没记进去的是哪些)`);
          const display = result.details.display;
          if (display) display.notes = [...(display.notes ?? []), { tone: 'info', text: `${labels}没记进去 —— 这里还不能加它们,得在界面上加` }];
        }
        if (dropped.length) {
          remarks.push(`(这几个字段 action=${call.action} 用不上,已丢掉:${dropped.join('、')} —— 它们属于别的档,填了不会有任何效果;下次别给这一档带上)`);
        }
        const refusedOccurrence = result.content.some((c) => c.text.includes('改不了重复日程里的单独一次') || c.text.includes('本来就没有这一次'));
        if (call.occurrenceDay !== undefined && !used.occurrence && !refusedOccurrence) {
          remarks.push('(occurrenceDay 这次用不上,已丢掉 —— 它只在「改/删一条**重复**日程里的某一次」时有意义,而这次的目标不是那种。别给普通的建条/改条带上它)');
        }
        if ((call.action === 'create' || call.action === 'update') && textArg(call.ambiguousNote) && !call.altStartAt) {
          remarks.push('(ambiguousNote 这次没人读得到,已丢掉 —— 它只在**配合 altStartAt**(你给出另一个候选时刻)时才会显示给用户。你要是真的拿不准该改哪一条、或该改哪个字段,**别把疑虑写进这里然后照改**:那等于没问过。用 ask 工具问他,或者干脆别动那个字段 —— 拿不准就改下去,改错的是他已经有的东西)');
        }
        for (const text of remarks) result.content.push({ type: 'text', text });
        return result;
      });
    },
  };
}

function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  const ma = instantMs(a);
  const mb = instantMs(b);
  return Number.isFinite(ma) && Number.isFinite(mb) && ma === mb;
}
