// The settings screens in the real app against the test backend the shell starts as its sidecar:
// a scheduled trigger made from an English phrase, and a shortcut changed in the settings that the
// main window then follows.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { appSkipReason, launchApp, until } from '../lib/index.js';

const skip = appSkipReason();
const CTRL = '\uE009';
const SHIFT = '\uE008';
const RELEASE = '\uE000';
const BACKSPACE = '\uE003';

const find = (driver, css, what = css) => until(async () => (await driver.findElements(css))[0], { timeoutMs: 15000, what });

// Clicks the first element matching `css` whose trimmed text is `text`.
const clickText = (driver, css, text) => until(async () => driver.execute(`
  const el = [...document.querySelectorAll(${JSON.stringify(css)})].find((e) => e.textContent.trim() === ${JSON.stringify(text)});
  if (!el) return false;
  el.click();
  return true;`), { timeoutMs: 15000, what: `${css} "${text}"` });

describe('settings screens in the app', { skip: skip ?? false }, () => {
  let app;
  before(async () => {
    app = await launchApp();
    await find(app.driver, '[data-testid=main-chat-view]');
  });
  after(async () => {
    if (app) await app.stop();
  });

  test('a scheduled trigger created from an English phrase reaches the backend', async () => {
    const { driver, backend } = app;
    await driver.click(await find(driver, 'button[aria-label="Scheduled tasks"]'));
    await clickText(driver, '[data-triggers-panel] button', '+ New Trigger');
    // Erase the preset schedule ("0 9 * * *"), then type the phrase.
    await driver.sendKeys(await find(driver, '#trigger-schedule'), `${BACKSPACE.repeat(9)}every Monday at 8am`);
    await until(async () => driver.execute("return document.querySelector('[data-schedule-parse] .font-mono')?.textContent === '0 8 * * 1'"),
      { timeoutMs: 5000, what: 'the parsed schedule' });
    await driver.sendKeys(await find(driver, '#trigger-message'), 'Post the weekly status summary');
    await clickText(driver, '[data-trigger-editor] button', 'Create Trigger');

    const save = await backend.waitFor({ dir: 'in', channel: 'triggers.cronSave' }, { timeoutMs: 15000 });
    const { job } = save.frame.params;
    assert.equal(job.schedule, '0 8 * * 1');
    assert.equal(job.name, 'Post the weekly status s…');
    assert.equal(job.message, 'Post the weekly status summary');
    assert.match(job.scheduleDescription, /[\u4e00-\u9fff]/);
    assert.equal(job.enabled, true);
    const row = await until(async () => driver.execute(`
      const row = document.querySelector('[data-trigger-row="${job.id}"]');
      return row && !document.querySelector('[data-trigger-editor]') && row.querySelector('[data-badge]').textContent;`),
    { timeoutMs: 15000, what: 'the new job in the list' });
    assert.equal(row, 'Active');
    await driver.execute("document.querySelector('[data-triggers-dialog] button.absolute')?.click()");
    await until(async () => driver.execute("return !document.querySelector('[data-triggers-dialog]')"), { timeoutMs: 5000, what: 'the dialog closed' });
  });

  test('a shortcut changed in the settings takes effect in the main window', async () => {
    const { driver, backend } = app;
    const collapsed = () => driver.execute("return document.querySelector('[data-testid=sidebar]').dataset.collapsed");
    assert.equal(await collapsed(), 'false');

    await clickText(driver, '[data-testid=sidebar] button', 'Settings');
    await find(driver, '[data-tab="shortcuts"]');
    await driver.execute("document.querySelector('[data-tab=\"shortcuts\"]').click()");
    const chip = await find(driver, '[data-shortcut-action="toggleSidebar"] [data-binding-chip]');
    await driver.execute("document.querySelector('[data-shortcut-action=\"toggleSidebar\"] [data-binding-chip]').click()");
    await until(async () => driver.execute("return document.querySelector('[data-shortcut-action=\"toggleSidebar\"] [data-binding-chip]').textContent === 'Press a key...'"),
      { timeoutMs: 5000, what: 'capture to start' });
    await driver.sendKeys(chip, `${CTRL}${SHIFT}j${RELEASE}`);

    const set = await until(async () => (await backend.frames({ dir: 'in', channel: 'config.set' })).find((f) => f.frame.params?.key === 'shortcuts'),
      { timeoutMs: 15000, what: 'the shortcuts write' });
    assert.deepEqual(set.frame.params.value.bindings.toggleSidebar, [{ key: 'j', mod: true, shift: true }]);
    assert.deepEqual(set.frame.params.value.bindings.closeTab, [{ key: 'w', mod: true }]);
    await until(async () => (await backend.state()).config.shortcuts?.bindings?.toggleSidebar?.[0]?.key === 'j',
      { timeoutMs: 5000, what: 'the stored value' });

    await find(driver, '[data-settings-view] header button');
    // A script click, like the tab clicks above: WebDriver's own click was refused as "not interactable" now and then.
    await driver.execute("document.querySelector('[data-settings-view] header button').click()");
    await until(async () => driver.execute("return !document.querySelector('[data-settings-view]')"), { timeoutMs: 5000, what: 'the settings closed' });
    const body = await driver.findElement('body');
    // The old combination does nothing any more; the new one folds the sidebar.
    await driver.sendKeys(body, `${CTRL}b${RELEASE}`);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(await collapsed(), 'false');
    await driver.sendKeys(body, `${CTRL}${SHIFT}j${RELEASE}`);
    await until(async () => (await collapsed()) === 'true', { timeoutMs: 5000, what: 'the sidebar folded' });
  });
});
