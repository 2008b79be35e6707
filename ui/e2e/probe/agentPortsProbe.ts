// The assistant's ports and prompt as one script that a test puts into the running main window:
// the stores read the real nolt.db through the host's SQL bridge, and the prompt is built from
// what they hold, as a turn would build it.
import { buildSystemPrompt, buildTurnContext } from '../../src/assistant/turnContext';
import { createPorts } from '../../src/assistant/ports';
import { useMemory } from '../../src/memory/useMemory';
import { useSchedule } from '../../src/schedule/useSchedule';

async function systemPrompt(): Promise<{ prompt: string; zone: string; slotBrief?: string }> {
  await Promise.all([useSchedule.getState().hydrate(), useMemory.getState().hydrate()]);
  const ports = createPorts();
  const context = await buildTurnContext(ports);
  return { prompt: await buildSystemPrompt(ports), zone: ports.clock.timeZone(), slotBrief: context.slotBrief };
}

(window as unknown as { __noltAgentProbe: unknown }).__noltAgentProbe = { systemPrompt };
