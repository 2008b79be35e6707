// Draft cards for lines of quick add, mounted in their own corner of a running page; each card
// keeps its decision so a test can read what would be created.
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import type { Draft } from '../../src/schedule/draft';
import { DraftCard } from '../../src/schedule/DraftCard';
import type { DraftState } from '../../src/schedule/draftCard';
import { parseQuickAdd } from '../../src/schedule/quickAdd';

declare global {
  interface Window {
    __draftDecisions: { line: string; state: DraftState; final?: Draft }[];
  }
}

// The first leaves its day and time to a guess; the second says both.
const LINES = ['3点开会', '明天下午3点到4点在三楼开会'];
window.__draftDecisions = [];

function Probe({ line }: { line: string }) {
  const [draft] = useState(() => parseQuickAdd(line));
  const [state, setState] = useState<DraftState>('pending');
  const [final, setFinal] = useState<Draft>(draft);
  return (
    <div data-probe-line={line} style={{ margin: 12 }}>
      <DraftCard
        draft={state === 'accepted' ? final : draft}
        state={state}
        onConfirm={(next) => {
          window.__draftDecisions.push({ line, state: 'accepted', final: next });
          setFinal(next);
          setState('accepted');
        }}
        onCancel={() => {
          window.__draftDecisions.push({ line, state: 'dismissed' });
          setState('dismissed');
        }}
      />
    </div>
  );
}

const host = document.createElement('div');
host.id = 'draft-probe';
host.style.cssText = 'position:fixed;left:80px;top:40px;z-index:90;background:var(--color-canvas);padding:8px';
document.body.appendChild(host);
createRoot(host).render(
  <>
    {LINES.map((line) => (
      <Probe key={line} line={line} />
    ))}
  </>,
);
