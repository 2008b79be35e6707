import { describe, expect, it } from 'vitest';
import { chatMode, type ChatMode, type ChatModeFacts } from './chatMode';

const BASE: ChatModeFacts = { privacyMode: false, offline: false, localReady: false, lastRoute: null, agent: false, cloudChat: false };
const gone = { kind: null };
const local = { kind: 'local' as const };

describe('what the header says answers the next line', () => {
  it.each<[string, Partial<ChatModeFacts>, ChatMode]>([
    // The default build: no cloud, so never online and never offline.
    ['no cloud, no engine: the rule replies', {}, { mode: null, answer: 'rules' }],
    ['no cloud, no engine, the machine offline: still the rule replies, not offline', { offline: true }, { mode: null, answer: 'rules' }],
    ['no cloud, the engine there: the local model', { localReady: true }, { mode: null, answer: 'local' }],
    ['the engine there and the machine offline: the local model, nothing missing', { localReady: true, offline: true }, { mode: null, answer: 'local' }],
    ['the last line went to the engine', { localReady: true, lastRoute: local }, { mode: null, answer: 'local' }],
    ['the last line found the engine not answering: the rule replies', { localReady: true, lastRoute: gone }, { mode: null, answer: 'rules' }],
    ['privacy mode with the engine', { privacyMode: true, localReady: true }, { mode: 'privacy', answer: 'local' }],
    ['privacy mode without it', { privacyMode: true }, { mode: 'privacy', answer: 'rules' }],
    // A build with the cloud chat.
    ['the cloud chat, online: the cloud', { cloudChat: true }, { mode: 'online', answer: 'cloud' }],
    ['the cloud chat, offline: the cloud is what is missing', { cloudChat: true, offline: true }, { mode: 'offline', answer: 'rules' }],
    ['the cloud chat in privacy mode: not the cloud', { cloudChat: true, privacyMode: true }, { mode: 'privacy', answer: 'rules' }],
    ['the cloud chat with the engine there: the local model', { cloudChat: true, localReady: true }, { mode: null, answer: 'local' }],
    // A build with the agent service and no engine.
    ['the agent without its engine, online: the rule replies', { agent: true }, { mode: null, answer: 'rules' }],
    ['the agent without its engine, offline: nothing answers', { agent: true, offline: true }, { mode: 'offline', answer: 'none' }],
  ])('%s', (_name, facts, mode) => {
    expect(chatMode({ ...BASE, ...facts })).toEqual(mode);
  });
});
