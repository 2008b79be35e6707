// The focus tool: reads the focus (pomodoro) figures of today or a span. It starts and stops
// nothing.
import { toolError, toolOk, toolProtocolError, type AgentTool, type CardChip } from '../contract/contract';
import { oneLine } from '../contract/phrasing';
import type { ToolPorts } from '../ports/ports';
import { ASKED_REQUIRED_TEXT, FOCUS_SCHEMA } from '../contract/schemas';
import type { FocusQuery } from '../ports/storeRepo';
import { textArg, withinGuard } from './guard';

export interface FocusArgs {
  action: 'query';
  range: 'today' | 'range';
  from?: string;
  to?: string;
  asked?: boolean;
}

const DESCRIPTION =
  '查专注账:某天或某段日子专注了多少分钟、完成了几个番茄、按待办怎么分布、最近有记录的是哪一天。' +
  '**只读** —— 它开始不了也停止不了任何计时;用户要「开始一个番茄钟」时直说你做不到,让他去侧栏「专注」。' +
  '用来回答「我今天专注了多久」「这周几个番茄」「写周报上花了多少时间」这类问题。';

/** "M月D日" of a YYYY-MM-DD day, without leading zeros. */
const dayLabel = (day: string) => {
  const [, m, d] = day.split('-').map(Number);
  return `${m}月${d}日`;
};

export function focusTool(ports: ToolPorts): AgentTool<FocusArgs> {
  async function query(args: FocusArgs) {
    if (typeof args.asked !== 'boolean') return toolProtocolError(ASKED_REQUIRED_TEXT);
    let q: FocusQuery = { kind: 'today' };
    if (args.range === 'range') {
      const from = textArg(args.from);
      const to = textArg(args.to);
      if (!from || !to) {
        return toolError(
          'range=range 必须给 from 和 to(YYYY-MM-DD,含头含尾)。用户没说清就先问他「哪一天到哪一天」。',
          '差了起止日期,没查成',
        );
      }
      if (from > to) {
        return toolError(`from(${from}) 晚于 to(${to})。区间倒挂;想查单日就给同一天,或改用 range='today'。`, '起点晚于终点,没查成');
      }
      q = { kind: 'range', from, to };
    }
    const stats = await ports.repo.focusStats(q);
    const figures = `专注 ${stats.totalMinutes} 分钟 · ${stats.pomodoros} 个番茄`;
    const head = q.kind === 'today' ? `今天${figures}` : `${dayLabel(q.from)}–${dayLabel(q.to)} ${figures}`;
    if (!stats.lastDay) {
      return toolOk('还没有专注记录 —— 这本账上第一个数字,要从专注页按一次「开始」才会有。', {
        display: {
          kind: 'focus',
          action: 'query',
          asked: args.asked,
          title: '还没有专注记录',
          sub: '侧栏「专注」按一次开始,这儿就有账了',
        },
      });
    }
    const parts = stats.byTodo.map((row) => `${oneLine(row.title)} ${row.minutes} 分`);
    if (stats.unlinked > 0) parts.push(`没关联待办的 ${stats.unlinked} 分`);
    const latest = `最近有记录的一天:${dayLabel(stats.lastDay)}`;
    const lines = [`${head}。`];
    if (parts.length) lines.push(`按待办分布:${parts.join(' · ')}。`);
    lines.push(`${latest}。`);
    const chips: CardChip[] = stats.byTodo.map((row) => ({ text: `${row.title} ${row.minutes} 分` }));
    if (stats.unlinked > 0) chips.push({ text: `没关联待办的 ${stats.unlinked} 分` });
    return toolOk(lines.join('\n'), {
      display: { kind: 'focus', action: 'query', asked: args.asked, title: head, sub: latest, chips },
    });
  }

  return {
    name: 'focus',
    label: '专注账',
    description: DESCRIPTION,
    parameters: FOCUS_SCHEMA,
    execute(_callId, args) {
      return withinGuard(ports, 'focus', '专注', { kind: 'focus', action: 'query' }, () => query(args));
    },
  };
}
