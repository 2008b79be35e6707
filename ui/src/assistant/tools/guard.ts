// The one guard around every tool body: whatever the body throws becomes the tool's failure card,
// so a tool always answers.
import { toolFailureCard, type FailureHint, type TelemetryPorts, type ToolResult } from '../contract/contract';

export async function withinGuard(
  ports: TelemetryPorts,
  tool: string,
  noun: string,
  hint: FailureHint,
  body: () => Promise<ToolResult>,
): Promise<ToolResult> {
  try {
    return await body();
  } catch (error) {
    return toolFailureCard(ports, tool, noun, error, hint);
  }
}

/** A text argument as sent, trimmed; anything else counts as absent. */
export function textArg(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}
