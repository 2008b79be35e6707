// Remembered facts, goals, habits and chats survive a restart of the real app whole: what the
// hydrated stores hold after the restart is what the database holds, and a deleted goal comes
// back first by a real click on its toast's "撤销".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, startApp, stopApp } from './lib/app.mjs';
import { clickToastAction, inStores, kv, waitHydrated } from './lib/stores.mjs';
import { waitFor } from './lib/webdriver.mjs';

const STATE = `const s = (n) => stores[n].getState();
  return {
    facts: s('memory').facts,
    goals: { goals: s('goals').goals, goalTrash: s('goals').goalTrash, habits: s('goals').habits, habitTrash: s('goals').habitTrash },
    sessions: s('chat').sessions,
  };`;

test('a fact, a goal, a habit with a check-in and a renamed chat come back after a restart; a deleted goal comes back by its undo', async () => {
  let app = await launchApp();
  const { home } = app;
  try {
    await waitHydrated(app);
    const made = await inStores(
      app,
      `const factId = stores.memory.getState().add('周末喜欢去爬山');
       const goalId = stores.goals.getState().addGoal({ title: '跑完半马', targetAt: '2027-04-01' });
       const olderGoal = stores.goals.getState().addGoal({ title: '读完十本书', targetNote: '读完就算' });
       const habitId = stores.goals.getState().addHabit({ title: '拉伸', cadence: { per: 'day', times: 2 }, checkIns: [] });
       const checked = stores.goals.getState().checkIn(habitId);
       const chat = stores.chat.getState();
       chat.renameSession(chat.activeId, '周末计划');
       return { factId, goalId, olderGoal, habitId, checked, sessionId: chat.activeId };`,
    );
    assert.equal(made.checked, 'wrote');
    for (const id of [made.factId, made.goalId, made.olderGoal, made.habitId]) assert.match(id, /^[mgh]\d+$/);
    await inStores(app, 'return Promise.all(["memory", "goals", "chat"].map((n) => stores[n].getState().writesSettled())).then(() => true)');
    await app.stop();

    app = await startApp(home);
    await waitHydrated(app);
    const after = await inStores(app, STATE);
    assert.deepEqual(after.facts, kv(home, 'memories'));
    assert.deepEqual(after.goals, kv(home, 'goals'));
    assert.deepEqual(after.sessions, kv(home, 'sessions'));
    assert.deepEqual(after.facts.map((f) => [f.id, f.text]), [[made.factId, '周末喜欢去爬山']]);
    assert.deepEqual(after.goals.goals.map((g) => g.id), [made.olderGoal, made.goalId]);
    assert.equal(after.goals.habits[0].checkIns.length, 1);
    assert.equal(after.sessions.find((s) => s.id === made.sessionId).title, '周末计划');

    await inStores(app, 'stores.goals.getState().remove("goal", arguments[0]); return true', [made.goalId]);
    assert.deepEqual((await inStores(app, STATE)).goals.goals.map((g) => g.id), [made.olderGoal]);
    await clickToastAction(app, '「跑完半马」删了', '撤销');
    await waitFor(() => inStores(app, 'return stores.goals.getState().goals[0].id === arguments[0]', [made.goalId]), {
      what: 'the goal put back first',
    });
    await waitFor(() => kv(home, 'goals').goals[0]?.id === made.goalId, { what: 'the goal back first on disk' });
    assert.deepEqual(kv(home, 'goals').goalTrash, []);
  } finally {
    await stopApp(app);
  }
});
