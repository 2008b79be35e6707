import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Draft } from './draft';
import { DraftCard } from './DraftCard';

afterEach(cleanup);

// A memory card says what confirming does to which fact: the button does what it is called.
describe('memory confirmation card', () => {
  it.each([
    [{ kind: 'memory', title: '对花生过敏' }, 'Nolt 想记住:「对花生过敏」记住不用', null, '对花生过敏'],
    [{ kind: 'memory', title: '周三喝咖啡', memoryOp: 'update', memoryBefore: '周三不喝咖啡' }, 'Nolt 想把记忆改成:「周三喝咖啡」改不用', '原来记的是:「周三不喝咖啡」', '改成「周三喝咖啡」'],
    [{ kind: 'memory', title: '周三喝咖啡', memoryOp: 'update' }, 'Nolt 想把记忆改成:「周三喝咖啡」改不用', null, '改成「周三喝咖啡」'],
    [{ kind: 'memory', title: '住在杭州', memoryOp: 'delete' }, 'Nolt 想忘掉:「住在杭州」忘掉不用', null, '忘掉「住在杭州」'],
  ] as [Draft, string, string | null, string][])('%j', (draft, row, before, decided) => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    const { rerender } = render(<DraftCard draft={draft} onConfirm={onConfirm} onCancel={onCancel} />);
    const card = screen.getByTestId('draft-card');
    expect(card.firstElementChild!.textContent).toBe(row);
    expect(screen.queryByTestId('memory-card-before')?.textContent ?? null).toBe(before);
    const [confirm, cancel] = card.querySelectorAll('button');
    fireEvent.click(cancel);
    expect(onCancel).toHaveBeenCalledTimes(1);
    fireEvent.click(confirm);
    expect(onConfirm).toHaveBeenCalledWith(draft);

    rerender(<DraftCard draft={draft} state="accepted" onConfirm={onConfirm} onCancel={onCancel} />);
    expect(screen.getByTestId('draft-decided').textContent).toBe(decided + '已采纳');
  });
});
