// The toaster, the toast store and the undo shortcut, mounted in their own corner of a running
// page with one removable line: removing it offers "撤销", reachable by the button and Ctrl+Z.
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import { Toaster } from '../../src/shell/Toaster';
import { installUndoShortcut, useToasts } from '../../src/undo';

function Harness() {
  const [kept, setKept] = useState(true);
  const remove = () => {
    setKept(false);
    useToasts.getState().push({
      text: '删掉了 · 示例待办',
      icon: 'undo',
      actionLabel: '撤销',
      onAction: () => setKept(true),
      undo: true,
    });
  };
  return (
    <div>
      {kept ? (
        <p>
          <span data-testid="probe-item">示例待办</span>
          <button type="button" onClick={remove}>
            删除示例
          </button>
        </p>
      ) : (
        <p data-testid="probe-gone">已删除</p>
      )}
      <Toaster />
    </div>
  );
}

// The probe carries its own copy of the undo modules, so it installs their shortcut itself.
installUndoShortcut();
const host = document.createElement('div');
host.id = 'toast-probe';
document.body.appendChild(host);
createRoot(host).render(<Harness />);
