// The page's side of the local model engine: whether it is ready, an install with its progress and
// toasts, and one shared start that remembers the engine's address for the turns that follow.
import { create } from 'zustand';
import { platform } from '../platform';
import type { LocalAiStatus } from '../platform/types';
import { pushToast } from '../undo/toasts';

export const LOCAL_AI_DOWNLOAD_SIZE = '约 700 MB';

export interface LocalAiState {
  ready: boolean;
  busy: boolean;
  pct: number;
  stage: string;
  setReady(ready: boolean): void;
  setProgress(pct: number, stage: string): void;
  setBusy(busy: boolean): void;
}

export const useLocalAi = create<LocalAiState>()((set) => ({
  ready: false,
  busy: false,
  pct: -1,
  stage: '',
  setReady: (ready) => set({ ready }),
  setProgress: (pct, stage) => set({ pct, stage }),
  setBusy: (busy) => set({ busy }),
}));

const NOTHING: LocalAiStatus = { runtime_ready: false, model_ready: false, running: false, base_url: '' };

let baseUrl: string | null = null;
let starting: Promise<string | null> | null = null;
let installing: Promise<boolean> | null = null;

export async function localAiStatus(): Promise<LocalAiStatus> {
  try {
    const status = await platform.localAi.status();
    return status && typeof status === 'object' ? status : NOTHING;
  } catch {
    return NOTHING;
  }
}

export async function refreshLocalAiReady(): Promise<boolean> {
  const status = await localAiStatus();
  const ready = status.runtime_ready === true && status.model_ready === true;
  useLocalAi.getState().setReady(ready);
  return ready;
}

/** The engine's address: the remembered one, else from one start shared by every caller. */
export function ensureLocalAiStarted(): Promise<string | null> {
  if (baseUrl) return Promise.resolve(baseUrl);
  starting ??= (async () => {
    try {
      if (!(await refreshLocalAiReady())) return null;
      const address = await platform.localAi.start();
      baseUrl = address || null;
      return baseUrl;
    } catch {
      return null;
    }
  })().finally(() => {
    starting = null;
  });
  return starting;
}

export function localAiBaseUrl(): string | null {
  return baseUrl;
}

/**
 * Forgets the remembered address once the engine stopped answering on it, so that the next turn that
 * needs the engine starts it again instead of calling a server that has gone.
 */
export function forgetLocalAiAddress(): void {
  baseUrl = null;
}

export function installLocalAi(): Promise<boolean> {
  installing ??= (async () => {
    const store = useLocalAi.getState();
    store.setBusy(true);
    store.setProgress(0, '');
    const stop = platform.localAi.onProgress((stage, percent) => useLocalAi.getState().setProgress(percent, stage));
    try {
      await platform.localAi.install();
      useLocalAi.getState().setReady(true);
      pushToast({ text: '离线 AI 组件已就绪,断网也能聊了', icon: 'check' });
      return true;
    } catch (error) {
      const why = typeof error === 'string' && error ? error : error instanceof Error && error.message ? error.message : '请稍后重试';
      pushToast({ text: `离线组件下载失败:${why}(已下载的部分会保留,重试可续传)`, icon: 'bell' });
      return false;
    } finally {
      stop();
      useLocalAi.getState().setBusy(false);
      installing = null;
    }
  })();
  return installing;
}

/** Tests only. */
export function resetLocalAiForTests(): void {
  baseUrl = null;
  starting = null;
  installing = null;
  useLocalAi.setState({ ready: false, busy: false, pct: -1, stage: '' });
}
