// What answers the chat's next line, as the header says it: the local model, the rule replies or the
// cloud; and the state around it: privacy mode, or offline when the cloud is what is missing.
import { useShallow } from 'zustand/react/shallow';
import { AGENT_ENABLED } from '../../account/config';
import { usePrefs } from '../../prefs';
import { cloudChat } from '../turn/cloudPath';
import { useLocalAi } from '../turn/localAi';

/** Who answers the next line; "none" when it would only be told that nothing can. */
export type Answerer = 'local' | 'rules' | 'cloud' | 'none';

export interface ChatMode {
  mode: 'privacy' | 'offline' | 'online' | null;
  answer: Answerer;
}

export interface ChatModeFacts {
  privacyMode: boolean;
  offline: boolean;
  /** The local engine has its program and model. */
  localReady: boolean;
  /** Where the last line went: null when it reached no model. */
  lastRoute: { kind: 'local' | 'cloud' | null } | null;
  /** The build has the agent service. */
  agent: boolean;
  /** The build has the cloud chat. */
  cloudChat: boolean;
}

export function chatMode(f: ChatModeFacts): ChatMode {
  // Once it has its program and model the local engine answers every line, until a line finds that
  // it does not.
  const local = f.localReady && (!f.lastRoute || f.lastRoute.kind === 'local');
  let answer: Answerer;
  if (local) answer = 'local';
  // The assistant without its engine: online the rule replies answer, offline the line is only told so.
  else if (f.agent || f.localReady) answer = f.offline ? 'none' : 'rules';
  else if (f.cloudChat && !f.privacyMode && !f.offline) answer = 'cloud';
  else answer = 'rules';
  const cloudMissing = f.offline && !local && (f.agent || f.cloudChat);
  const mode = f.privacyMode ? 'privacy' : answer === 'cloud' ? 'online' : cloudMissing ? 'offline' : null;
  return { mode, answer };
}

/** The chat's mode as the stores say it now. */
export function useChatMode(): ChatMode {
  const prefs = usePrefs(useShallow((s) => ({ privacyMode: s.privacyMode, offline: s.offline, lastRoute: s.lastRoute })));
  const localReady = useLocalAi((s) => s.ready);
  return chatMode({ ...prefs, localReady, agent: AGENT_ENABLED, cloudChat: cloudChat.enabled });
}
