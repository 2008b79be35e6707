import { describe, expect, it } from 'vitest';
import type { Todo } from '../schedule/records';
import { goalLinksTracker, linkedTodos, linksOf } from './goals';

const todo = (id: string, goalId?: string, done = false): Todo => ({ id, title: id, priority: 'mid', done, goalId, activity: [] });

type Change = (todos: Todo[]) => Todo[];
const edit = (id: string, patch: Partial<Todo>): Change => (todos) => todos.map((t) => (t.id === id ? { ...t, ...patch } : t));

const START = [todo('t1', 'g1'), todo('t2', 'g1', true), todo('t3', 'g2'), todo('t4'), todo('t5', 'g3')];
const GOALS = ['g1', 'g2', 'g3', 'g4'];

describe('goalLinksTracker', () => {
  // Each step changes the to-dos as the schedule does (a new list, the changed records replaced)
  // and names the goals whose linked to-dos changed; every other goal keeps its very list.
  const steps: Array<[string, Change, string[]]> = [
    ['a linked to-do completed', edit('t1', { done: true }), ['g1']],
    ['an unlinked to-do renamed', edit('t4', { title: 'x' }), []],
    ['a to-do linked to a goal without any', edit('t4', { goalId: 'g4' }), ['g4']],
    ['a to-do moved from one goal to another', edit('t3', { goalId: 'g1' }), ['g1', 'g2']],
    ['a linked to-do deleted', (todos) => todos.filter((t) => t.id !== 't5'), ['g3']],
    ['a linked to-do added in front', (todos) => [todo('t6', 'g4'), ...todos], ['g4']],
    ['the same records in a new list', (todos) => [...todos], []],
    ['a to-do unlinked', edit('t2', { goalId: undefined }), ['g1']],
  ];

  it('after every change gives what one pass per goal gives, and a new list only to the goals it touched', () => {
    const track = goalLinksTracker();
    let todos = START;
    let links = track(todos);
    for (const [what, change, touched] of steps) {
      todos = change(todos);
      const before = links;
      links = track(todos);
      for (const goalId of GOALS) {
        expect(linksOf(links, goalId), `${what}: ${goalId}`).toEqual(linkedTodos(goalId, todos));
        expect(linksOf(links, goalId) !== linksOf(before, goalId), `${what}: ${goalId} redrawn`).toBe(touched.includes(goalId));
      }
    }
    expect(track(todos)).toBe(links);
  });
});
