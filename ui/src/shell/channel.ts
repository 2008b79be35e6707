// The build channel, fixed when the UI is built (NOLT_BUILD_CHANNEL, "dev" when unset).
declare const __NOLT_BUILD_CHANNEL__: string | undefined;

export const BUILD_CHANNEL: string = (typeof __NOLT_BUILD_CHANNEL__ === 'string' ? __NOLT_BUILD_CHANNEL__ : 'dev').trim();

export function channelBadgeText(channel: string): string | null {
  if (channel === 'prod') return null;
  return channel === 'test' ? 'TEST' : 'DEV';
}
