// The page's side of the local model engine: whether it is ready, an install with its progress and
// toasts, and one shared start that remembers the engine's address for the turns that follow.
import { create } from 'zustand';
import { platform } from '../../platform';
import type { LocalAiStatus } from '../../platform/types';
import { pushToast } from '../../undo/toasts';

export const LOCAL_AI_DOWNLOAD_SIZE = '约 700 MB';

export interface LocalAiState {
  ready: boolean;
  busy: boolean;
  pct: number;
  stage: string;
  /** The host's last answer: what it found and where it looks. */
  status: LocalAiStatus | null;
  setReady(ready: boolean): void;
  setProgress(pct: number, stage: string): void;
  setBusy(busy: boolean): void;
}

export const useLocalAi = create<LocalAiState>()((set) => ({
  ready: false,
  busy: false,
  pct: -1,
  stage: '',
  status: null,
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
  useLocalAi.setState({ status });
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

function reason(error: unknown): string {
  return typeof error === 'string' && error ? error : error instanceof Error && error.message ? error.message : '请稍后重试';
}

/** One job on the engine's model at a time, with its progress in the store; true when it succeeded. */
function modelJob(work: () => Promise<void>, done: string, failed: (why: string) => string): Promise<boolean> {
  installing ??= (async () => {
    const store = useLocalAi.getState();
    store.setBusy(true);
    store.setProgress(0, '');
    const stop = platform.localAi.onProgress((stage, percent) => useLocalAi.getState().setProgress(percent, stage));
    try {
      await work();
      // A server still on the old model was ended by the host: the next turn starts it again.
      forgetLocalAiAddress();
      const ready = await refreshLocalAiReady();
      pushToast({ text: ready ? done : '模型已放好;还缺服务程序 llama-server', icon: 'check' });
      return true;
    } catch (error) {
      pushToast({ text: failed(reason(error)), icon: 'bell' });
      return false;
    } finally {
      stop();
      useLocalAi.getState().setBusy(false);
      installing = null;
    }
  })();
  return installing;
}

/** Downloads the model from this build's address. */
export function installLocalAi(): Promise<boolean> {
  return modelJob(() => platform.localAi.install(), '离线 AI 组件已就绪,断网也能聊了', (why) => `离线组件下载失败:${why}`);
}

/** Gives the engine the model file at `path`; the host checks it and copies it into place. */
export function takeLocalModel(path: string): Promise<boolean> {
  return modelJob(() => platform.localAi.useModel(path), '模型已放好,对话由本机模型回答', (why) => `模型没有用上:${why}`);
}

/** Asks the user for a model file in the host's file chooser; false when they cancel or it fails. */
export async function pickLocalModel(): Promise<boolean> {
  let path: string | null;
  try {
    path = await platform.localAi.pickModel();
  } catch (error) {
    pushToast({ text: `打不开文件选择框:${reason(error)}`, icon: 'bell' });
    return false;
  }
  return path ? takeLocalModel(path) : false;
}

/** Tests only. */
export function resetLocalAiForTests(): void {
  baseUrl = null;
  starting = null;
  installing = null;
  useLocalAi.setState({ ready: false, busy: false, pct: -1, stage: '', status: null });
}
