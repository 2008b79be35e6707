// The strip above the pages that offers a newer version: install and restart now, or later.
import { useState } from 'react';
import { Download, X } from 'lucide-react';
import { useUpdateOffer } from './updateOffer';

export function UpdateBanner() {
  const version = useUpdateOffer((s) => s.version);
  const apply = useUpdateOffer((s) => s.apply);
  const dismissed = useUpdateOffer((s) => s.dismissed);
  const dismiss = useUpdateOffer((s) => s.dismiss);
  const [running, setRunning] = useState(false);
  if (!version || dismissed) return null;

  const run = async () => {
    if (!apply || running) return;
    setRunning(true);
    try {
      await apply();
    } finally {
      setRunning(false);
    }
  };

  return (
    <div
      role="region"
      aria-label="更新"
      data-testid="update-banner"
      className="fade-in flex shrink-0 items-center gap-2.5 border-b border-accent-soft bg-accent-ghost px-4 py-1.5 text-[12.5px]"
    >
      <Download aria-hidden="true" size={14} className="shrink-0 text-accent-deep" />
      <span className="shrink-0 text-ink">
        <span className="font-medium">{version}</span> 可以更新了
      </span>
      <span className="min-w-0 truncate text-sub">点右边下载,装好后重启生效 —— 现在不打断你。</span>
      <span className="flex-1" />
      <button
        type="button"
        data-testid="update-apply"
        aria-busy={running || undefined}
        className="t-fast h-7 shrink-0 rounded-md bg-accent px-3 font-medium text-on-accent hover:bg-accent-hover"
        onClick={() => void run()}
      >
        下载并重启装上
      </button>
      <button
        type="button"
        data-testid="update-later"
        className="t-fast h-7 shrink-0 rounded-md px-2 text-sub hover:bg-accent-ghost hover:text-ink"
        onClick={dismiss}
      >
        下次再说
      </button>
      <button
        type="button"
        aria-label="关掉"
        title="关掉"
        className="t-fast grid h-6 w-6 shrink-0 place-items-center rounded-md text-faint hover:bg-accent-ghost hover:text-ink"
        onClick={dismiss}
      >
        <X aria-hidden="true" size={13} />
      </button>
    </div>
  );
}
