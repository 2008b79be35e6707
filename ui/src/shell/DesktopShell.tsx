// The main window's frame: banners on top, then the rail and the current page; the layout is
// chosen once when the frame mounts.
import { useState, type ReactNode } from 'react';
import { AccountBanners } from '../account/AccountBanners';
import { layoutMode } from '../platform';
import { usePrefs } from '../prefs';
import { FocusPage } from '../focus/FocusPage';
import { GoalsPage } from '../goals/GoalsPage';
import { HabitsPage } from '../goals/HabitsPage';
import { RemindersPage } from '../reminders/RemindersPage';
import { SchedulePage } from '../schedule/SchedulePage';
import { SettingsScreen } from '../settings/SettingsScreen';
import { FirstTimeUse } from './FirstTimeUse';
import { NavRail, RAIL_ITEMS } from './NavRail';
import { PhoneShell } from './PhoneShell';
import { Toaster } from './Toaster';
import { UpdateBanner } from './UpdateBanner';

function PagePlaceholder({ view }: { view: string }) {
  const label = RAIL_ITEMS.find((item) => item.key === view)?.label ?? view;
  return (
    <div data-testid="page-placeholder" className="flex h-full flex-1 items-center justify-center text-[13px] text-faint">
      {label}
    </div>
  );
}

function CurrentPage({ view }: { view: string }) {
  if (view === 'today') return <SchedulePage />;

  if (view === 'habits') return <HabitsPage />;
  if (view === 'goals') return <GoalsPage />;
  if (view === 'focus') return <FocusPage />;
  if (view === 'reminders') return <RemindersPage />;
  if (view === 'settings') return <SettingsScreen />;
  return <PagePlaceholder view={view} />;
}

function GateInertFrame({ gateVisible, children }: { gateVisible: boolean; children: ReactNode }) {
  return (
    <div
      data-testid="desktop-shell"
      inert={gateVisible}
      data-gate-inert={gateVisible ? '1' : undefined}
      className="flex h-full flex-col overflow-hidden bg-bg"
    >
      {children}
    </div>
  );
}

export function DesktopShell({ gateVisible }: { gateVisible: boolean }) {
  const [layout] = useState(layoutMode);
  const view = usePrefs((s) => s.view);
  if (layout === 'mobile') return <PhoneShell gateVisible={gateVisible} />;
  return (
    <>
      <GateInertFrame gateVisible={gateVisible}>
        <UpdateBanner />
        <AccountBanners />
        <div className="flex min-h-0 flex-1">
          <NavRail />
          <div key={view} data-view={view} className="flex min-h-0 min-w-0 flex-1">
            <CurrentPage view={view} />
          </div>
        </div>
      </GateInertFrame>
      {!gateVisible && <FirstTimeUse />}
      <Toaster />
    </>
  );
}
