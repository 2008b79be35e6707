import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
import { useToasts } from './undo';
import { Toaster } from './shell/Toaster';

// A small demonstration until the application root lands: removing the sample line offers an
// undo toast, reachable by its button and by Ctrl+Z.
function App() {
  const [kept, setKept] = useState(true);
  const push = useToasts((s) => s.push);
  const remove = () => {
    setKept(false);
    push({ text: '删掉了 · 示例待办', icon: 'undo', actionLabel: '撤销', onAction: () => setKept(true), undo: true });
  };
  return (
    <main data-testid="app-root" className="p-6">
      <h1 className="text-xl">Nolt</h1>
      {kept ? (
        <p className="mt-4 flex items-center gap-3">
          <span data-testid="sample-item">示例待办</span>
          <button type="button" className="rounded-md bg-accent-deep px-2 py-1 text-on-accent" onClick={remove}>
            删除
          </button>
        </p>
      ) : (
        <p className="mt-4 text-faint">已删除</p>
      )}
      <Toaster />
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
