// The assistant as the rest of the page reaches it: the page's chat with the road behind it wired
// in. A line travels panel → chat → turn → agent → tools → ports, each step importing only the
// steps after it; what a later step has to tell an earlier one comes back through the ports the
// earlier one lends here: the turns that answer the chat's lines, the cards a running turn waits
// on, the tools' receipts, the undone marks of the cards and the briefs of the reminders.
import { onBriefShown } from '../reminders/briefEvents';
import { setChatTurns, setChatWaits, useChat } from './chat/useChat';
import { resolveAsk, resolveDraft, setReceiptSink } from './ports/ports';
import { setToolUndoMarks } from './ports/undo';
import { abortCurrentTurn, sendTurn } from './turn/send';

export * from './chat/useChat';

setChatTurns({ send: sendTurn, abort: abortCurrentTurn });

// The chat's confirmation and choice cards settle the waits of the assistant's tools by their ids.
setChatWaits({ settleConfirm: resolveDraft, settleAsk: resolveAsk });

setReceiptSink((text, cards) => void useChat.getState().pushUiBatch(text, cards));

setToolUndoMarks({
  isUndone(messageId) {
    for (const s of useChat.getState().sessions) {
      const m = s.messages.find((x) => x.id === messageId);
      if (m) return m.tool?.undone === true;
    }
    return false;
  },
  markUndone: (messageId) => useChat.getState().markToolUndone(messageId),
});

onBriefShown((kind, time) => useChat.getState().pushBrief(kind, time));
