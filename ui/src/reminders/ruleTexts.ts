// What the rule detail says about each rule: its category, how it rings and where it comes from.

import type { RuleKey } from './timeline';
import { leadLabel } from './timeline';
import type { CareSettings } from './types';

export interface RuleText {
  category: string;
  how: [label: string, value: string][];
  /** Paragraphs, shown as plain text. */
  origin: string[];
}

export function ruleText(key: RuleKey, care: CareSettings): RuleText {
  switch (key) {
    case 'brief':
      return {
        category: '每天定时 · 系统内置',
        how: [
          ['时间', `每天 ${care.briefTime}`],
          ['内容', '今日日程 + 未完待办 + 一句天气'],
          ['方式', 'Toast 摘要 + 主窗完整卡片'],
          ['过期', '当天午前仍补发,过午就跳过'],
        ],
        origin: ['系统内置,不能删,只能关。关掉之后「晚间回顾」不受影响。城市留空简报就不带天气那一句 —— 不会拿一个猜的城市糊弄你。'],
      };
    case 'review':
      return {
        category: '每天定时 · 系统内置',
        how: [
          ['时间', `每天 ${care.reviewTime}`],
          ['内容', '今天勾掉了什么 + 没完成的一键顺延'],
          ['方式', 'Toast 摘要 + 主窗完整卡片'],
          ['过期', '直接跳过,不补发'],
        ],
        origin: ['系统内置,不能删,只能关。它只统计今天,不翻旧账。'],
      };
    case 'water':
      return {
        category: '生活关怀 · 系统内置',
        how: [
          ['间隔', `每 ${care.waterEveryH} 小时`],
          ['时段', '09:00 – 18:00'],
          ['方式', '托盘角标 + 应用内轻提示 · 不抢焦点'],
          ['过期', '直接跳过,不补发'],
        ],
        origin: [
          '系统内置,不能删,只能关。关掉之后「久坐」不受影响。',
          '想换个间隔就改上面那行 —— 改完从下一次开始生效,今天已经响过的不重算。',
        ],
      };
    case 'sit':
      return {
        category: '生活关怀 · 系统内置',
        how: [
          ['判据', `Nolt 在前台累计满 ${care.sitEveryMin} 分钟`],
          ['隐私', '只统计本窗口在不在前台,不装系统钩子'],
          ['方式', '托盘角标 + 应用内轻提示 · 不抢焦点'],
          ['过期', '直接跳过,不补发'],
        ],
        origin: [
          '系统内置,不能删,只能关。它数的是**这个窗口**在前台的时间 —— 你去别处忙的那段不算,回来接着数。',
          '正在打字的那几秒它不会冒出来:等你停下来再说。',
        ],
      };
    case 'quiet':
      return {
        category: '安静 · 全局',
        how: [
          ['时段', `${care.quietStart} – ${care.quietEnd}`],
          ['期间', '只记不响'],
          ['出来时', '日程和待办合并成一条摘要补发'],
          ['例外', '关怀过了就不补;午后才出勿扰的话,早安简报也不再补'],
        ],
        origin: [
          '勿扰对日程和待办不是丢弃:记着,出勿扰合成一条给你 —— 日程类提醒绝不静默消失,睡眠/关机错过的也会补发并标注「已过 X 分钟」。关怀和过了晌午的简报例外:过了就不补,补了才是打扰。',
        ],
      };
    case 'meeting':
      return {
        category: '安静 · 全局',
        how: [
          ['作用于', '关怀类与待办'],
          ['不作用于', '下一个日程的提醒'],
          ['判据', '当前时刻落在某条日程的时段内'],
          ['解除', '这场开完就恢复'],
        ],
        origin: ['会议里压住的是「可以晚点说的事」。下一个日程的提醒不压 —— 那正是开会时最需要知道的一件事。'],
      };
    case 'eventLead':
      return {
        category: '默认提前量 · 新建时生效',
        how: [
          ['默认', care.defaultRemindMin === 0 ? '准点响' : leadLabel(care.defaultRemindMin)],
          ['作用于', '之后新建的日程'],
          ['单条', '在日程详情里各改各的'],
          ['已有的', '不动'],
        ],
        origin: ['改这里只影响以后新建的。已经排好的日程各自带着当时的提前量 —— 悄悄追改所有旧日程,比不改更让人措手不及。'],
      };
    case 'todoLead':
      return {
        category: '默认提前量 · 只管没定时刻的',
        how: [
          ['时刻', `截止当天 ${care.todoRemindTime}`],
          ['作用于', '只定了日期的待办'],
          ['定了时刻的', '按它自己的时刻响'],
          ['没截止的', '不响'],
        ],
        origin: ['「这周五交周报」这种只有日期的待办,从前一次都不会响 —— 引擎只收带时刻的。现在它们在这个钟点响一次。'],
      };
  }
}
