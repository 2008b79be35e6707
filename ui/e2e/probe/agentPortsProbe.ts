// The assistant's ports and prompt as one script that a test puts into the running main window:
// the stores read the real nolt.db through the host's SQL bridge, and the prompt is built from
// what they hold, as a turn would build it. The item tool runs there too, as a turn would run it.
import { buildSystemPrompt, buildTurnContext } from '../../src/assistant/agent/turnContext';
import { createPorts, setCurrentTurn } from '../../src/assistant/ports/ports';
import { itemTool, type ItemArgs } from '../../src/assistant/tools/itemTool';
import { useMemory } from '../../src/memory/useMemory';
import type { ScheduleEvent } from '../../src/schedule/records';
import { useSchedule } from '../../src/schedule/useSchedule';

async function systemPrompt(): Promise<{ prompt: string; zone: string; slotBrief?: string }> {
  await Promise.all([useSchedule.getState().hydrate(), useMemory.getState().hydrate()]);
  const ports = createPorts();
  const context = await buildTurnContext(ports);
  return { prompt: await buildSystemPrompt(ports), zone: ports.clock.timeZone(), slotBrief: context.slotBrief };
}

/** One item call in a turn with this text; the answer once the schedule is saved. */
async function runItem(args: ItemArgs, turn: string) {
  await useSchedule.getState().hydrate();
  setCurrentTurn({ text: turn });
  try {
    const result = await itemTool({ ...createPorts(), turn: { text: () => turn } }).execute('probe', args);
    await useSchedule.getState().writesSettled();
    return result;
  } finally {
    setCurrentTurn(null);
  }
}

/** The put-back a card's undo of an event delete runs. */
async function putBack(event: ScheduleEvent) {
  const result = await createPorts().repo.restoreEvent(event);
  await useSchedule.getState().writesSettled();
  return result;
}

(window as unknown as { __noltAgentProbe: unknown }).__noltAgentProbe = { systemPrompt, runItem, putBack };
