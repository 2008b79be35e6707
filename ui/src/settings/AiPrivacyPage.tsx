// "AI 与隐私": privacy mode and the offline engine, the remembered facts, the recently deleted
// chats, the export and the wipe of all data, and what leaves this computer and when.
import { Download, MessageSquare } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useChat } from '../assistant';
import { SESSION_TRASH_DAYS } from '../assistant/records/chatRecords';
import { LOCAL_AI_DOWNLOAD_SIZE, installLocalAi, pickLocalModel, refreshLocalAiReady, useLocalAi } from '../assistant/turn/localAi';
import { CLOUD_BASE_URL } from '../account/config';
import type { LocalAiStatus } from '../platform/types';
import { resetAgentEngine } from '../assistant/turn/turnRunner';
import { ConfirmDialog, Pill, ProgressBar, SectionTitle, Toggle } from '../kit';
import { capabilities } from '../platform/platform';
import { layoutMode } from '../platform/env';
import { usePrefs } from '../prefs/usePrefs';
import { exportAllData } from '../export/exportData';
import { revealInFolder } from '../export/download';
import { wipeAllData } from '../export/wipe';
import { WEATHER_FORECAST_BASE } from '../reminders/weather';
import { syncNow, useSyncStatus } from '../sync/wiring';
import { useAccount } from '../account/useAccount';
import { pushToast } from '../undo/toasts';
import { setTelemetryEnabled, telemetryEnabled } from '../usage/telemetry';
import { trimmedNotice } from '../assistant/records/chatRecords';
import {
  DATA_TEXTS,
  exportErrorText,
  exportFailedText,
  exportedText,
  exportedTextAfterPrompt,
  wipeRiskText,
} from './dataTexts';
import { MemoryListSection } from './MemoryListSection';
import { RowShell, rowsDrawnFirst, SETTINGS_ROW_ATTR, useRowsDrawn } from './rowsInView';
import { useMemory } from '../memory/useMemory';
import { SettingsGroup, SettingsRow } from './rows';
import { useWipeArming } from './wipeArming';

/** The host name of the weather service this build asks. */
function weatherDomain(): string {
  try {
    return new URL(WEATHER_FORECAST_BASE).hostname;
  } catch {
    return WEATHER_FORECAST_BASE;
  }
}

function monthDay(iso: string | undefined): string {
  const d = iso ? new Date(iso) : null;
  return d && !Number.isNaN(d.getTime()) ? d.getMonth() + 1 + '月' + d.getDate() + '日' : '';
}

export function DeletedChatsSection() {
  const sessions = useChat((s) => s.sessions);
  const deleted = sessions
    .filter((s) => s.deletedAt)
    .sort((a, b) => Date.parse(b.deletedAt ?? '') - Date.parse(a.deletedAt ?? ''));
  // Under the remembered facts: drawn first only as far as the facts leave room.
  const facts = useMemory((m) => m.facts.length);
  const drawn = useRowsDrawn(
    deleted.map((s) => 'c:' + s.id),
    rowsDrawnFirst() - facts,
  );
  return (
    <div className="flex flex-col gap-2">
      <SectionTitle extra={<span className="text-[12px] text-faint">{'保留 ' + SESSION_TRASH_DAYS + ' 天,到期自动清除'}</span>}>
        最近删除
      </SectionTitle>
      {deleted.length === 0 ? (
        <p className="text-[12.5px] text-faint">{'没有最近删除的对话。删除的对话会在这里保留 ' + SESSION_TRASH_DAYS + ' 天。'}</p>
      ) : (
        <div className="divide-y divide-line rounded-xl border border-line bg-bg">
          {deleted.map((s) =>
            !drawn('c:' + s.id) ? (
              <RowShell key={s.id} id={'c:' + s.id} />
            ) : (
              <div key={s.id} data-testid="deleted-chat" {...{ [SETTINGS_ROW_ATTR]: 'c:' + s.id }} className="flex items-center gap-3 px-4 py-2.5 [contain-intrinsic-size:auto_57px] [content-visibility:auto]">
                <MessageSquare size={14} />
                <div className="min-w-0 flex-1">
                  <div className="truncate text-[13px] text-ink">{s.title}</div>
                  <div className="text-[11.5px] text-faint">{'删除于 ' + monthDay(s.deletedAt)}</div>
                </div>
                <button type="button" className="text-[12.5px] text-accent-deep" onClick={() => useChat.getState().restoreSession(s.id)}>
                  恢复
                </button>
                <button
                  type="button"
                  data-testid="purge-session"
                  className="ml-6 text-[12.5px] text-danger"
                  onClick={() => useChat.getState().purgeSession(s.id)}
                >
                  立即删除
                </button>
              </div>
            ),
          )}
        </div>
      )}
    </div>
  );
}

/** The offline engine as the page shows it; readiness is asked again on showing and after each install. */
function useOfflineEngine(): { ready: boolean; busy: boolean } {
  const ready = useLocalAi((s) => s.ready);
  const busy = useLocalAi((s) => s.busy);
  useEffect(() => {
    if (!busy) void refreshLocalAiReady();
  }, [busy]);
  return { ready, busy };
}

/** Installs the offline components; after a successful install the next turn builds its agent for the engine. */
async function installOfflineEngine(): Promise<boolean> {
  const installed = await installLocalAi();
  if (installed) resetAgentEngine();
  return installed;
}

/** Picks a model file in the host's chooser; once the engine has it, the next turn builds its agent for it. */
async function pickModelFile(): Promise<void> {
  if (await pickLocalModel()) resetAgentEngine();
}

const INSTALL_STAGE_TITLE: Readonly<Record<string, string>> = {
  runtime: '正在下载离线引擎',
  model: '正在下载 AI 模型',
  copy: '正在复制模型文件',
};

/** The running install: its stage, percentage and bar. */
function InstallProgress() {
  const pct = useLocalAi((s) => s.pct);
  const stage = useLocalAi((s) => s.stage);
  const known = Number.isFinite(pct) && pct >= 0;
  return (
    <div data-testid="local-ai-progress" className="flex flex-col gap-2 px-4 py-3">
      <div className="flex items-baseline justify-between gap-3">
        <span className="text-[13.5px] font-medium text-ink">
          {Object.hasOwn(INSTALL_STAGE_TITLE, stage) ? INSTALL_STAGE_TITLE[stage] : '正在准备离线组件'}
        </span>
        <span data-testid="local-ai-percent" className="text-[12px] tabular-nums text-sub">
          {known ? Math.round(Math.min(pct, 100)) + '%' : '…'}
        </span>
      </div>
      <ProgressBar percent={known ? pct : -1} />
      <p className="text-[12px] text-faint">
        {stage === 'copy' ? '复制在后台进行,可以继续用 Nolt;复制完才会换上新模型。' : '下载在后台进行,可以继续用 Nolt;完成后离线也能对话。'}
      </p>
    </div>
  );
}

function PrivacyRows({ ready, busy }: { ready: boolean; busy: boolean }) {
  const privacyMode = usePrefs((s) => s.privacyMode);
  const syncSwitch = usePrefs((s) => s.syncEnabled);
  const loggedIn = useAccount((s) => s.authed);
  const syncOn = syncSwitch && loggedIn;
  const setPrefs = usePrefs((s) => s.setPrefs);
  const phone = layoutMode() === 'mobile';
  const [asking, setAsking] = useState(false);
  // Without a download address this build cannot fetch the engine: the user is shown where to give it one.
  const download = useLocalAi((s) => s.status?.download === true);
  const [pointed, setPointed] = useState(0);

  if (phone) {
    return (
      <SettingsRow
        title="隐私模式"
        desc={privacyMode ? '云同步已断开;关闭后恢复。' : '开启后断开云同步,日程与记忆不再上云。'}
        right={<Toggle on={privacyMode} onChange={(on) => void setPrefs({ privacyMode: on })} aria-label="隐私模式" />}
      />
    );
  }

  const turnOn = () => void setPrefs({ privacyMode: true });
  const flip = (on: boolean) => {
    if (!on) {
      void setPrefs({ privacyMode: false });
      pushToast({ text: '之后说的话会走云端;刚才那几轮仍然只在本机,不会被送出去', icon: 'bell', ttl: 7000 });
      return;
    }
    if (ready) turnOn();
    else setAsking(true);
  };
  const install = async () => {
    setAsking(false);
    if (await installOfflineEngine()) turnOn();
  };
  const prepare = () => {
    setAsking(false);
    setPointed((n) => n + 1);
  };
  const offer = download
    ? {
        desc: '开启需先下载离线 AI 组件(' + LOCAL_AI_DOWNLOAD_SIZE + ')',
        message: '隐私模式会把对话完全放在本机处理,需要先下载离线 AI 组件(' + LOCAL_AI_DOWNLOAD_SIZE + ')。' + '\n' + '现在下载吗?',
        label: '下载',
        go: () => void install(),
      }
    : {
        desc: '开启需先有本机模型:服务程序 llama-server 和一个选好的 .gguf 模型,在下面的「离线模式」里准备',
        message: '隐私模式会把对话完全放在本机处理,要由本机模型来回答:需要服务程序 llama-server,和一个选好的 .gguf 模型文件。' + '\n' + '缺什么、放在哪里,下面「离线模式」里写着。',
        label: '去准备',
        go: prepare,
      };
  return (
    <>
      <SettingsRow
        title="隐私模式"
        desc={(ready ? '开启后强制本地处理,这一轮说的话不出机、不自动抽取记忆。' : offer.desc) + (syncOn ? DATA_TEXTS.PRIVACY_STORAGE_NOTE : '')}
        right={<Toggle on={privacyMode} onChange={flip} disabled={busy} aria-label="隐私模式" />}
      />
      {asking && <ConfirmDialog title="开启隐私模式" message={offer.message} confirmLabel={offer.label} onConfirm={offer.go} onCancel={() => setAsking(false)} />}
      {busy && <InstallProgress />}
      {capabilities.localAi && <OfflineEngineRow ready={ready} busy={busy} pointed={pointed} />}
    </>
  );
}

const actionClass =
  'rounded-lg border border-line-control px-3 py-1 text-[12.5px] text-ink hover:bg-raised focus-visible:outline focus-visible:outline-2 focus-visible:outline-accent';

function Path({ children }: { children: string }) {
  return <code className="break-all font-mono text-[11.5px] text-ink">{children}</code>;
}

/** The engine's one-line state: what is missing, or what answers the chat once it is all there. */
function engineSummary(status: LocalAiStatus | null, ready: boolean, busy: boolean, stage: string): string {
  if (busy) return stage === 'copy' ? '正在复制模型…' : '下载中…';
  if (ready) return CLOUD_BASE_URL ? '已就绪 · 断网时自动接管,对话继续' : '已就绪 · 对话由本机模型回答,不出这台电脑';
  const program = status?.runtime_ready === true;
  const model = status?.model_ready === true;
  const missing = !program && !model ? '缺服务程序和模型' : !program ? '缺服务程序 llama-server' : '缺模型文件';
  return '还没准备好:' + missing + (CLOUD_BASE_URL ? '' : ' —— 现在对话用固定的规则回复');
}

/** The programs on PATH the host would not run, one after another. */
function PassedOver({ paths }: { paths: readonly string[] }) {
  return (
    <>
      PATH 里的{' '}
      {paths.map((p, i) => (
        <span key={p}>
          {i > 0 && '、'}
          <Path>{p}</Path>
        </span>
      ))}{' '}
      没有用,因为别的用户也能改动它或它所在的文件夹
    </>
  );
}

/** Where the engine looks and what it found, so the user knows what to put where. */
function EngineParts({ status }: { status: LocalAiStatus }) {
  const unsafe = status.unsafe_programs ?? [];
  return (
    <div data-testid="local-ai-needs" className="flex flex-col gap-1 px-4 pb-3 text-[12px] leading-relaxed text-sub">
      {status.runtime_ready && status.program ? (
        <>
          <p>
            服务程序:<Path>{status.program}</Path>
          </p>
          {unsafe.length > 0 && (
            <p>
              <PassedOver paths={unsafe} />。
            </p>
          )}
        </>
      ) : unsafe.length > 0 ? (
        <p>
          服务程序 llama-server:<PassedOver paths={unsafe} />。放一个能执行的 llama-server 到 <Path>{status.runtime_dir ?? ''}</Path>
          ,或装到只有你自己(或管理员)能改的 PATH 文件夹里,再点「重新检查」。
        </p>
      ) : (
        <p>
          服务程序 llama-server:没找到。放一个能执行的 llama-server 到 <Path>{status.runtime_dir ?? ''}</Path>,或装到系统的 PATH 里,再点「重新检查」。
        </p>
      )}
      {status.model_ready ? (
        <p>
          模型:<Path>{status.model_path ?? ''}</Path>
        </p>
      ) : (
        <p>
          模型:还没有。点「选择模型文件」选一个 .gguf 模型,会复制到 <Path>{status.model_path ?? ''}</Path>
          {status.download ? ';也可以点「下载模型」。' : '。这个版本没有设置模型下载地址。'}
        </p>
      )}
    </div>
  );
}

/** The offline engine: its state, what it still needs and where that goes, and the actions that can work here. */
function OfflineEngineRow({ ready, busy, pointed }: { ready: boolean; busy: boolean; pointed: number }) {
  const status = useLocalAi((s) => s.status);
  const stage = useLocalAi((s) => s.stage);
  const program = status?.runtime_ready === true;
  const model = status?.model_ready === true;
  const row = useRef<HTMLDivElement>(null);
  const [marked, setMarked] = useState(false);
  // Sent here from the privacy switch: the row comes into view, marked until the user turns elsewhere, with
  // the focus on what the engine still needs: the model's pick, or the check for the program once the
  // model is there.
  useEffect(() => {
    if (pointed === 0 || !row.current) return;
    row.current.scrollIntoView({ block: 'center' });
    const action = model && !program ? 'local-ai-recheck' : 'local-ai-pick';
    row.current.querySelector<HTMLElement>(`[data-testid="${action}"]`)?.focus();
    setMarked(true);
    // Only a new pointing moves the focus, not a change of what the row shows.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pointed]);
  // The mark goes when the user turns elsewhere on the page (the window losing the focus is not that).
  useEffect(() => {
    if (!marked) return;
    const away = (event: Event) => {
      if (!row.current?.contains(event.target as Node | null)) setMarked(false);
    };
    document.addEventListener('focusin', away);
    document.addEventListener('pointerdown', away);
    return () => {
      document.removeEventListener('focusin', away);
      document.removeEventListener('pointerdown', away);
    };
  }, [marked]);
  return (
    <div ref={row} data-testid="local-ai-row" data-pointed={marked ? '' : undefined} className={marked ? 'rounded-b-xl bg-accent-ghost' : undefined}>
      <SettingsRow
        title="离线模式"
        desc={engineSummary(status, ready, busy, stage)}
        right={
          busy ? (
            <Pill tone="accent">{stage === 'copy' ? '复制中' : '下载中'}</Pill>
          ) : (
            <>
              {ready && <Pill tone="success">已就绪</Pill>}
              {status && !program && (
                <button type="button" data-testid="local-ai-recheck" className={actionClass} onClick={() => void refreshLocalAiReady()}>
                  重新检查
                </button>
              )}
              {status?.download === true && !model && (
                <button type="button" data-testid="local-ai-install" className={actionClass} onClick={() => void installOfflineEngine()}>
                  下载模型
                </button>
              )}
              <button type="button" data-testid="local-ai-pick" className={actionClass} onClick={() => void pickModelFile()}>
                {model ? '换模型…' : '选择模型文件…'}
              </button>
            </>
          )
        }
      />
      {status?.runtime_dir && !busy && <EngineParts status={status} />}
    </div>
  );
}

function totalTrimmed(sessions: readonly { trimmed?: number }[]): number {
  return sessions.reduce((sum, s) => sum + (typeof s.trimmed === 'number' && s.trimmed > 0 ? s.trimmed : 0), 0);
}

const buttonClass = 'rounded-lg border border-line-control px-3 py-1 text-[12.5px] text-ink hover:bg-raised disabled:opacity-50';

function DataRows() {
  const sessions = useChat((s) => s.sessions);
  const syncStatus = useSyncStatus();
  const authed = useAccount((s) => s.authed);
  const syncSwitch = usePrefs((s) => s.syncEnabled);
  const syncOn = syncSwitch && authed;
  const view = usePrefs((s) => s.view);
  const [failed, setFailed] = useState<string[]>([]);
  const [message, setMessage] = useState<string | null>(null);
  const [exporting, setExporting] = useState(false);
  const wipeRow = useRef<HTMLDivElement>(null);
  const { armed, arm, disarm } = useWipeArming(wipeRow, view);
  const trimmed = totalTrimmed(sessions);

  const runExport = async () => {
    setFailed([]);
    try {
      const result = await exportAllData();
      setFailed(result.failed);
      pushToast({
        text: exportedText(result.artifacts, result.trimmed),
        icon: 'check',
        ...(result.savedTo ? { actionLabel: '打开文件夹', onAction: () => void revealInFolder(result.savedTo!).catch(() => undefined) } : {}),
      });
    } catch (error) {
      console.error('[export] 导出没成功', error);
      pushToast({ text: exportErrorText(error), icon: 'bell' });
    }
  };

  const exportFirst = async () => {
    if (exporting) return;
    setFailed([]);
    setMessage(null);
    setExporting(true);
    try {
      const result = await exportAllData();
      setFailed(result.failed);
      setMessage(exportedTextAfterPrompt(result.artifacts, result.trimmed));
    } catch (error) {
      console.error('[export] 导出没成功', error);
      pushToast({ text: exportErrorText(error), icon: 'bell' });
    } finally {
      setExporting(false);
      arm();
    }
  };

  const pressWipe = () => {
    if (!armed) {
      arm();
      return;
    }
    disarm();
    wipeAllData().catch((error: unknown) => {
      const text = typeof error === 'string' ? error : String((error as Error)?.message ?? error);
      pushToast({ text: '清除没完成 —— ' + text, icon: 'bell' });
    });
  };

  return (
    <SettingsGroup title="数据">
      <SettingsRow
        title="导出我的数据"
        desc="本机全部数据 → 一份 JSON(按库里的每一项,不挑);日程另出一份 ICS"
        note={trimmed > 0 ? trimmedNotice(trimmed) : undefined}
        warn={failed.length > 0 ? exportFailedText(failed) : undefined}
        right={
          <button type="button" data-testid="export-data" className={buttonClass + ' inline-flex items-center gap-1'} onClick={() => void runExport()}>
            <Download size={13} /> 导出
          </button>
        }
      />
      <SettingsRow
        rootRef={wipeRow}
        testId="wipe-row"
        title="清除全部数据"
        desc={
          '抹掉本机的全部数据 —— 对话、日程、待办、时间槽、记忆、目标与习惯(含全部打卡)、专注记录、提醒记录、偏好,一样不留;应用里就找不回来了。每天自生的那几条提醒(简报、喝水、回顾)会重新出现 —— 那是新生成的,不是没清掉' +
          '。' +
          wipeRiskText(syncStatus, syncOn)
        }
        warn={armed ? [message, DATA_TEXTS.EXPORT_ONLY_NOTE].filter(Boolean).join(' ') : undefined}
        right={
          <>
            {syncOn && syncStatus.pushedTotal > 0 && syncStatus.pending > 0 && (
              <button type="button" data-testid="clear-sync-first" className={buttonClass} onClick={() => void syncNow()}>
                {DATA_TEXTS.SYNC_FIRST_LABEL}
              </button>
            )}
            {armed && (
              <button type="button" data-testid="clear-export-first" className={buttonClass} disabled={exporting} onClick={() => void exportFirst()}>
                {exporting ? '正在导出…' : '先导出一份'}
              </button>
            )}
            <button
              type="button"
              data-testid="clear-all"
              data-armed={armed ? '1' : undefined}
              onClick={pressWipe}
              className={
                'rounded-lg px-3 py-1 text-[12.5px] ' +
                (armed ? 'bg-danger font-medium text-white' : 'border border-line-control text-danger hover:bg-danger-soft')
              }
            >
              {armed ? '再点一次确认清除' : '清除'}
            </button>
          </>
        }
      />
    </SettingsGroup>
  );
}

function Disclosure({ ready }: { ready: boolean }) {
  const syncOn = usePrefs((s) => s.syncEnabled);
  const [telemetry, setTelemetry] = useState(telemetryEnabled);
  return (
    <div className="flex flex-col gap-3">
      <h3 className="text-[13px] font-semibold text-sub">
        你的数据怎么走 <small className="font-normal text-faint">{'对着代码逐条核的' + ' · 内测期还没有正式的用户协议与隐私政策'}</small>
      </h3>
      <SettingsGroup title="你用到才发生的">
        <SettingsRow
          title="日程 · 待办 · 记忆"
          desc="存在这台电脑上,本机数据库未加密;和云端 Nolt 对话时,称呼、回复语言、近期日程、近期工时,以及你最近记下的最多 8 条记忆(每轮都带,与你问什么无关)会作为上下文一起发送(隐私模式那一轮不发)。"
        />
        <SettingsRow
          title="隐私模式"
          desc={
            '这一轮只走本机,说过的话不出这台电脑。让它记住的会存进记忆,以后别的对话会带上 —— 记的当下会提醒你。' +
            (syncOn ? DATA_TEXTS.PRIVACY_STORAGE_NOTE : '')
          }
        />
        <SettingsRow title="邮箱" desc="只在你登录时:收验证码;之后作为账号标识加密存在服务器。" />
        <SettingsRow title="登录令牌" desc="登录后明文存在这台电脑上,退出登录即清除;共用电脑请用完退出。" />
        <SettingsRow
          title="云端对话"
          desc={
            '内容发到我们的服务器,再转给模型提供方;随行一个由账号派生的固定编号(不是账号本身,不含邮箱或姓名),一起交给模型提供方,它能把你历次对话串起来。他们按各自的政策处理,不受我们控制。我们的服务器只记用量,不存对话内容。' +
            (ready ? '切到本机模型时,这一条走本机,不发服务器。' : '')
          }
        />
        <SettingsRow title="天气" desc={'只在你填了城市时:城市名发给第三方 ' + weatherDomain() + ' 换天气;没填就什么都不发。'} />
      </SettingsGroup>
      <SettingsGroup title="你什么都不做也会发生的">
        <SettingsRow
          title="匿名使用情况"
          desc="随机安装编号 + 版本号 + 事件名和报错;不含对话与日程内容。关掉即停,重开也换新编号。"
          right={
            <Toggle
              on={telemetry}
              onChange={(on) => {
                setTelemetryEnabled(on);
                setTelemetry(telemetryEnabled());
              }}
              aria-label="匿名使用情况"
            />
          }
        />
        {capabilities.updater && (
          <SettingsRow title="检查更新" desc="每次启动会向更新服务器发一次请求,问有没有新版本;不带账号。这个构建没挂更新通道,请求发了没答案。" />
        )}
      </SettingsGroup>
      <p className="text-[12px] text-faint">
        这份清单是对着代码逐条核出来的,但它在原理上关不上 —— 应用允许向任意 https 地址发请求。所以我们不声称完整。
      </p>
    </div>
  );
}

export function AiPrivacyPage() {
  const { ready, busy } = useOfflineEngine();
  return (
    <div className="flex flex-col gap-5">
      <SectionTitle>AI 与隐私</SectionTitle>
      <SettingsGroup title="对话">
        <PrivacyRows ready={ready} busy={busy} />
      </SettingsGroup>
      <MemoryListSection />
      <DeletedChatsSection />
      <DataRows />
      <Disclosure ready={ready} />
    </div>
  );
}
