import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { useChat } from '../assistant';
import { useMemory } from '../memory/useMemory';
import { DeletedChatsSection } from './AiPrivacyPage';
import { MemoryListSection } from './MemoryListSection';
import { SettingsRowsDrawn } from './rowsInView';

// The screen's answer stands in for its measuring: only the rows named here are near the view.
const near = new Set(['m:m0', 'm:m1', 'c:s0']);
const drawnNear = (id: string) => near.has(id);

const fact = (i: number) => ({ id: `m${i}`, text: `第 ${i} 件事`, createdAt: '2026-03-01T00:00:00Z', category: 'people' as const });
const deletedChat = (i: number) => ({ id: `s${i}`, title: `对话 ${i}`, messages: [], createdAt: '2026-03-01T00:00:00Z', deletedAt: `2026-03-${String(20 - i).padStart(2, '0')}T00:00:00Z` });

const rows = () =>
  [...document.querySelectorAll('[data-settings-row]')].map((el) => `${el.getAttribute('data-settings-row')}${el.hasAttribute('data-shell') ? ' shell' : ''}`);

// Window heights: none, so that only the rows named near are drawn; or room for three rows.
const setWindowHeight = (h: number) => Object.defineProperty(window, 'innerHeight', { value: h, configurable: true });
const windowHeight = window.innerHeight;

afterEach(() => {
  cleanup();
  setWindowHeight(windowHeight);
});

describe('the long settings lists draw the rows near the view', () => {
  it('remembered facts: the rest are empty rows in place; a fact added later is drawn wherever it lands', () => {
    setWindowHeight(0);
    useMemory.setState({ facts: [0, 1, 2, 3].map(fact), hydrated: true });
    render(
      <SettingsRowsDrawn.Provider value={drawnNear}>
        <MemoryListSection />
      </SettingsRowsDrawn.Provider>,
    );
    expect(rows()).toEqual(['m:m0', 'm:m1', 'm:m2 shell', 'm:m3 shell']);
    expect(document.querySelectorAll('[data-testid="memory-fact"]')).toHaveLength(2);
    act(() => useMemory.setState({ facts: [...[0, 1, 2, 3].map(fact), fact(4)] }));
    expect(rows()).toEqual(['m:m0', 'm:m1', 'm:m2 shell', 'm:m3 shell', 'm:m4']);
    expect(document.querySelector('[data-settings-row="m:m4"]')?.textContent).toContain('第 4 件事');
  });

  it('recently deleted chats, newest first: the same', () => {
    setWindowHeight(0);
    useChat.setState({ sessions: [0, 1, 2].map(deletedChat) as never });
    render(
      <SettingsRowsDrawn.Provider value={drawnNear}>
        <DeletedChatsSection />
      </SettingsRowsDrawn.Provider>,
    );
    expect(rows()).toEqual(['c:s0', 'c:s1 shell', 'c:s2 shell']);
    act(() => useChat.setState({ sessions: [...[0, 1, 2].map(deletedChat), { ...deletedChat(3), deletedAt: '2026-03-30T00:00:00Z' }] as never }));
    expect(rows()).toEqual(['c:s3', 'c:s0', 'c:s1 shell', 'c:s2 shell']);
  });

  it('before anything is measured, the first two window heights of rows are drawn, in the order shown', () => {
    // Room for four rows of 57 px: the three facts (the profile one shown first) and one deleted chat.
    setWindowHeight(114);
    useMemory.setState({ facts: [fact(0), fact(1), { ...fact(3), category: 'profile' as const }], hydrated: true });
    useChat.setState({ sessions: [0, 1, 2].map(deletedChat) as never });
    render(
      <SettingsRowsDrawn.Provider value={() => false}>
        <MemoryListSection />
        <DeletedChatsSection />
      </SettingsRowsDrawn.Provider>,
    );
    expect(rows()).toEqual(['m:m3', 'm:m0', 'm:m1', 'c:s0', 'c:s1 shell', 'c:s2 shell']);
  });

  it('the rows drawn first follow the order shown, the profile facts before the others', () => {
    setWindowHeight(57);
    useMemory.setState({ facts: [fact(0), fact(1), { ...fact(3), category: 'profile' as const }], hydrated: true });
    render(
      <SettingsRowsDrawn.Provider value={() => false}>
        <MemoryListSection />
      </SettingsRowsDrawn.Provider>,
    );
    expect(rows()).toEqual(['m:m3', 'm:m0', 'm:m1 shell']);
  });

  it('without a measuring screen every row is drawn', () => {
    useMemory.setState({ facts: [0, 1, 2].map(fact), hydrated: true });
    render(<MemoryListSection />);
    expect(rows()).toEqual(['m:m0', 'm:m1', 'm:m2']);
  });
});
