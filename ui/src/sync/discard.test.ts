import { describe, expect, it } from 'vitest';

import { emptyState } from './model';
import { putBack, withoutItems } from './wiring';

describe('discarding the records no account owns', () => {
  it('takes the slots of removed to-dos along, and its undo keeps what arrived meanwhile', () => {
    const state = {
      ...emptyState(),
      events: [{ id: 'i1', title: '旧' }, { id: 'i2', title: '留' }],
      todos: [{ id: 'i3', title: '旧待办' }],
      slots: [{ id: 'i4', todoId: 'i3' }, { id: 'i5', todoId: 'x' }],
    };
    const { after, removed } = withoutItems(state, [{ kind: 'event', id: 'i1' }, { kind: 'todo', id: 'i3' }]);
    expect(after.events!.map((r) => r.id)).toEqual(['i2']);
    expect(after.todos).toEqual([]);
    expect(after.slots!.map((r) => r.id)).toEqual(['i5']);

    // Meanwhile a record was pulled and the discarded event came back by another road.
    const later = { ...state, ...after, events: [...after.events!, { id: 'dev2:i9', title: '刚拉下来的' }, { id: 'i1', title: '旧(新版)' }] };
    const back = putBack(later, removed);
    // Nothing of the events is missing: the pulled record and the newer copy stay as they are.
    expect(back.events).toBeUndefined();
    expect(back.todos!.map((r) => r.id)).toEqual(['i3']);
    expect(back.slots!.map((r) => r.id)).toEqual(['i5', 'i4']);
  });
});
