// "连接" (connections to come), "账号" (the cloud account and the sync panel's place) and "关于".
import { AlertTriangle, Calendar, Inbox, Lock, Mail, MessageCircle } from 'lucide-react';
import { useEffect, useState, type ComponentType } from 'react';
import { noAccountFeatures } from '../account/loginGate';
import { useAccount } from '../account/useAccount';
import { Pill, SectionTitle } from '../kit';
import { getInternals } from '../platform/internals';
import { platform } from '../platform/platform';
import { CHECK_FAILED_TEXT, wrapApply } from '../shell/updateOffer';
import { SyncSettings } from '../sync/SyncSettings';
import { pushToast } from '../undo/toasts';
import { perfSummary } from '../usage/perf';
import { SettingsGroup, SettingsRow, StaticValue } from './rows';

const CONNECTIONS: { name: string; desc: string; plan?: string; icon: ComponentType<{ size?: number }> }[] = [
  { name: '邮箱', desc: '会议邀请、账单、快递自动变成候选日程与提醒(IMAP 只读)', plan: 'v1.1', icon: Mail },
  { name: '日历', desc: '订阅 ICS 只读,外部日程合并进视图', plan: 'v1.1', icon: Calendar },
  { name: '微信', desc: '公众号里随手发一句,Nolt 帮你记;提醒也能推到手机', icon: MessageCircle },
];

export function ConnectionsPage() {
  return (
    <div className="flex flex-col gap-3">
      <SectionTitle extra={<span className="text-[12px] text-faint">未开通</span>}>连接</SectionTitle>
      {CONNECTIONS.map(({ name, desc, plan, icon: Icon }) => (
        <div key={name} className="flex items-center gap-3 rounded-xl border border-line bg-bg px-4 py-3">
          <Icon size={18} />
          <div className="min-w-0 flex-1">
            <div className="text-[13.5px] font-medium text-ink">{name}</div>
            <div className="text-[12px] text-sub">{desc}</div>
          </div>
          <Pill>未开通</Pill>
          {plan && <span className="text-[12px] text-faint">{'计划 ' + plan}</span>}
        </div>
      ))}
      <div className="flex items-center gap-3 rounded-xl border border-line bg-bg px-4 py-3 opacity-60">
        <Inbox size={18} />
        <div className="min-w-0 flex-1">
          <div className="text-[13.5px] font-medium text-ink">收件箱</div>
          <div className="text-[12px] text-sub">
            连接开通后,抽取的候选日程/待办会统一进这里,逐条 确认 / 修改 / 忽略 后才落库——确认永远在你
          </div>
        </div>
        <Pill>未开通</Pill>
      </div>
      <p className="flex items-center gap-1.5 text-[12px] text-sub">
        <Lock size={12} />
        所有连接单独授权、随时断开;凭据只存本机。
      </p>
      <p className="flex items-center gap-1.5 text-[12px] text-danger">
        <AlertTriangle size={12} />
        Nolt 不读、也读不到你的微信聊天记录。微信通道只有一种用法:公众号消息录入与提醒推送。
      </p>
    </div>
  );
}

/** The build setting that holds the cloud service address. */
export const CLOUD_SETTING_NAME = 'VITE_NOLT_CLOUD_BASE_URL';
export const FEEDBACK_SETTING_NAME = 'VITE_NOLT_FEEDBACK_URL';
/** The feedback address of this build; empty (the default) means there is no channel yet. */
const FEEDBACK_URL: string = String(import.meta.env.VITE_NOLT_FEEDBACK_URL ?? '').trim();

function giveFeedback(): void {
  if (FEEDBACK_URL) {
    void platform.openExternal(FEEDBACK_URL).catch(() => undefined);
    return;
  }
  console.warn('[about] ' + FEEDBACK_SETTING_NAME + ' 未配置 —— 用户看到的是「' + '反馈通道未开通' + '」');
  pushToast({ text: '反馈通道未开通', icon: 'bell' });
}

/** The multi-device sync panel on the account page. */
function SyncPanelSlot({ loggedIn }: { loggedIn: boolean }) {
  return <SyncSettings authed={loggedIn} />;
}

export function AccountPage({ localReady = false }: { localReady?: boolean }) {
  const account = useAccount();
  const [confirming, setConfirming] = useState(false);
  let body;
  if (!account.enabled) {
    body = (
      <SettingsGroup title="云端">
        <SettingsRow
          title="云端未配置"
          desc={'设置 ' + CLOUD_SETTING_NAME + ' 后启用邮箱登录与云端对话;本地功能不受影响'}
          right={<StaticValue>开发模式</StaticValue>}
        />
      </SettingsGroup>
    );
  } else if (account.authed) {
    body = (
      <>
        <SettingsGroup title="云端">
          <SettingsRow
            title={account.identityMasked || account.phoneMasked || '已登录'}
            desc="验证码登录 · 未登录也能用全部本地功能"
            right={
              !confirming && (
                <button type="button" data-testid="logout" className="text-[12.5px] text-sub hover:text-ink" onClick={() => setConfirming(true)}>
                  退出登录
                </button>
              )
            }
          />
          {account.meState === 'failed' && (
            <SettingsRow
              testId="me-failed"
              title="账号信息没取到 —— 你已经登录了,日程和提醒照常。"
              right={
                <button type="button" data-testid="me-retry" className="text-[12.5px] text-accent-deep" onClick={() => void account.syncMe()}>
                  重试
                </button>
              }
            />
          )}
          {confirming && (
            <SettingsRow
              title="本地的日程、待办、记忆不受影响,退出后仍可继续使用。"
              right={
                <>
                  <button
                    type="button"
                    data-testid="logout-confirm"
                    className="text-[12.5px] text-sub"
                    onClick={() => {
                      setConfirming(false);
                      void account.logout();
                    }}
                  >
                    退出
                  </button>
                  <button type="button" className="text-[12.5px] font-medium text-accent-deep" onClick={() => setConfirming(false)}>
                    留下
                  </button>
                </>
              }
            />
          )}
        </SettingsGroup>
        <SyncPanelSlot loggedIn />
      </>
    );
  } else {
    body = (
      <>
        <SettingsGroup title="云端">
          <SettingsRow
            title="还没登录"
            desc={'登录之后能用云端对话' + '。' + noAccountFeatures(localReady) + '不需要账号,一直都能用。'}
            right={
              <button type="button" data-testid="account-login" className="text-[12.5px] font-medium text-accent-deep" onClick={() => account.openLogin()}>
                去登录
              </button>
            }
          />
        </SettingsGroup>
        <SyncPanelSlot loggedIn={false} />
      </>
    );
  }
  return (
    <div className="flex flex-col gap-5">
      <SectionTitle>账号</SectionTitle>
      {body}
    </div>
  );
}

async function shellVersion(): Promise<string> {
  const internals = getInternals();
  if (!internals) throw new Error('not in the shell');
  return String(await internals.invoke('plugin:app|version', {}));
}

export function VersionPill() {
  const [version, setVersion] = useState('…');
  useEffect(() => {
    let left = false;
    shellVersion().then(
      (v) => !left && setVersion(v),
      () => !left && setVersion('dev(浏览器预览)'),
    );
    return () => {
      left = true;
    };
  }, []);
  return <Pill>{version}</Pill>;
}

async function checkForUpdate(): Promise<void> {
  const answer = await platform.checkUpdate();
  if (answer === 'unavailable') {
    pushToast({ text: '这个构建没有更新通道 —— 新版本请手动安装 release 包', icon: 'bell' });
  } else if (answer === 'failed') {
    pushToast({ text: CHECK_FAILED_TEXT, icon: 'bell' });
  } else if (answer === 'latest') {
    pushToast({ text: '已是最新版本', icon: 'check' });
  } else {
    const apply = wrapApply(answer.apply);
    pushToast({
      text: '有新版本 ' + answer.version,
      icon: 'bell',
      ttl: 30000,
      actionLabel: '立即更新',
      onAction: () => void apply(),
    });
  }
}

const button = 'rounded-lg border border-line-control px-3 py-1 text-[12.5px] text-ink hover:bg-raised';

export function AboutPage() {
  return (
    <div className="flex flex-col gap-5">
      <SectionTitle>关于</SectionTitle>
      <SettingsGroup title="Nolt">
        <SettingsRow title="Nolt" desc="the marrowkeel · 取自时间之神 Noltan" right={<VersionPill />} />
        <SettingsRow
          title="界面响应"
          desc={'交互 → 屏上变化(不含 0.18s 的颜色过渡):' + perfSummary()}
          right={<StaticValue>本机</StaticValue>}
        />
        <SettingsRow
          title="检查更新"
          desc="这个构建没挂更新通道;正式包会自动静默检查。"
          right={
            <button type="button" className={button} onClick={() => void checkForUpdate().catch(() => undefined)}>
              检查
            </button>
          }
        />
        <SettingsRow
          title="反馈"
          desc="内测期直达问卷/群,吐槽与点子都欢迎"
          right={
            <button
              type="button"
              className={button}
              onClick={giveFeedback}
            >
              去反馈
            </button>
          }
        />
        <SettingsRow title="用户协议与隐私政策" desc="内测版还没有正式文本;数据存在哪、怎么走,见「AI 与隐私」。" />
      </SettingsGroup>
      <div className="rounded-xl border border-warn bg-warn-soft px-4 py-3 text-[12.5px] text-warn-ink">
        Nolt 会陪你聊,但它不是医生也不是心理咨询师。遇到严重的情绪困扰,请找专业的人帮忙。 产品不适合未满 18 岁独立使用。
      </div>
    </div>
  );
}
