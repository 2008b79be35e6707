// Enter tests for single-line inputs. Confirming a Chinese input-method candidate with Enter
// must never send or save, so a running composition is ruled out first.

interface EnterEvent {
  key: string;
  shiftKey: boolean;
  keyCode?: number;
  isComposing?: boolean;
  nativeEvent?: { isComposing?: boolean; keyCode?: number };
}

export function isSubmitEnter(event: EnterEvent): boolean {
  if (event.key !== 'Enter' || event.shiftKey) return false;
  if (event.isComposing || event.nativeEvent?.isComposing) return false;
  return event.keyCode !== 229 && event.nativeEvent?.keyCode !== 229;
}

export function isSubmitEnterSimple(event: EnterEvent): boolean {
  return event.key === 'Enter' && !event.shiftKey && !event.nativeEvent?.isComposing;
}
