// The panels around the chat in the real app: the chat folder's file tree, a file opened from it
// in the preview (floating over the chat in the 960 px window, docked once the window is 1200 px
// or wider), a terminal opened with Ctrl+` whose screen survives a switch to a team
// channel and back, and the channel screen in the chat column.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { appSkipReason, launchApp, until } from '../lib/index.js';

const skip = appSkipReason();
const CTRL = '\uE009';
const RELEASE = '\uE000';
const ENTER = '\uE007';

// A button by its text, or by its label where it shows only an icon (the folded sidebar).
const clickText = (driver, css, text, what = `${css} "${text}"`) => until(async () => driver.execute(`
  const el = [...document.querySelectorAll(${JSON.stringify(css)})].find((e) => (e.textContent.trim() || e.getAttribute('aria-label') || '').endsWith(${JSON.stringify(text)}));
  if (!el) return false;
  el.click();
  return true;`), { timeoutMs: 15000, what });
const textOf = (driver, css) => driver.execute(`return document.querySelector(${JSON.stringify(css)})?.innerText ?? null`);
const terminalScreen = (driver) => driver.execute(`
  const rows = document.querySelector('[data-testid=terminal-panel] .xterm-rows');
  return rows ? [...rows.children].map((r) => r.textContent.trimEnd()).join('\\n') : '';`);
const terminalShown = (driver) => driver.execute(`
  const panel = document.querySelector('[data-testid=terminal-panel]');
  return panel ? getComputedStyle(panel).display !== 'none' : null;`);
const activeTab = (driver) => driver.execute(`return document.querySelector('[data-testid=chat-tab-bar] [role=tab][aria-selected=true]')?.dataset.tabId ?? null`);

async function newChatIn(driver, folder, button) {
  await clickText(driver, button, 'New Chat');
  const input = await until(async () => (await driver.findElements('[data-testid=project-picker] input'))[0], { timeoutMs: 5000, what: 'the picker' });
  await driver.sendKeys(input, `${folder}${ENTER}`);
  await until(async () => (await driver.findElements('[data-testid=agent-selection]')).length > 0, { timeoutMs: 10000, what: 'the agent selection' });
}

describe('the panels around the chat in the app', { skip: skip ?? false }, () => {
  let app;
  let folder;
  before(async () => {
    app = await launchApp();
    folder = path.join(app.home, 'proj');
    fs.mkdirSync(folder);
    fs.writeFileSync(path.join(folder, 'notes.md'), '# Notes\n\nhello from the preview\n');
  });
  after(async () => {
    if (app) await app.stop();
  });

  test('a chat shows its folder in the tree; a file opens over the chat, then docked in a wide window', async () => {
    const { driver } = app;
    await newChatIn(driver, folder, '[data-testid=welcome] button');
    await clickText(driver, '[data-testid=agent-selection] button', 'Claude Code');
    await until(async () => (await activeTab(driver)) === 'sess_1', { timeoutMs: 15000, what: 'the chat tab' });
    await until(async () => ((await textOf(driver, '[data-testid=workspace-panel]')) ?? '').includes('notes.md'), { timeoutMs: 15000, what: 'notes.md in the tree' });
    await clickText(driver, '[data-testid=workspace-panel] [role=treeitem][data-tree-path="notes.md"]', 'notes.md');
    await until(async () => ((await textOf(driver, '[data-testid=chat-pane] [data-testid=preview-overlay]')) ?? '').includes('hello from the preview'),
      { timeoutMs: 15000, what: 'the preview over the chat' });
    assert.equal((await driver.findElements('[data-testid=preview-pane]')).length, 0);
    await driver.request('POST', driver.s('/window/rect'), { width: 1260, height: 760 });
    await until(async () => ((await textOf(driver, '[data-testid=preview-pane]')) ?? '').includes('hello from the preview'), { timeoutMs: 15000, what: 'the docked preview' });
    assert.equal((await driver.findElements('[data-testid=preview-overlay]')).length, 0);
  });

  test('Ctrl+` opens a terminal that keeps its screen across a team channel and back', async () => {
    const { driver } = app;
    const toggle = async () => {
      const composer = await until(async () => (await driver.findElements('[data-testid=composer-input]'))[0], { timeoutMs: 5000, what: 'the composer' });
      await driver.sendKeys(composer, `${CTRL}\`${RELEASE}`);
    };
    await toggle();
    await until(async () => (await terminalShown(driver)) === true, { timeoutMs: 10000, what: 'the terminal panel' });
    const keys = await until(async () => (await driver.findElements('[data-testid=terminal-panel] .xterm-helper-textarea'))[0], { timeoutMs: 10000, what: 'a terminal screen' });
    await until(async () => (await terminalScreen(driver)).includes('$'), { timeoutMs: 15000, what: 'the prompt' });
    await driver.sendKeys(keys, `echo ready-$((6*7))${ENTER}`);
    await until(async () => (await terminalScreen(driver)).includes('ready-42'), { timeoutMs: 15000, what: 'the command output' });

    await newChatIn(driver, folder, '[data-testid=sidebar] button');
    await driver.execute(`[...document.querySelectorAll('[data-testid=agent-selection] [role=radio]')].find((r) => r.textContent.trim() === 'Team').click()`);
    await clickText(driver, '[data-testid=team-setup] button', 'Create team');
    await until(async () => (await driver.findElements('[data-testid=channel-view]')).length > 0, { timeoutMs: 15000, what: 'the channel view' });
    assert.equal(await terminalShown(driver), true, 'the terminal panel stays under the channel');
    assert.match(await terminalScreen(driver), /ready-42/);

    await driver.execute(`document.querySelector('[data-testid=chat-tab-bar] [data-tab-id=sess_1]').click()`);
    await until(async () => (await activeTab(driver)) === 'sess_1', { timeoutMs: 5000, what: 'back in the chat' });
    assert.match(await terminalScreen(driver), /ready-42/, 'the screen survived the switches');
    await toggle();
    await until(async () => (await terminalShown(driver)) === false, { timeoutMs: 5000, what: 'the panel hidden again' });
  });
});
