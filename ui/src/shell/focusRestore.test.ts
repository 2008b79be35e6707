import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { focusOrFirstFocusable, focusRestoreTarget, startFocusRestore } from './focusRestore';

// MutationObserver callbacks run as microtasks.
const settle = () => new Promise((r) => setTimeout(r, 0));

let stop: () => void;
beforeEach(() => {
  document.body.innerHTML = '';
  stop = startFocusRestore();
});
afterEach(() => stop());

function list(n: number): HTMLUListElement {
  const ul = document.createElement('ul');
  ul.id = 'list';
  for (let i = 0; i < n; i++) {
    const li = document.createElement('li');
    // Text between the rows: a text node takes no focus.
    ul.append(document.createTextNode('\n'));
    li.innerHTML = `<button id="b${i}">row ${i}</button>`;
    li.id = `r${i}`;
    ul.append(li);
  }
  document.body.append(ul);
  return ul;
}

describe('focus restore', () => {
  it.each([
    ['a middle row goes to the next row', 3, 1, 'b2'],
    ['the last row goes to the previous row', 3, 2, 'b1'],
    ['the only row goes to the list itself', 1, 0, 'list'],
  ])('%s', async (_what, rows, removed, expected) => {
    const ul = list(rows);
    (document.getElementById(`b${removed}`) as HTMLButtonElement).focus();
    document.getElementById(`r${removed}`)!.remove();
    await settle();
    expect(document.activeElement?.id).toBe(expected);
    if (expected === 'list') expect(ul.getAttribute('tabindex')).toBe('-1');
  });

  it('leaves the focus alone when the page moved it itself, or when the removed element never had it', async () => {
    list(3);
    const opener = document.getElementById('b0') as HTMLButtonElement;
    (document.getElementById('b1') as HTMLButtonElement).focus();
    document.getElementById('r1')!.remove();
    opener.focus();
    await settle();
    expect(document.activeElement).toBe(opener);

    document.getElementById('r2')!.remove();
    await settle();
    expect(document.activeElement).toBe(opener);
  });

  it('stops when removed', async () => {
    stop();
    list(2);
    (document.getElementById('b0') as HTMLButtonElement).focus();
    document.getElementById('r0')!.remove();
    await settle();
    expect(document.activeElement).toBe(document.body);
    stop = () => {};
  });

  it('picks the first neighbour still there and its first focusable part', () => {
    const gone = document.createElement('div');
    const parent = document.createElement('section');
    parent.innerHTML = '<p>text</p><input id="field" disabled><a id="link" href="#x">x</a>';
    document.body.append(parent);
    expect(focusRestoreTarget({ parent, next: gone, previous: null })).toBe(parent);
    focusOrFirstFocusable(parent);
    expect(document.activeElement?.id).toBe('link');
    expect(focusRestoreTarget({ parent: gone, next: null, previous: null })).toBeNull();
  });
});
