// The chat's answer when no language model answers: one of four fixed replies chosen by keyword
// rules, with a draft to confirm when the line reads as something to remember or to schedule,
// released a couple of characters at a time so it reads like a streamed answer.
import type { Draft } from './draft';
import { parseQuickAdd } from './quickAdd';

// The separators after the memory word are read in their full-width forms too, since that is
// what a Chinese input method types ("记住:" and "记住：" mean the same).
const MEMORY_RE = /(?:记住|记好|以后记得)[,:，： ]*([^\n]{2,})/;
const SCHEDULE_RE = /记|安排|会议|开会|提醒|待办|日程|约|去|买|交|回复/;
const STRAIN_RE = /累|烦|难受|焦虑|压力|睡不着/;

export const MEMORY_NOTE = '写入后可在 设置 · AI 与隐私 里随时查看、修改或删除';

export function fallbackReply(text: string): { text: string; draft?: Draft } {
  const memory = MEMORY_RE.exec(text);
  if (memory) {
    const title = [...memory[1]].slice(0, 80).join('').replace(/[。.!！]+$/, '').trim();
    if (title) {
      return {
        text: '好,这件事想让我长期记住的话,确认一下:',
        draft: { kind: 'memory', title, note: MEMORY_NOTE },
      };
    }
  }
  if (SCHEDULE_RE.test(text) && text.length <= 60) {
    const draft = parseQuickAdd(text);
    return {
      text: draft.kind === 'todo' ? '好,帮你整理成一条待办,确认一下:' : '好,帮你整理成一条日程,确认一下细节:',
      draft,
    };
  }
  if (STRAIN_RE.test(text)) {
    return { text: '听起来这几天压得有点紧。要我帮你把明天的事先顺一遍吗?也可以只是说说,我听着。' };
  }
  return { text: '在的。想记点什么、排个日程,或者聊聊今天的安排,都可以直接说。' };
}

function pause(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    if (signal?.aborted) return resolve();
    const done = () => {
      clearTimeout(timer);
      signal?.removeEventListener('abort', done);
      resolve();
    };
    const timer = setTimeout(done, ms);
    signal?.addEventListener('abort', done, { once: true });
  });
}

/** Releases the text two code points at a time with a short random pause after each piece. */
export async function* simulateTyping(text: string, signal?: AbortSignal): AsyncGenerator<string> {
  const points = Array.from(text);
  for (let i = 0; i < points.length; i += 2) {
    if (signal?.aborted) return;
    yield points.slice(i, i + 2).join('');
    await pause(16 + Math.random() * 26, signal);
  }
}
