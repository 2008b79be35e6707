// The ask tool: a question with two to four options put before the user as a choice card; the
// call waits for the answer.
import { toolOk, toolProtocolError, type AgentTool } from '../contract/contract';
import type { AskOption, ToolPorts } from '../ports/ports';
import { ASK_SCHEMA } from '../contract/schemas';
import { textArg, withinGuard } from './guard';

export interface AskArgs {
  question: string;
  options: AskOption[];
  multi?: boolean;
}

const DESCRIPTION =
  '在几个明确做法之间让用户拍板,界面会渲染成可点的按钮(例如「这条待办已过期,延到明天 / 设个提醒 / 直接完成」)。' +
  '用于计划里的岔路、只有他能定的偏好;你自己能判断的别问(小事别反复确认),也别拿它来写日程、待办、记忆(item、reminder、memory 自带确认卡片)。' +
  '给 2–4 个选项,每个标签简短(≤12 字),后果需要说清的加一句 description;少于 2 个或多于 4 个会被拒(先归并到 4 个以内)。';

export function askTool(ports: ToolPorts): AgentTool<AskArgs> {
  return {
    name: 'ask',
    label: '请用户选择',
    description: DESCRIPTION,
    parameters: ASK_SCHEMA,
    executionMode: 'sequential',
    execute(_callId, args) {
      const question = textArg(args.question);
      return withinGuard(ports, 'ask', '选择', { kind: 'ask', action: 'query', title: question }, async () => {
        if (!question) return toolProtocolError('缺少要问的问题');
        const options = (Array.isArray(args.options) ? args.options : [])
          .filter((o) => textArg(o?.label))
          .slice(0, 4);
        if (options.length < 2) return toolProtocolError('至少给 2 个选项,否则不用问');
        const answer = await ports.ask.request(question, options, !!args.multi);
        if (!answer.answered) {
          return toolOk('用户没有选,继续听他说', {
            display: { kind: 'ask', action: 'query', title: question, note: '未选择', declined: true },
          });
        }
        const other = textArg(answer.other);
        const joined = [...answer.picked, ...(other ? [other] : [])].join('、');
        return toolOk(`用户选择了:${joined}`, { display: { kind: 'ask', action: 'query', title: question, note: joined } });
      });
    },
  };
}
