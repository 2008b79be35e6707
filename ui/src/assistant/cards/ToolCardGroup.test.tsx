import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { ToolCallEntry } from '../records/chatRecords';
import { ToolCardGroup } from './ToolCardGroup';

const completed = (i: number): ToolCallEntry => ({
  status: 'done',
  name: 'item',
  turnId: 't1',
  batchTotal: 45,
  display: { kind: 'todo', action: 'complete', title: `待办 ${i}`, undo: { kind: 'todo', id: `i${i}`, op: 'patch', patch: { done: false } } },
});

describe('a batch of many rows', () => {
  it('draws every row in order, the last ones included, and 全部撤销 under them', () => {
    const cards = Array.from({ length: 45 }, (_, i) => completed(i));
    render(<ToolCardGroup cards={cards} ids={cards.map((_, i) => `m${i}`)} laterUser={false} onToggle={() => undefined} onUndone={() => undefined} />);
    const titles = screen.getAllByTestId('batch-row').map((row) => row.querySelector('[data-card-title]')?.textContent);
    expect(titles).toEqual(cards.map((_, i) => `已完成待办 · 待办 ${i}`));
    expect(screen.getByTestId('batch-undo-all').textContent).toBe('全部撤销');
  });
});
