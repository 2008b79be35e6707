// The settings screen: six sections on the left, the chosen section's page on the right. The
// rail's sync button asks for the account page through `settingsFocus`.
import { Bell, Info, Link2, Settings2, ShieldCheck, User } from 'lucide-react';
import { useEffect, useRef, useState, type ComponentType } from 'react';
import { useCardsInView } from '../kit';
import { usePrefs } from '../prefs/usePrefs';
import { AiPrivacyPage } from './AiPrivacyPage';
import { GeneralPage } from './GeneralPage';
import { AboutPage, AccountPage, ConnectionsPage } from './OtherPages';
import { ReminderSettingsPage } from './ReminderSettingsPage';
import { SETTINGS_ROW_ATTR, SettingsRowsDrawn } from './rowsInView';

export type SettingsSection = 'general' | 'reminders' | 'connect' | 'ai' | 'account' | 'about';

export const SETTINGS_SECTIONS: ReadonlyArray<{ key: SettingsSection; label: string; icon: ComponentType<{ size?: number }> }> = [
  { key: 'general', label: '通用', icon: Settings2 },
  { key: 'reminders', label: '提醒', icon: Bell },
  { key: 'connect', label: '连接', icon: Link2 },
  { key: 'ai', label: 'AI 与隐私', icon: ShieldCheck },
  { key: 'account', label: '账号', icon: User },
  { key: 'about', label: '关于', icon: Info },
];

const PAGES: Record<SettingsSection, ComponentType> = {
  general: GeneralPage,
  reminders: ReminderSettingsPage,
  connect: ConnectionsPage,
  ai: AiPrivacyPage,
  account: AccountPage,
  about: AboutPage,
};

export function SettingsScreen() {
  const focus = usePrefs((s) => s.settingsFocus);
  const [section, setSection] = useState<SettingsSection>(() => (focus === 'sync' ? 'account' : 'general'));
  useEffect(() => {
    if (focus === 'sync') setSection('account');
  }, [focus]);
  const Page = PAGES[section];
  const scrollBox = useRef<HTMLDivElement>(null);
  // Measured here, where the scrolling box is known by the time the page's effects run.
  const drawn = useCardsInView(scrollBox, SETTINGS_ROW_ATTR);
  return (
    <div data-testid="settings-screen" className="flex min-h-0 flex-1">
      <nav className="flex w-[190px] shrink-0 flex-col gap-0.5 border-r border-line bg-panel px-3 py-4">
        <h2 className="px-2 pb-3 text-[16px] font-semibold text-ink">设置</h2>
        {SETTINGS_SECTIONS.map(({ key, label, icon: Icon }) => (
          <button
            key={key}
            type="button"
            data-section={key}
            aria-current={key === section ? 'page' : undefined}
            onClick={() => setSection(key)}
            className={
              't-press flex h-8 items-center gap-2 rounded-lg px-2 text-[13px] ' +
              (key === section ? 'bg-accent-soft font-medium text-accent-deep' : 'text-sub hover:bg-raised hover:text-ink')
            }
          >
            <Icon size={15} />
            {label}
          </button>
        ))}
      </nav>
      <div ref={scrollBox} className="min-h-0 flex-1 overflow-y-auto">
        <div data-testid="settings-page" data-section={section} className="mx-auto max-w-[620px] px-6 py-6">
          <SettingsRowsDrawn.Provider value={drawn}>
            <Page />
          </SettingsRowsDrawn.Provider>
        </div>
      </div>
    </div>
  );
}
