// "通用": nickname, start-up, the hotkeys, the mini bar, appearance and language. Every change
// goes through setPrefs, which also hands it to the host where needed.
import { Monitor, Moon, Sun } from 'lucide-react';
import { SectionTitle, Toggle } from '../kit';
import { capabilities } from '../platform/platform';
import { usePrefs } from '../prefs/usePrefs';
import { setWeekStart } from '../schedule/records';
import { HotkeyRecorder } from './HotkeyRecorder';
import { NICKNAME_MAX, cutText, hotkeyRowText } from './generalText';
import { SegmentedChoice, SettingsGroup, SettingsRow, StaticValue } from './rows';

export function GeneralPage() {
  const prefs = usePrefs();
  const set = prefs.setPrefs;
  return (
    <div className="flex flex-col gap-5">
      <SectionTitle>通用</SectionTitle>
      <SettingsGroup title="称呼">
        <SettingsRow
          title="怎么称呼你"
          desc="简报和问候会用它;留空就叫「你好」。"
          right={
            <input
              data-testid="nickname"
              value={prefs.nickname}
              placeholder="你的称呼"
              onChange={(e) => void set({ nickname: cutText(e.target.value, NICKNAME_MAX) })}
              className="h-8 w-40 rounded-lg border border-line-control bg-bg px-2.5 text-[13px] text-ink outline-none focus:border-accent"
            />
          }
        />
      </SettingsGroup>
      <SettingsGroup title="启动与常驻">
        {capabilities.autostart && (
          <SettingsRow
            title="开机时自动启动"
            desc="静默启动到托盘,不弹窗。"
            right={<Toggle on={prefs.autostart} onChange={(on) => void set({ autostart: on })} aria-label="开机时自动启动" />}
          />
        )}
        {capabilities.tray && (
          <SettingsRow title="关闭窗口时" desc="Nolt 关窗不退出,提醒才不会漏。" right={<StaticValue>收到托盘</StaticValue>} />
        )}
        <SettingsRow
          title="显示工具调用的详情"
          desc="每次工具调用把「形参:实参」摊开,并且把没被接受的那几次也留在对话里。开发阶段默认开着。"
          right={<Toggle on={prefs.devVerbose} onChange={(on) => void set({ devVerbose: on })} aria-label="显示工具调用的详情" />}
        />
        <SettingsRow
          title="打开时停在"
          right={
            <SegmentedChoice
              value={prefs.startView}
              onPick={(v) => void set({ startView: v })}
              options={[
                { v: 'today', label: '今天' },
                { v: 'reminders', label: '提醒' },
              ]}
            />
          }
        />
      </SettingsGroup>
      {capabilities.hotkey && (
        <SettingsGroup title="快捷键">
          <SettingsRow
            testId="hotkey-row"
            title="唤起迷你条"
            desc={hotkeyRowText(prefs.hotkey, prefs.activeHotkey)}
            right={<HotkeyRecorder />}
          />
          <SettingsRow title="从迷你条展开主窗" right={<StaticValue>Ctrl + Enter</StaticValue>} />
          <SettingsRow title="新对话" right={<StaticValue>Ctrl + N</StaticValue>} />
        </SettingsGroup>
      )}
      {capabilities.mini && (
        <SettingsGroup title="迷你条">
          <SettingsRow
            title="失去焦点就隐藏"
            desc="像输入法那样,点别处自动收。"
            right={<Toggle on={prefs.miniAutoHide} onChange={(on) => void set({ miniAutoHide: on })} aria-label="失去焦点就隐藏" />}
          />
          <SettingsRow
            title="出现位置"
            right={
              <SegmentedChoice
                value={prefs.miniPos}
                onPick={(v) => void set({ miniPos: v })}
                options={[
                  { v: 'top', label: '屏幕中上方' },
                  { v: 'center', label: '正中' },
                ]}
              />
            }
          />
        </SettingsGroup>
      )}
      <SettingsGroup title="外观与语言">
        <SettingsRow
          title="主题"
          desc="深色与浅色同源于一套 token,不是两套皮肤。"
          right={
            <SegmentedChoice
              value={prefs.appearance}
              onPick={(v) => void set({ appearance: v })}
              options={[
                { v: 'light', label: '浅色', icon: Sun },
                { v: 'dark', label: '深色', icon: Moon },
                { v: 'system', label: '跟随系统', icon: Monitor },
              ]}
            />
          }
        />
        <SettingsRow
          title="语言"
          desc="选 English 之后 Nolt 用英语回话。界面文字目前还是中文。"
          right={
            <SegmentedChoice
              value={prefs.replyLang}
              onPick={(v) => void set({ replyLang: v })}
              options={[
                { v: 'zh', label: '简体中文' },
                { v: 'en', label: 'English' },
              ]}
            />
          }
        />
        <SettingsRow
          title="一周从哪天开始"
          desc="周视图、月视图和「每周 N」的重复规则都跟着它走。"
          right={
            <SegmentedChoice
              value={prefs.weekStart}
              onPick={(v) => {
                setWeekStart(v);
                void set({ weekStart: v });
              }}
              options={[
                { v: 1, label: '周一' },
                { v: 0, label: '周日' },
              ]}
            />
          }
        />
      </SettingsGroup>
    </div>
  );
}
