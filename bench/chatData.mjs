// The chat history of the benchmarks: 500 sessions of 200 messages, about 25 MB of JSON, with
// the mix a long-used install has (short questions, longer replies, some tool cards).
let seed = 20261217;
function random() {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
}

const WORDS = '今天下午要把方案再过一遍然后发给老板周五前交报销单记得买牛奶晚上跑步三公里';

function text(length) {
  let out = '';
  while (out.length < length) out += WORDS.slice(Math.floor(random() * 20), Math.floor(random() * 20) + 20);
  return out.slice(0, length);
}

export function makeSessions(sessions = 500, perSession = 200) {
  let id = 1000;
  const base = Date.UTC(2026, 0, 1);
  const list = [];
  for (let s = 0; s < sessions; s++) {
    const messages = [];
    for (let m = 0; m < perSession; m++) {
      const user = m % 2 === 0;
      const message = { id: String(++id), role: user ? 'user' : 'assistant', text: text(user ? 20 + Math.floor(random() * 40) : 40 + Math.floor(random() * 100)) };
      if (!user && random() < 0.1) {
        message.text = '';
        message.tool = { status: 'done', name: 'item', turnId: String(id - 1), batchTotal: 1, display: { kind: 'todo', action: 'create', title: text(12), time: '明天 15:00' } };
      }
      messages.push(message);
    }
    list.push({ id: String(++id), title: text(12), messages, updatedAt: base + s * 3_600_000 });
  }
  return list;
}
