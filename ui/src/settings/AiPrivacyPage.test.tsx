import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetLocalAiForTests, useLocalAi } from '../assistant/localAi';
import { platform } from '../platform/platform';
import { usePrefs } from '../prefs/usePrefs';
import { resetToastsForTests, useToasts } from '../undo/toasts';
import { AiPrivacyPage } from './AiPrivacyPage';

const layout = vi.hoisted(() => ({ mode: 'desktop' as 'desktop' | 'mobile' }));
vi.mock('../platform/env', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../platform/env')>()),
  layoutMode: () => layout.mode,
}));
vi.mock('../platform/platform', async (importOriginal) => {
  const real = await importOriginal<typeof import('../platform/platform')>();
  return { ...real, capabilities: { ...real.capabilities, localAi: true } };
});
const resetAgentEngine = vi.hoisted(() => vi.fn());
vi.mock('../assistant/turnRunner', () => ({ resetAgentEngine }));

type Progress = (stage: string, percent: number) => void;

/** An install the test finishes by hand, with the progress listener the page registered. */
function pendingInstall() {
  let finish!: (error?: string) => void;
  let progress: Progress = () => undefined;
  vi.spyOn(platform.localAi, 'onProgress').mockImplementation((callback) => {
    progress = callback;
    return () => {
      progress = () => undefined;
    };
  });
  const install = vi.spyOn(platform.localAi, 'install').mockImplementation(
    () => new Promise<void>((resolve, reject) => (finish = (error) => (error === undefined ? resolve() : reject(error)))),
  );
  return { install, progress: (stage: string, percent: number) => act(() => progress(stage, percent)), finish: (error?: string) => act(async () => finish(error)) };
}

function statusSays(ready: boolean) {
  vi.spyOn(platform.localAi, 'status').mockResolvedValue({ runtime_ready: ready, model_ready: ready, running: false, base_url: '' });
}

const toastTexts = () => useToasts.getState().toasts.map((t) => t.text);
const privacySwitch = () => screen.getByLabelText('隐私模式') as HTMLButtonElement;

beforeEach(() => {
  layout.mode = 'desktop';
  resetLocalAiForTests();
  resetToastsForTests();
  resetAgentEngine.mockClear();
  usePrefs.setState({ privacyMode: false, syncEnabled: false, setPrefs: vi.fn(async (p) => void usePrefs.setState(p)) });
  statusSays(false);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('the offline engine on the AI and privacy page', () => {
  it('shows the running install with its stage and percentage, and the rows wait for it', async () => {
    const install = pendingInstall();
    render(<AiPrivacyPage />);
    await act(async () => undefined);
    expect(screen.getByText('未下载(约 700 MB);下载后断网也能聊')).toBeTruthy();
    fireEvent.click(screen.getByTestId('local-ai-install'));
    await act(async () => undefined);

    const block = screen.getByTestId('local-ai-progress');
    expect(within(block).getByText('正在准备离线组件')).toBeTruthy();
    expect(within(block).getByTestId('local-ai-percent').textContent).toBe('0%');
    expect(within(block).getByText('下载在后台进行,可以继续用 Nolt;完成后离线也能对话。')).toBeTruthy();
    expect(screen.getByText('下载中…')).toBeTruthy();
    expect(screen.getByText('下载中')).toBeTruthy();
    expect(screen.queryByTestId('local-ai-install')).toBeNull();
    expect(privacySwitch().disabled).toBe(true);

    for (const [stage, percent, title, shown] of [
      ['runtime', 42.4, '正在下载离线引擎', '42%'],
      ['model', -1, '正在下载 AI 模型', '…'],
      ['verify', 100, '正在准备离线组件', '100%'],
    ] as const) {
      install.progress(stage, percent);
      expect(within(block).getByText(title)).toBeTruthy();
      expect(within(block).getByTestId('local-ai-percent').textContent).toBe(shown);
    }

    statusSays(true);
    await install.finish();
    expect(screen.queryByTestId('local-ai-progress')).toBeNull();
    expect(screen.getByText('已就绪')).toBeTruthy();
    expect(screen.getByText('已就绪 · 断网时自动接管,对话继续')).toBeTruthy();
    expect(privacySwitch().disabled).toBe(false);
    expect(resetAgentEngine).toHaveBeenCalledTimes(1);
    expect(toastTexts()).toEqual(['离线 AI 组件已就绪,断网也能聊了']);
  });

  it('a refused install keeps the agent as it is and tells why', async () => {
    const install = pendingInstall();
    render(<AiPrivacyPage />);
    await act(async () => undefined);
    fireEvent.click(screen.getByTestId('local-ai-install'));
    await install.finish('离线模式暂不支持 macOS —— 这一版先带着云端对话用');
    expect(resetAgentEngine).not.toHaveBeenCalled();
    expect(screen.getByTestId('local-ai-install')).toBeTruthy();
    expect(toastTexts()).toEqual(['离线组件下载失败:离线模式暂不支持 macOS —— 这一版先带着云端对话用(已下载的部分会保留,重试可续传)']);
  });

  it.each([
    ['declining the download', false, undefined, false],
    ['an install that fails', true, 'no space left', false],
    ['an install that succeeds', true, undefined, true],
  ])('privacy mode turned on before the engine is there: %s', async (_, accept, failure, on) => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(accept);
    const install = pendingInstall();
    render(<AiPrivacyPage />);
    await act(async () => undefined);
    fireEvent.click(privacySwitch());
    expect(confirm).toHaveBeenCalledWith('隐私模式会把对话完全放在本机处理,需要先下载离线 AI 组件(约 700 MB)。\n现在下载吗?');
    if (accept) await install.finish(failure);
    expect(install.install).toHaveBeenCalledTimes(accept ? 1 : 0);
    expect(usePrefs.getState().privacyMode).toBe(on);
    expect(resetAgentEngine).toHaveBeenCalledTimes(on ? 1 : 0);
  });

  it('the phone layout has its own privacy row and no offline rows', async () => {
    layout.mode = 'mobile';
    render(<AiPrivacyPage />);
    await act(async () => undefined);
    expect(screen.getByText('开启后断开云同步,日程与记忆不再上云。')).toBeTruthy();
    expect(screen.queryByText('离线模式')).toBeNull();
    fireEvent.click(privacySwitch());
    expect(usePrefs.getState().privacyMode).toBe(true);
    expect(screen.getByText('云同步已断开;关闭后恢复。')).toBeTruthy();
    expect(useLocalAi.getState().busy).toBe(false);
  });
});
