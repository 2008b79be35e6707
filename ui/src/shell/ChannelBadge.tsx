import { BUILD_CHANNEL, channelBadgeText } from './channel';

export function ChannelBadge() {
  const text = channelBadgeText(BUILD_CHANNEL);
  if (text === null) return null;
  return (
    <div
      aria-hidden="true"
      data-testid="channel-badge"
      className="pointer-events-none fixed right-2 bottom-2 z-[40] rounded bg-raised px-1.5 py-0.5 text-[10px] font-semibold tracking-[0.12em] text-faint"
    >
      {text}
    </div>
  );
}
