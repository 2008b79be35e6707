// The memory tool: searches the remembered facts, and adds, rewrites or forgets one after the user
// confirms it in a card. A rewrite or a forget looks the fact up first, so that its card shows which
// fact changes or goes; a wrong id fails at once, with no card to confirm.
import type { Draft } from '../../schedule/draft';
import { guarded, isWriteFailed, toolDeclined, toolError, toolOk, toolProtocolError, type AgentTool, type CardAction, type DisplayCard } from '../contract/contract';
import { oneLine } from '../contract/phrasing';
import type { ToolPorts } from '../ports/ports';
import { ASKED_REQUIRED_TEXT, MEMORY_SCHEMA } from '../contract/schemas';
import { createFailureTexts } from './itemTexts';
import { textArg, withinGuard } from './guard';

export interface MemoryArgs {
  action: 'add' | 'update' | 'delete' | 'search';
  id?: string;
  content?: string;
  query?: string;
  topK?: number;
  asked?: boolean;
}

const DESCRIPTION =
  '记住关于用户的事实(怎么称呼他、他的习惯、他在乎的人和事、最近在烦的事),或者检索记着的事。用户说「记住……」就 add。' +
  '系统提示里已经有他问的那一条时不用再搜;但上下文里只带最新的 8 条,不是全部 —— 他问「你记得什么」「记得我哪些事」时一定要 search(query 留空 = 按最近列),' +
  '照着上下文念会把一部分说成全部。回答要说出总数。add、update、delete 都会先给用户一张确认卡片。';

const missingText = (verb: string) =>
  `(做不到:这条记忆没被${verb}到 —— 库里没有这个 id,**一个字都没有动**。别按记忆里的 id 写:先 memory(action=search) 查一次,用回执里那个 id 再来)`;
const missingUser = (verb: string) => `没能${verb}那条记忆 —— 什么都没动`;

export function memoryTool(ports: ToolPorts): AgentTool<MemoryArgs> {
  const repo = ports.repo;

  async function search(args: MemoryArgs) {
    if (typeof args.asked !== 'boolean') return toolProtocolError(ASKED_REQUIRED_TEXT);
    const query = textArg(args.query);
    const count = typeof args.topK === 'number' && args.topK > 0 ? Math.floor(args.topK) : 5;
    const facts = await repo.searchMemory(query, count);
    let total: number | null = null;
    if (typeof repo.countMemory === 'function') total = await repo.countMemory();
    const label = query ? `按「${query}」找出的` : '最近的';
    const title = query ? `记忆:${oneLine(query)}` : '记忆';
    if (facts.length === 0) {
      const text =
        total === 0
          ? '还没有记着任何事'
          : (total !== null ? `我记着 ${total} 条,` : '') +
            (query ? `按「${query}」没找到` : '没有找到') +
            (total === null ? '(总共多少条我这儿拿不到)' : '');
      const note = total !== null ? `没有找到 / 共 ${total} 条` : '没有找到';
      return toolOk(text, { display: { kind: 'memory', action: 'search', asked: args.asked, title, note, items: [] }, hits: [] });
    }
    const n = facts.length;
    const head =
      total !== null
        ? `我记着 ${total} 条,这是${label} ${n} 条` + (n === count && total > n ? `(只取了前 ${count} 条)` : '')
        : `这是${label} ${n} 条(总共多少条我这儿拿不到,别说成全部)`;
    const lines = facts.map((f) => `[id=${f.id}] ${oneLine(f.text)}`);
    const display: DisplayCard = {
      kind: 'memory',
      action: 'search',
      asked: args.asked,
      title,
      note: total !== null ? `找到 ${n} 条 / 共 ${total} 条` : `找到 ${n} 条`,
      items: facts.map((f) => ({ id: f.id, title: f.text, kind: 'memory' })),
    };
    return toolOk(`${head}:\n${lines.join('\n')}`, { display, hits: facts });
  }

  async function add(args: MemoryArgs) {
    const content = textArg(args.content);
    if (!content) return toolProtocolError('缺少要记住的内容');
    const decision = await ports.confirm.request({ kind: 'memory', title: content });
    if (!decision.accepted) {
      return toolDeclined('用户没有让我记住这条', { kind: 'memory', action: 'create', title: content });
    }
    const title = decision.final.title;
    const result = await repo.addMemory(title);
    const id = result && typeof result === 'object' && result.ok ? result.row.id : undefined;
    // Nothing stored: say so, and offer no undo that would take away some other fact.
    if (isWriteFailed(ports, 'memory', 'addMemory', result) || !id) {
      const texts = createFailureTexts('记忆');
      return toolError(texts.model, texts.user);
    }
    const privacy = guarded(ports, 'memory:privacy', () => ports.routing.privacyMode(), true);
    const text = `已记住:${title}` + (privacy ? '(这条以后会随对话发给云端)' : '');
    return toolOk(text, {
      id,
      display: { kind: 'memory', action: 'create', title, undo: { kind: 'memory', id, op: 'remove' } },
    });
  }

  // The kept fact, or "unread" when the repository cannot look facts up (the card then names none).
  async function lookUp(id: string) {
    if (typeof repo.getMemory !== 'function') return 'unread' as const;
    return await repo.getMemory(id);
  }

  async function update(args: MemoryArgs) {
    const id = textArg(args.id);
    if (!id) return toolProtocolError('缺少 id');
    const content = textArg(args.content);
    if (!content) return toolProtocolError('缺少新的内容');
    const found = await lookUp(id);
    if (!found) return toolError(missingText('改'), missingUser('改'));
    const old = found === 'unread' ? null : found;
    const draft: Draft = { kind: 'memory', title: content, memoryOp: 'update' };
    if (old) draft.memoryBefore = old.text;
    const decision = await ports.confirm.request(draft);
    if (!decision.accepted) {
      return toolDeclined('用户没有采纳这次修改', { kind: 'memory', action: 'update', title: content });
    }
    const title = decision.final.title;
    const result = await repo.updateMemory(id, title);
    if (isWriteFailed(ports, 'memory', 'updateMemory', result)) return toolError(missingText('改'), missingUser('改'));
    const display: DisplayCard = { kind: 'memory', action: 'update', title };
    if (old) display.undo = { kind: 'memory', id, op: 'patch', patch: { text: old.text } };
    else display.undoable = false;
    return toolOk('已更新这条记忆', { id, display });
  }

  async function forget(args: MemoryArgs) {
    const id = textArg(args.id);
    if (!id) return toolProtocolError('缺少 id');
    const found = await lookUp(id);
    if (!found) return toolError(missingText('忘'), missingUser('忘'));
    const old = found === 'unread' ? null : found;
    const decision = await ports.confirm.request({ kind: 'memory', title: old ? old.text : '这条记忆', memoryOp: 'delete' });
    if (!decision.accepted) {
      return toolDeclined('用户保留了这条记忆', { kind: 'memory', action: 'delete', title: '这条记忆' });
    }
    const result = await repo.deleteMemory(id);
    if (isWriteFailed(ports, 'memory', 'deleteMemory', result)) return toolError(missingText('忘'), missingUser('忘'));
    const display: DisplayCard = { kind: 'memory', action: 'delete', title: '已忘掉一条记忆' };
    if (old) {
      const patch = old.snapshot ? { ...old.snapshot } : { id: old.id, text: old.text };
      display.undo = { kind: 'memory', id, op: 'restore', patch: patch as Record<string, unknown> };
    } else display.undoable = false;
    return toolOk('已忘掉这条', { id, display });
  }

  return {
    name: 'memory',
    label: '长期记忆',
    description: DESCRIPTION,
    parameters: MEMORY_SCHEMA,
    executionMode: 'sequential',
    execute(_callId, args) {
      const action: CardAction = args.action === 'add' ? 'create' : args.action === 'search' ? 'search' : (args.action as CardAction);
      return withinGuard(ports, 'memory', '记忆', { kind: 'memory', action, title: textArg(args.content) }, () => {
        if (args.action === 'search') return search(args);
        if (args.action === 'add') return add(args);
        if (args.action === 'update') return update(args);
        return forget(args);
      });
    },
  };
}
