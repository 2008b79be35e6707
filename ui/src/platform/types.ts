// The shape of `platform`: one object with the same members inside the shell and in the
// browser mock, so no caller needs to know which one it talks to (the mock lacks onFocusLost and shapeWindow).

export interface Capabilities {
  tray: boolean;
  hotkey: boolean;
  autostart: boolean;
  updater: boolean;
  mini: boolean;
  localAi: boolean;
  nativeReminders: boolean;
}

export interface LocalAiStatus {
  runtime_ready: boolean;
  model_ready: boolean;
  running: boolean;
  base_url: string;
  /** The server program found, and where: "runtime", "runtime_exe" (the old name) or "path". */
  program?: string | null;
  program_source?: string | null;
  /** llama-server files on PATH passed over because another user could change them or their folder. */
  unsafe_programs?: string[];
  /** Where the engine looks for llama-server, and where its model goes. */
  runtime_dir?: string;
  model_path?: string;
  /** Whether this build has a model download address. */
  download?: boolean;
}

export interface ReminderNotice {
  id: string;
  kind: string;
  title: string;
  body: string;
  intrusive?: boolean;
}

export interface FocusToastRequest {
  at: number;
  title: string;
  body: string;
}

export interface UpdateOffer {
  version: string;
  /**
   * Downloads, verifies and installs the new version, then runs `beforeRestart` (a throw there
   * stops before the restart) and restarts into it.
   */
  apply: (beforeRestart?: () => Promise<void>) => Promise<void>;
}

/**
 * An offer; "latest" when none is newer; "unavailable" when this build has no update channel;
 * "failed" when asking failed (the server unreachable, its answer unreadable).
 */
export type UpdateCheck = UpdateOffer | 'latest' | 'unavailable' | 'failed';

/** A draft as it travels between the windows; the schedule module owns its real shape. */
export type DraftPayload = Record<string, unknown>;
export type DraftSourcePayload = Record<string, unknown> | undefined;

/**
 * How the mini bar asks: `reqId` reused for a retry of the same capture (so the main window
 * creates it once), `replaces` the id of the item that "改一下" is changing.
 */
export interface AddDraftOptions {
  reqId?: string;
  replaces?: string;
}

export interface AddDraftRequest {
  reqId: string;
  draft: DraftPayload;
  source: DraftSourcePayload;
  replaces?: string;
}

/** `refused`: the draft itself was refused (sending it again cannot help); `error` says why. */
export type AddDraftReply = { reqId: string; id: string } | { reqId: string; error: string; refused?: true };

export interface RemoveItemRequest {
  kind: string;
  id: string;
}

export type Unsubscribe = () => void;

export interface NativeActions {
  actions: unknown[];
}

export interface ExactAlarmStatus {
  supported: boolean;
  canSchedule: boolean;
}

export interface Platform {
  readonly kind: string;
  readonly capabilities: Capabilities;
  notify(title: string, body: string): Promise<void>;
  notifyReminder(item: ReminderNotice): Promise<void>;
  scheduleFocusToast(request: FocusToastRequest): Promise<boolean>;
  cancelFocusToast(): Promise<void>;
  processMemoryMb(): Promise<number>;
  getActiveHotkey(): Promise<string>;
  /** Resolves with the combination now registered (the fallback when the user's one did not take). */
  applyHotkey(combination: string): Promise<string>;
  setTrayToday(items: string[]): Promise<void>;
  setTrayCare(text: string | null | undefined, count: number | undefined): Promise<void>;
  onReminderAction(callback: (id: string, action: string) => void): Unsubscribe;
  onOpenSettings(callback: () => void): Unsubscribe;
  onPauseReminders(callback: () => void): Unsubscribe;
  onQuitRequested(callback: () => void): Unsubscribe;
  onMiniToggled(callback: () => void): Unsubscribe;
  localAi: {
    status(): Promise<LocalAiStatus>;
    install(): Promise<void>;
    /** The host's file chooser for a model file: its path, or null when the user cancels. */
    pickModel(): Promise<string | null>;
    /** Gives the engine the model file at this path (checked and copied by the host). */
    useModel(path: string): Promise<void>;
    onProgress(callback: (stage: string, percent: number) => void): Unsubscribe;
    start(): Promise<string>;
    stop(): Promise<void>;
  };
  checkUpdate(): Promise<UpdateCheck>;
  setAutostart(on: boolean): Promise<void>;
  isAutostartEnabled(): Promise<boolean | undefined>;
  onFocusLost?: (callback: () => void) => Unsubscribe;
  /**
   * The calling window's visible panels, in page pixels: where no compositor draws the window's
   * transparent parts, the shell cuts the window to them. An empty list takes the cut off.
   */
  shapeWindow?: (panels: PanelBox[]) => Promise<void>;
  hideWindow(): Promise<void>;
  showMain(): Promise<void>;
  setMiniPos(pos: string): Promise<void>;
  sayInMain(text: string): Promise<void>;
  onSayFromMini(callback: (text: string) => void): Unsubscribe;
  addDraftInMain(draft: DraftPayload, source: DraftSourcePayload, options?: AddDraftOptions): Promise<string>;
  onAddDraftFromMini(
    handler: (
      draft: DraftPayload,
      source: DraftSourcePayload,
      reqId: string,
      replaces?: string,
    ) => string | Promise<string>,
  ): Unsubscribe;
  removeInMain(kind: string, id: string): Promise<void>;
  /** The main window hands the preferences record it just saved to the other window. */
  relayPrefs(record: unknown): Promise<void>;
  /** Records relayed by the main window (heard only from it). */
  onPrefsRelayed(callback: (record: unknown) => void): Unsubscribe;
  /** The mini window hands a change of the preferences to the main window, which saves it. */
  prefsChangeInMain(partial: unknown): Promise<void>;
  /** Changes handed over by the mini window (heard only from it). */
  onPrefsChangeFromMini(callback: (partial: unknown) => void): Unsubscribe;
  onRemoveFromMini(callback: (kind: string, id: string) => void): Unsubscribe;
  openExternal(address: string): Promise<void>;
  syncNativeReminders(items: unknown[]): Promise<void>;
  setNativeQuietHours(quiet: unknown): Promise<void>;
  drainNativeActions(): Promise<NativeActions>;
  exactAlarm: {
    status(): Promise<ExactAlarmStatus>;
    openSettings(): Promise<void>;
  };
}

/** A rounded panel on the page: its box and corner radius in page pixels. */
export interface PanelBox {
  x: number;
  y: number;
  width: number;
  height: number;
  radius: number;
}
