// The button that records a new global hotkey: it listens to the next key press that carries
// Ctrl, Alt or Win and saves it as the preference `hotkey`, which registers it with the host.
import { Keyboard } from 'lucide-react';
import { useEffect, useState } from 'react';
import { usePrefs } from '../prefs/usePrefs';
import { pushToast } from '../undo/toasts';
import { SUPER_CODES, readHotkeyPress } from './hotkeyNotation';

export const RECORDING_PROMPT = '按下新组合键…(Esc 取消)';

export function HotkeyRecorder({ compact = false }: { compact?: boolean }) {
  const hotkey = usePrefs((s) => s.hotkey);
  const setPrefs = usePrefs((s) => s.setPrefs);
  const [recording, setRecording] = useState(false);

  useEffect(() => {
    if (!recording) return;
    const supers = new Set<string>();
    const onKeyDown = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopPropagation();
      if (SUPER_CODES.has(event.code)) supers.add(event.code);
      const outcome = readHotkeyPress(event, supers.size > 0);
      if (outcome === 'wait') return;
      setRecording(false);
      if (outcome === 'cancel') return;
      void setPrefs({ hotkey: outcome.hotkey }).catch(() => undefined);
      pushToast({ text: '快捷键已保存并生效', icon: 'check' });
    };
    const onKeyUp = (event: KeyboardEvent) => {
      supers.delete(event.code);
    };
    window.addEventListener('keydown', onKeyDown, true);
    window.addEventListener('keyup', onKeyUp, true);
    return () => {
      window.removeEventListener('keydown', onKeyDown, true);
      window.removeEventListener('keyup', onKeyUp, true);
    };
  }, [recording, setPrefs]);

  const toggle = () => setRecording((on) => !on);

  if (compact) {
    return (
      <button
        type="button"
        data-testid="hotkey-recorder"
        data-recording={recording || undefined}
        onClick={toggle}
        className={'text-[12.5px] ' + (recording ? 'text-accent-deep' : 'text-faint hover:text-sub')}
      >
        {recording ? RECORDING_PROMPT : '换个快捷键'}
      </button>
    );
  }
  return (
    <button
      type="button"
      data-testid="hotkey-recorder"
      data-recording={recording || undefined}
      onClick={toggle}
      className={
        't-press inline-flex h-8 items-center gap-1.5 rounded-lg border px-2.5 text-[12.5px] ' +
        (recording ? 'border-accent bg-accent-ghost text-accent-deep' : 'border-line-control bg-bg text-ink')
      }
    >
      <Keyboard size={13} aria-hidden="true" />
      <span>{recording ? RECORDING_PROMPT : hotkey}</span>
    </button>
  );
}
