// The skill and persona editors in Chromium against the test backend: a text saved and edited again
// starts from what was saved, so a second save never writes the old text back.
import assert from 'node:assert/strict';
import { after, describe, it } from 'node:test';
import { harnessPerTest } from './store-harness/session.mjs';

const open = harnessPerTest(after);

const SKILL_OLD = '---\nname: Review\ndescription: old\n---\n\nold text\n';
const PERSONA_OLD = '---\nname: Helper\ndescription: old\n---\n\nold text\n';

const CASES = [
  {
    what: 'skill',
    menu: 'Skills',
    script: { skills: [{ name: 'Review', dirName: 'review', description: 'old', content: SKILL_OLD }] },
    row: '[data-skill-row="review"]',
    save: 'Save Skill',
    stored: (backend) => backend.state.skills.find((s) => s.dirName === 'review').content,
  },
  {
    what: 'persona',
    menu: 'Personas',
    script: { personas: [{ id: 'helper', name: 'Helper', avatar: '', description: 'old', enabledSkills: [], content: PERSONA_OLD }] },
    row: '[data-persona-row="helper"]',
    save: 'Save Persona',
    stored: (backend) => backend.state.personas.find((p) => p.id === 'helper').content,
  },
];

describe('assistant editors', () => {
  for (const c of CASES) {
    it(`an edited ${c.what} opens again with the saved text and a second save keeps it`, async () => {
      const s = await open({ script: c.script });
      await s.eval(() => window.__storeTest.openSettings('assistants'));
      await s.page.getByRole('button', { name: c.menu }).click();
      const row = s.page.locator(c.row);
      const text = row.locator('textarea');

      await row.getByRole('button', { name: 'Edit' }).click();
      await s.page.waitForFunction((sel) => document.querySelector(`${sel} textarea`)?.value.includes('old text'), c.row);
      const edited = (await text.inputValue()).replace('old text', 'new text');
      await text.fill(edited);
      await row.getByRole('button', { name: c.save }).click();
      await text.waitFor({ state: 'detached' });
      assert.equal(c.stored(s.backend), edited);

      await row.getByRole('button', { name: 'Edit' }).click();
      await text.waitFor();
      await s.settled();
      assert.equal(await text.inputValue(), edited);
      await row.getByRole('button', { name: c.save }).click();
      await text.waitFor({ state: 'detached' });
      await s.settled();
      assert.equal(c.stored(s.backend), edited);
      assert.deepEqual(s.errors, []);
    });
  }

  // The file changes outside the editor between two openings (an agent, another window): the second
  // opening shows the new text, and a save keeps it.
  it('a skill changed on disk opens with the new text, not the cached one', async () => {
    const c = CASES[0];
    const s = await open({ script: c.script });
    await s.eval(() => window.__storeTest.openSettings('assistants'));
    await s.page.getByRole('button', { name: c.menu }).click();
    const row = s.page.locator(c.row);
    const text = row.locator('textarea');
    await row.getByRole('button', { name: 'Edit' }).click();
    await s.page.waitForFunction((sel) => document.querySelector(`${sel} textarea`)?.value.includes('old text'), c.row);
    await row.getByRole('button', { name: 'Cancel' }).click();
    await text.waitFor({ state: 'detached' });

    const changed = SKILL_OLD.replace('old text', 'changed on disk');
    s.backend.state.skills.find((k) => k.dirName === 'review').content = changed;
    await row.getByRole('button', { name: 'Edit' }).click();
    await s.page.waitForFunction((sel) => document.querySelector(`${sel} textarea`)?.value.includes('changed on disk'), c.row);
    await s.settled();
    await row.getByRole('button', { name: c.save }).click();
    await text.waitFor({ state: 'detached' });
    await s.settled();
    assert.equal(c.stored(s.backend), changed);
    assert.deepEqual(s.errors, []);
  });

  // While an editor grows open, a click's scroll-into-view or the keyboard's focus must not scroll
  // the growing box itself: its content would slide under the pointer between press and release,
  // and the click would be lost.
  it('an editor still opening keeps its buttons in place when one is scrolled to or focused', async () => {
    const c = CASES[0];
    const s = await open({ script: c.script, clock: true });
    await s.eval(() => window.__storeTest.openSettings('assistants'));
    await s.page.getByRole('button', { name: c.menu }).click();
    const row = s.page.locator(c.row);
    // Paused before its first frame, the editor has not begun to grow: all of it is clipped.
    await s.page.clock.pauseAt(Date.now() + 1000);
    await row.getByRole('button', { name: 'Edit' }).click();
    await row.locator('textarea').waitFor({ state: 'attached' });
    const shifts = await row.evaluate((el, save) => {
      const box = el.querySelector('[data-collapse]');
      const button = [...box.querySelectorAll('button')].find((b) => b.textContent === save);
      const offset = () => button.getBoundingClientRect().top - box.getBoundingClientRect().top;
      const before = offset();
      const out = {};
      for (const [how, act] of [['focus', () => button.focus()], ['scrollIntoView', () => button.scrollIntoView({ block: 'nearest' })]]) {
        act();
        out[how] = offset() - before;
      }
      return { height: box.getBoundingClientRect().height, ...out };
    }, c.save);
    assert.deepEqual(shifts, { height: 0, focus: 0, scrollIntoView: 0 });

    await s.page.clock.resume();
    await row.getByRole('button', { name: c.save }).click();
    await row.locator('textarea').waitFor({ state: 'detached' });
    assert.equal(c.stored(s.backend), SKILL_OLD);
    assert.deepEqual(s.errors, []);
  });
});
