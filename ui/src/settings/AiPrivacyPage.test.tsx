import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetLocalAiForTests, useLocalAi } from '../assistant/turn/localAi';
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
vi.mock('../assistant/turn/turnRunner', () => ({ resetAgentEngine }));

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

const RUNTIME = '/home/u/.local/share/app.nolt.desktop/local-ai/runtime';
const MODEL = '/home/u/.local/share/app.nolt.desktop/local-ai/model.gguf';

/** What the host answers: the program found (or none), whether the model is there, whether the build downloads. */
function statusSays(ready: boolean, parts: { program?: string | null; model?: boolean; download?: boolean; unsafe?: readonly string[] } = {}) {
  const program = parts.program !== undefined ? parts.program : ready ? '/usr/bin/llama-server' : null;
  vi.spyOn(platform.localAi, 'status').mockResolvedValue({
    runtime_ready: program !== null,
    model_ready: parts.model ?? ready,
    running: false,
    base_url: '',
    program,
    program_source: program ? 'path' : null,
    runtime_dir: RUNTIME,
    model_path: MODEL,
    download: parts.download ?? false,
    unsafe_programs: [...(parts.unsafe ?? [])],
  });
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
  delete (Element.prototype as Partial<Element>).scrollIntoView;
});

describe('the offline engine on the AI and privacy page', () => {
  const summary = () => within(screen.getByTestId('local-ai-row')).getAllByText(/^(还没准备好|已就绪 ·|正在复制|下载中…)/)[0].textContent;
  const needs = () => screen.getByTestId('local-ai-needs').textContent ?? '';
  const buttons = () => within(screen.getByTestId('local-ai-row')).queryAllByRole('button').map((b) => b.textContent);

  it.each([
    [
      'nothing there, no download in this build',
      false,
      {},
      '还没准备好:缺服务程序和模型 —— 现在对话用固定的规则回复',
      ['服务程序 llama-server:没找到。放一个能执行的 llama-server 到 ' + RUNTIME + ',或装到系统的 PATH 里,再点「重新检查」。', '会复制到 ' + MODEL + '。这个版本没有设置模型下载地址。'],
      ['重新检查', '选择模型文件…'],
    ],
    [
      'the program found, the model to download',
      false,
      { program: '/usr/bin/llama-server', model: false, download: true },
      '还没准备好:缺模型文件 —— 现在对话用固定的规则回复',
      ['服务程序:/usr/bin/llama-server', ';也可以点「下载模型」。'],
      ['下载模型', '选择模型文件…'],
    ],
    [
      'the model there, the program missing',
      false,
      { program: null, model: true },
      '还没准备好:缺服务程序 llama-server —— 现在对话用固定的规则回复',
      ['模型:' + MODEL],
      ['重新检查', '换模型…'],
    ],
    ['both there', true, {}, '已就绪 · 对话由本机模型回答,不出这台电脑', ['服务程序:/usr/bin/llama-server', '模型:' + MODEL], ['换模型…']],
    [
      'the only program on the PATH is one others could change',
      false,
      { program: null, model: true, unsafe: ['/tmp/bin/llama-server', '/srv/shared/llama-server'] },
      '还没准备好:缺服务程序 llama-server —— 现在对话用固定的规则回复',
      [
        '服务程序 llama-server:PATH 里的 /tmp/bin/llama-server、/srv/shared/llama-server 没有用,因为别的用户也能改动它或它所在的文件夹。放一个能执行的 llama-server 到 ' +
          RUNTIME +
          ',或装到只有你自己(或管理员)能改的 PATH 文件夹里,再点「重新检查」。',
      ],
      ['重新检查', '换模型…'],
    ],
    [
      'one passed over before the program found',
      true,
      { unsafe: ['/tmp/bin/llama-server'] },
      '已就绪 · 对话由本机模型回答,不出这台电脑',
      ['服务程序:/usr/bin/llama-serverPATH 里的 /tmp/bin/llama-server 没有用,因为别的用户也能改动它或它所在的文件夹。'],
      ['换模型…'],
    ],
  ] as const)('the engine row says what is there and what is missing: %s', async (_, ready, parts, line, details, actions) => {
    statusSays(ready, parts);
    render(<AiPrivacyPage />);
    await act(async () => undefined);
    expect(summary()).toBe(line);
    for (const detail of details) expect(needs()).toContain(detail);
    expect(buttons()).toEqual(actions);
    expect(document.body.textContent).not.toMatch(/macOS|Windows|\.exe/);
    expect(screen.queryByText('已就绪') !== null).toBe(ready);
  });

  it('a picked model file is copied with its progress, then the engine is ready and the agent rebuilt', async () => {
    const install = pendingInstall();
    const pick = vi.spyOn(platform.localAi, 'pickModel').mockResolvedValue('/home/u/下载/qwen2.5-1.5b-instruct-q4_k_m.gguf');
    let finish!: (error?: string) => void;
    const use = vi.spyOn(platform.localAi, 'useModel').mockImplementation(
      () => new Promise<void>((resolve, reject) => (finish = (error) => (error === undefined ? resolve() : reject(error)))),
    );
    statusSays(false, { program: '/usr/bin/llama-server', model: false });
    render(<AiPrivacyPage />);
    await act(async () => undefined);
    fireEvent.click(screen.getByTestId('local-ai-pick'));
    await act(async () => undefined);
    expect(pick).toHaveBeenCalledTimes(1);
    expect(use).toHaveBeenCalledWith('/home/u/下载/qwen2.5-1.5b-instruct-q4_k_m.gguf');

    install.progress('copy', 37);
    const block = screen.getByTestId('local-ai-progress');
    expect(within(block).getByText('正在复制模型文件')).toBeTruthy();
    expect(within(block).getByTestId('local-ai-percent').textContent).toBe('37%');
    expect(within(block).getByText('复制在后台进行,可以继续用 Nolt;复制完才会换上新模型。')).toBeTruthy();
    expect(summary()).toBe('正在复制模型…');
    expect(buttons()).toEqual([]);
    expect(screen.getByText('复制中')).toBeTruthy();
    expect(privacySwitch().disabled).toBe(true);

    statusSays(true);
    await act(async () => finish());
    expect(screen.queryByTestId('local-ai-progress')).toBeNull();
    expect(summary()).toBe('已就绪 · 对话由本机模型回答,不出这台电脑');
    expect(useLocalAi.getState().ready).toBe(true);
    expect(resetAgentEngine).toHaveBeenCalledTimes(1);
    expect(toastTexts()).toEqual(['模型已放好,对话由本机模型回答']);
  });

  it.each([
    ['a file that is not a model is refused and said why', '/home/u/notes.txt', '这个文件不是 GGUF 模型(文件开头没有 GGUF 标记),没有用它。请选一个 .gguf 格式的模型文件', ['模型没有用上:这个文件不是 GGUF 模型(文件开头没有 GGUF 标记),没有用它。请选一个 .gguf 格式的模型文件']],
    ['a cancelled chooser changes nothing', null, undefined, []],
  ] as const)('%s', async (_, picked, refusal, toasts) => {
    vi.spyOn(platform.localAi, 'pickModel').mockResolvedValue(picked);
    const use = vi.spyOn(platform.localAi, 'useModel').mockImplementation(async () => {
      if (refusal) throw refusal;
    });
    render(<AiPrivacyPage />);
    await act(async () => undefined);
    fireEvent.click(screen.getByTestId('local-ai-pick'));
    await act(async () => undefined);
    expect(use).toHaveBeenCalledTimes(picked ? 1 : 0);
    expect(toastTexts()).toEqual(toasts);
    expect(resetAgentEngine).not.toHaveBeenCalled();
    expect(useLocalAi.getState().ready).toBe(false);
    expect(summary()).toBe('还没准备好:缺服务程序和模型 —— 现在对话用固定的规则回复');
  });

  it('a build with a download address offers the download, with its stages and percentage', async () => {
    const install = pendingInstall();
    statusSays(false, { program: '/usr/bin/llama-server', model: false, download: true });
    render(<AiPrivacyPage />);
    await act(async () => undefined);
    fireEvent.click(screen.getByTestId('local-ai-install'));
    await act(async () => undefined);

    const block = screen.getByTestId('local-ai-progress');
    expect(within(block).getByText('正在准备离线组件')).toBeTruthy();
    expect(within(block).getByTestId('local-ai-percent').textContent).toBe('0%');
    expect(within(block).getByText('下载在后台进行,可以继续用 Nolt;完成后离线也能对话。')).toBeTruthy();
    expect(summary()).toBe('下载中…');
    expect(screen.getByText('下载中')).toBeTruthy();
    for (const [stage, percent, title, shown] of [
      ['model', 42.4, '正在下载 AI 模型', '42%'],
      ['model', -1, '正在下载 AI 模型', '…'],
      ['verify', 100, '正在准备离线组件', '100%'],
    ] as const) {
      install.progress(stage, percent);
      expect(within(block).getByText(title)).toBeTruthy();
      expect(within(block).getByTestId('local-ai-percent').textContent).toBe(shown);
    }

    statusSays(true);
    await install.finish();
    expect(screen.getByText('已就绪')).toBeTruthy();
    expect(resetAgentEngine).toHaveBeenCalledTimes(1);
    expect(toastTexts()).toEqual(['离线 AI 组件已就绪,断网也能聊了']);
  });

  it('a failed download keeps the agent as it is and tells why, claiming nothing was kept', async () => {
    const install = pendingInstall();
    statusSays(false, { program: '/usr/bin/llama-server', model: false, download: true });
    render(<AiPrivacyPage />);
    await act(async () => undefined);
    fireEvent.click(screen.getByTestId('local-ai-install'));
    await install.finish('下载模型失败: Could not resolve host: models.example');
    expect(resetAgentEngine).not.toHaveBeenCalled();
    expect(screen.getByTestId('local-ai-install')).toBeTruthy();
    expect(toastTexts()).toEqual(['离线组件下载失败:下载模型失败: Could not resolve host: models.example']);
  });

  it.each([
    ['declining the download', '取消', undefined, false],
    ['declining by Escape', 'Escape', undefined, false],
    ['an install that fails', '下载', 'no space left', false],
    ['an install that succeeds', '下载', undefined, true],
  ])('privacy mode turned on before the engine is there, in a build that downloads it: %s', async (_, answer, failure, on) => {
    const browserAsk = vi.spyOn(window, 'confirm');
    const install = pendingInstall();
    statusSays(false, { download: true });
    render(<AiPrivacyPage />);
    await act(async () => undefined);
    fireEvent.click(privacySwitch());
    const dialog = screen.getByRole('dialog', { name: '开启隐私模式' });
    expect(within(dialog).getByTestId('confirm-message').textContent).toBe('隐私模式会把对话完全放在本机处理,需要先下载离线 AI 组件(约 700 MB)。\n现在下载吗?');
    // The way forward has the focus, so Enter answers yes as the browser's dialog did.
    expect(document.activeElement).toBe(within(dialog).getByRole('button', { name: '下载' }));
    if (answer === 'Escape') fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    else fireEvent.click(within(dialog).getByRole('button', { name: answer }));
    expect(screen.queryByRole('dialog')).toBeNull();
    const accept = answer === '下载';
    if (accept) await install.finish(failure);
    expect(install.install).toHaveBeenCalledTimes(accept ? 1 : 0);
    expect(usePrefs.getState().privacyMode).toBe(on);
    expect(resetAgentEngine).toHaveBeenCalledTimes(on ? 1 : 0);
    expect(browserAsk).not.toHaveBeenCalled();
  });

  it('the download question keeps Tab among its own buttons and gives the focus back when it closes', async () => {
    statusSays(false, { download: true });
    render(<AiPrivacyPage />);
    await act(async () => undefined);
    privacySwitch().focus();
    fireEvent.click(privacySwitch());
    const dialog = screen.getByRole('dialog');
    const order = within(dialog).getAllByRole('button');
    expect(order.map((b) => b.textContent || b.getAttribute('aria-label'))).toEqual(['关闭', '取消', '下载']);
    for (const [shift, expected] of [
      [false, '关闭'],
      [false, '取消'],
      [true, '关闭'],
      [true, '下载'],
    ] as const) {
      fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey: shift });
      expect(document.activeElement?.textContent || document.activeElement?.getAttribute('aria-label')).toBe(expected);
    }
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(privacySwitch());
    expect(usePrefs.getState().privacyMode).toBe(false);
  });

  it.each([
    ['nothing there: to the model pick', {}, 'local-ai-pick'],
    ['the model there, the program not: to the check for the program', { model: true }, 'local-ai-recheck'],
  ])('without a download address, privacy mode says what it needs and sends the user to it: %s', async (_, parts, action) => {
    const install = pendingInstall();
    const shown: Element[] = [];
    // The test's document lays nothing out: the row only notes that it was brought into view.
    Element.prototype.scrollIntoView = function (this: Element) {
      shown.push(this);
    };
    statusSays(false, parts);
    render(<AiPrivacyPage />);
    await act(async () => undefined);
    expect(screen.getByText('开启需先有本机模型:服务程序 llama-server 和一个选好的 .gguf 模型,在下面的「离线模式」里准备')).toBeTruthy();
    expect(screen.queryByText(/下载离线 AI 组件/)).toBeNull();
    privacySwitch().focus();
    fireEvent.click(privacySwitch());
    const dialog = screen.getByRole('dialog', { name: '开启隐私模式' });
    expect(within(dialog).getByTestId('confirm-message').textContent).toBe(
      '隐私模式会把对话完全放在本机处理,要由本机模型来回答:需要服务程序 llama-server,和一个选好的 .gguf 模型文件。\n缺什么、放在哪里,下面「离线模式」里写着。',
    );
    fireEvent.click(within(dialog).getByRole('button', { name: '去准备' }));
    await act(async () => undefined);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(shown).toEqual([screen.getByTestId('local-ai-row')]);
    expect(document.activeElement).toBe(screen.getByTestId(action));
    // Marked until the user turns elsewhere on the page; the window losing the focus is not that.
    const marked = () => screen.getByTestId('local-ai-row').hasAttribute('data-pointed');
    act(() => void fireEvent.focusOut(document.activeElement!, { relatedTarget: null }));
    expect(marked()).toBe(true);
    act(() => privacySwitch().focus());
    expect(marked()).toBe(false);
    expect(install.install).not.toHaveBeenCalled();
    expect(usePrefs.getState().privacyMode).toBe(false);
    expect(toastTexts()).toEqual([]);
  });

  it('with the engine ready, privacy mode turns on without a question', async () => {
    statusSays(true);
    render(<AiPrivacyPage />);
    await act(async () => undefined);
    fireEvent.click(privacySwitch());
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(usePrefs.getState().privacyMode).toBe(true);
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
