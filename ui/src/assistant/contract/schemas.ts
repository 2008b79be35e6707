// The parameter schemas of the seven tools, handed to the model unchanged and checked by the
// agent loop before a tool runs. Every field says how to fill it; these texts are also part of
// what the visible-text guard keeps off the screen.
import { Type, type TSchema } from '@sinclair/typebox';

export const INSTANT_PATTERN = '^\\d{4}-\\d{2}-\\d{2}[T ]\\d{2}:\\d{2}(:\\d{2})?(\\.\\d{1,9})?(Z|[+-]\\d{2}:?\\d{2})$';
export const DAY_PATTERN = '^\\d{4}-\\d{2}-\\d{2}$';

export const INSTANT_RULE =
  '。缺时区偏移会被拒(整个调用作废,不会替你补):偏移照系统提示里当前时间那行的写,不要猜。同一次调用里几个时刻的偏移必须**是同一个**;这个日期/时刻还得**真实存在**(2026-90-14 这种形状对但不存在的会被拒)';
export const DAY_RULE =
  '。带了时间或偏移会被拒:这里要的是哪一天,不是哪一刻。这一天还得**真实存在**:2026-90-14(月份 90)、2026-09-32 这种形状对、值是编的,会被拒';
export const ASKED_RULE =
  '读操作必填:这份清单是不是用户点名要看的。true = 用户问的(「今天有什么安排」「记得我说过什么」),界面会把清单渲染给他;false = 你为了办别的事自己查的(建日程前看有没有冲突、改待办前先找 id),界面不渲染 —— 那是你的草稿纸。不填会被拒:这件事只有你知道,界面猜不出来';
export const ASKED_REQUIRED_TEXT =
  'query/search 必须带 asked(true = 用户点名要看这份清单;false = 你为了办事自己查的)——界面猜不出这件事,只有你知道';
export const CHECKIN_BACKFILL_DAYS = 56;

const oneOf = (values: readonly string[], description: string) =>
  Type.Union(
    values.map((v) => Type.Literal(v)),
    { description },
  );
const instant = (description: string) => Type.String({ pattern: INSTANT_PATTERN, description: description + INSTANT_RULE });
const day = (description: string) => Type.String({ pattern: DAY_PATTERN, description: description + DAY_RULE });
const asked = (first = 'query 必填。') => Type.Optional(Type.Boolean({ description: first + ASKED_RULE }));
const text = (description: string) => Type.String({ description });

export const ITEM_SCHEMA = Type.Object(
  {
    action: oneOf(
      ['query', 'create', 'update', 'complete', 'delete'],
      '要做的操作。query=查看清单(会在界面渲染卡片);complete 仅对 kind=todo 有效',
    ),
    kind: oneOf(
      ['event', 'todo', 'both'],
      'event=有固定时间要去赴的事(会、约、课);todo=要去做完的事。both 只能配 action=query;写操作带 both 会被拒',
    ),
    range: Type.Optional(
      oneOf(
        ['today', 'week', 'all', 'day'],
        '查询范围,默认 today。问某一天就用 day 并给 day 字段,别用 all(all 会铺开好几个月);问好几天就用 week,或者每天单独 query 一次 —— 别只查第一天就回答一整段日子',
      ),
    ),
    day: Type.Optional(day('range=day 必填:哪一天(ISO 日期,如 2026-09-15)。只能查今天起的日子,过去的日子这里查不到、会直说')),
    calledAs: Type.Optional(
      oneOf(
        ['reminder', 'event', 'todo'],
        '用户刚才管这件事叫什么:他说的是「提醒」就填 reminder(独立提醒按日程存),回执的名词跟着他的说法走,不会说成「日程」;默认跟 kind 的名词一致',
      ),
    ),
    asked: asked(),
    id: Type.Optional(text('update/complete/delete 必填。用系统提示里日程/待办条目上的 id')),
    title: Type.Optional(text('create 必填(空串也算缺,会被拒);update 可选')),
    altStartAt: Type.Optional(
      instant(
        '拿不准时间时,另一个同样说得通的开始时刻(比如「下周三」跨了月,另一个周三)。不会耽误创建:照 startAt 建好,卡片上给用户一键换过去',
      ),
    ),
    ambiguousNote: Type.Optional(text('配合 altStartAt:一句话说清为什么拿不准,如「「下周三」跨了月,我按最近的那个算的」')),
    startAt: Type.Optional(
      instant(
        '日程的开始时刻,带偏移(如 2026-08-25T15:00:00+09:00)。update 时要整体挪动就只给 startAt,结束会跟着走、时长不变',
      ),
    ),
    endAt: Type.Optional(
      instant(
        '日程的结束时刻。update 时只为改时长才给,给了就照原样用;别默认把结束写成开始后一小时;必须晚于开始',
      ),
    ),
    dueAt: Type.Optional(
      instant(
        '待办的截止时刻。用户这一轮的话里没有时间线索就不收:待办照建、不带截止,回执会说明;别把之前几轮说过的日期带过来',
      ),
    ),
    location: Type.Optional(text('地点,仅 kind=event')),
    url: Type.Optional(
      Type.String({
        maxLength: 500,
        pattern: '^https?://',
        description:
          '日程的线上链接(视频会议、文档),仅 kind=event。贴进来的文字里有会议链接就放这里,别塞进 note;只收 http 和 https,别的(包括 javascript:)都会被拒;用户没给链接就别填',
      }),
    ),
    note: Type.Optional(text('备注')),
    priority: Type.Optional(oneOf(['high', 'mid', 'low'], '优先级,仅 kind=todo')),
    goalId: Type.Optional(
      Type.String({
        maxLength: 64,
        description:
          '仅待办(create 和 update):挂到哪个目标下。id 来自 goal 工具的回执或目标卡片上的 [id=],先查到再填,别猜;不存在的目标会被拒;日程没有这个字段(会被丢掉)',
      }),
    ),
    remindBeforeMin: Type.Optional(
      Type.Integer({
        minimum: 0,
        maximum: 1440,
        description: '提前几分钟提醒,0–1440,仅 kind=event。给了就自动建提醒,不用再调 reminder;超出范围会被拒',
      }),
    ),
    repeat: Type.Optional(
      oneOf(
        ['none', 'daily', 'weekdays', 'weekly', 'monthly', 'custom'],
        '仅日程。custom = 每 N 周或每 N 个月一次,必须配 repeatEvery;别把「每两周」拆成好几条一次性日程:一条带规则的就够,界面会自己展开',
      ),
    ),
    repeatEvery: Type.Optional(
      Type.Integer({
        minimum: 1,
        maximum: 52,
        description: 'repeat=custom 必填:每隔几周或几个月(每两周 = 2,每三个月 = 3);缺了或超出范围会被拒',
      }),
    ),
    repeatUnit: Type.Optional(oneOf(['week', 'month'], 'repeat=custom:按周还是按月,默认 week')),
    repeatWeekdays: Type.Optional(
      Type.Array(Type.Integer({ minimum: 0, maximum: 6 }), {
        description: '按周的 custom:在哪几天(0=周日 … 6=周六),可以多个;默认 startAt 那天的星期;别的数字会被拒',
      }),
    ),
    allDay: Type.Optional(
      Type.Boolean({
        description:
          '日程:全天的事,startAt 给那天任意时刻、不给 endAt,别写成 00:00 到 23:59 的定时日程;待办:那天做完就行、不定时刻,dueAt 指的是那一天本身,不是那天零点',
      }),
    ),
    occurrenceDay: Type.Optional(
      day(
        '只用于重复日程的某一次:delete 带上它 = 只跳过那一天,整个系列保留;update 带上它会被拒、什么都不改(要么改整个系列,要么让用户在日历里改那一次);别另建一条再留着旧的。其余情况都别带(会被丢掉)',
      ),
    ),
  },
  {
    description:
      '日程与待办的字段就这些:subtasks、tags、stage 不存在(发了会被悄悄丢掉,界面上什么也不会出现);待办可以带 goalId。重复日程只能整体改,不能单改其中一次。用户说「分三步」这类:事情还不存在,就建一条待办、把步骤写进 note,并说明步骤要到界面里逐条添加;事情已经存在,绝不新建:更新那一条的 note,告诉用户打开那条待办用「添加一步」—— 新建会留下两条同名的,原来那条还原封不动。标签只能在界面里加',
  },
);

export const SLOT_SCHEMA = Type.Object(
  {
    action: oneOf(
      ['query', 'create', 'update', 'delete', 'clearDay'],
      '要做的操作。安排一天时的常规打法:先 query 看当天已有什么,再对每条待办 create 一个槽;要重排就先 clearDay 再逐个 create',
    ),
    todoId: Type.Optional(
      text(
        'create 必填:这段工时给哪条待办(id 来自系统提示或 item 查询);query 可选:只看这条待办的槽,一次问完跨好几天的,别一天一天去试',
      ),
    ),
    id: Type.Optional(text('update/delete 必填:槽自己的 id')),
    startAt: Type.Optional(instant('create 必填 / update 可选:槽的开始时刻(ISO 8601,带时区)')),
    endAt: Type.Optional(
      instant('create 必填 / update 可选:槽的结束时刻(ISO 8601,带时区),必须晚于开始。缺一个、或结束不晚于开始,都会被拒'),
    ),
    day: Type.Optional(day('query/clearDay:哪一天(ISO 日期,如 2026-08-27,不带时间也不带时区),默认今天。clearDay 只认它')),
    days: Type.Optional(
      Type.Integer({
        minimum: 1,
        maximum: 31,
        description:
          'query:从 day(默认今天)起连着查几天,一次问完(「这周的工时」= 7);不填就只查那一天。别一天一天往后试:回执最后一行会说清单列到哪天为止',
      }),
    ),
    asked: asked(),
    done: Type.Optional(Type.Boolean({ description: 'update:这一段是否已做完' })),
  },
  {
    additionalProperties: false,
    description:
      '时间槽:给待办留出的工时。别拿它记要赴的约——那是 item/event。只有上面这些字段:多给任何别的(note、title…)整个调用会被拒,而拒绝语不会点名是哪个字段',
  },
);

export const REMINDER_SCHEMA = Type.Object(
  {
    action: oneOf(['set', 'snooze', 'cancel'], '设置 / 延后 / 取消提醒'),
    id: Type.Optional(text('snooze/cancel 必填')),
    title: Type.Optional(text('set 必填:提醒内容,缺了会被拒')),
    time: Type.Optional(instant('set 必填:触发时间,ISO8601。缺了会被拒 —— 用户没给时刻就先问他一句,别替他挑一个')),
    untilMin: Type.Optional(
      Type.Integer({
        minimum: 1,
        maximum: 1440,
        description: 'snooze 延后分钟数,1–1440,默认 10。超出会被拒,不会钳到边界 —— 要推一天以上就改日程本身',
      }),
    ),
  },
  { description: '设置独立提醒,或延后/取消已有提醒。set 会先给用户确认卡片。' },
);

export const MEMORY_SCHEMA = Type.Object(
  {
    action: oneOf(['add', 'update', 'delete', 'search'], 'search 是只读、免确认;add/update/delete 会先给用户确认卡片'),
    id: Type.Optional(text('update/delete 必填')),
    content: Type.Optional(text('add/update 必填:要记住的事实。update 只能改内容,缺了会被拒 —— 只是想去掉这条就用 delete')),
    query: Type.Optional(
      text('search:检索关键词。用户问「你记得我哪些事」这类求全集的,留空 = 按最近列(回答会带总数)'),
    ),
    topK: Type.Optional(Type.Number({ description: 'search 返回条数,默认 5' })),
    asked: asked('search 必填。'),
  },
  { description: '长期记住关于用户的事实,或检索已记住的内容。' },
);

export const GOAL_SCHEMA = Type.Object(
  {
    action: oneOf(
      ['query', 'create', 'update', 'checkIn', 'undoCheckIn', 'remove', 'restore'],
      'query=看现在有哪些;create=新建;update=改(**只对目标**);checkIn/undoCheckIn=打卡与撤销打卡(**只对习惯**);remove=删掉(软删,进垃圾箱,能捡回来);restore=从垃圾箱捡回来',
    ),
    kind: oneOf(['goal', 'habit'], 'goal=目标(有终点);habit=习惯(反复做的事)'),
    id: Type.Optional(
      text(
        'update / checkIn / undoCheckIn / remove / restore 要给;先用 query 查到真 id,别自己编。**id 是内部标识,不要读给用户**,说哪一条时用标题',
      ),
    ),
    title: Type.Optional(Type.String()),
    note: Type.Optional(Type.String()),
    targetAt: Type.Optional(text('期限(ISO)。和 targetNote **至少给一个**,否则建不成目标')),
    targetNote: Type.Optional(text('达成判定:什么算做到了。和 targetAt **至少给一个**')),
    done: Type.Optional(Type.Boolean({ description: '把目标标成达成 / 取消达成' })),
    cadencePer: Type.Optional(oneOf(['day', 'week'], '习惯的频率单位')),
    cadenceTimes: Type.Optional(Type.Integer({ minimum: 1, description: '每个周期几次' })),
    day: Type.Optional(
      Type.String({
        pattern: DAY_PATTERN,
        description: `打卡的那一天(YYYY-MM-DD),默认今天;以后的日子打不了卡,往回最多补 ${CHECKIN_BACKFILL_DAYS} 天`,
      }),
    ),
  },
  { additionalProperties: false },
);

export const ASK_SCHEMA = Type.Object(
  {
    question: text('要问用户的问题,一句话,直接了当'),
    options: Type.Array(
      Type.Object(
        {
          label: text('选项文字,简短(≤12 字)'),
          description: Type.Optional(text('可选:说清选它会发生什么')),
        },
      ),
      {
        minItems: 2,
        maxItems: 4,
        description:
          '2–4 个候选做法。少于 2 个会被拒 —— 只有一个合理选项时别用 ask,直接做;多于 4 个也会被拒(整个调用作废,不是截到 4 个)—— 先归并到 4 个以内',
      },
    ),
    multi: Type.Optional(Type.Boolean({ description: '是否允许多选,默认单选' })),
  },
  { description: '在几个明确做法之间让用户拍板。界面会渲染成可点按钮。' },
);

export const FOCUS_SCHEMA = Type.Object(
  {
    action: oneOf(['query'], 'query=查专注账(总分 / 番茄数 / 按待办分布)。只读,不会开始或停止任何计时'),
    range: oneOf(['today', 'range'], 'today=今天;range=自定义区间(要给 from / to,含头含尾)'),
    from: Type.Optional(Type.String({ pattern: DAY_PATTERN, description: '起点(YYYY-MM-DD,含)。range=range 必给' })),
    to: Type.Optional(Type.String({ pattern: DAY_PATTERN, description: '终点(YYYY-MM-DD,含)。range=range 必给' })),
    asked: asked(),
  },
  { additionalProperties: false },
);

export const TOOL_SCHEMAS: Readonly<Record<string, TSchema>> = {
  item: ITEM_SCHEMA,
  slot: SLOT_SCHEMA,
  reminder: REMINDER_SCHEMA,
  memory: MEMORY_SCHEMA,
  goal: GOAL_SCHEMA,
  ask: ASK_SCHEMA,
  focus: FOCUS_SCHEMA,
};
