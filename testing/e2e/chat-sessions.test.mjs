// A chat created in the real app's main page against the test backend the shell starts as its
// sidecar: through the welcome, the project picker and the agent selection to a tab with its status.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { appSkipReason, launchApp, until } from '../lib/index.js';

const skip = appSkipReason();

// Clicks the first element matching `css` whose text ends with `text` (after a badge), once it is there.
const clickText = (driver, css, text) => until(async () => driver.execute(`
  const el = [...document.querySelectorAll(${JSON.stringify(css)})].find((e) => e.textContent.trim().endsWith(${JSON.stringify(text)}));
  if (!el) return false;
  el.click();
  return true;`), { timeoutMs: 15000, what: `${css} "${text}"` });

describe('chat sessions in the app', { skip: skip ?? false }, () => {
  let app;
  before(async () => {
    app = await launchApp();
  });
  after(async () => {
    if (app) await app.stop();
  });

  test('a chat created from the page gets its tab with its status', async () => {
    const { driver, backend } = app;
    await clickText(driver, '[data-testid=welcome] button', 'New Chat');
    const input = await until(async () => {
      const found = await driver.findElements('[data-testid=project-picker] input');
      return found[0];
    }, { timeoutMs: 5000, what: 'the project picker' });
    await driver.sendKeys(input, `${app.home}/project\uE007`);
    await clickText(driver, '[data-testid=agent-selection] button', 'Claude Code');
    const tab = await until(async () => driver.execute(`
      const tab = document.querySelector('[data-testid=chat-tab-bar] [role=tab]:not([data-tab-id^="pending-"])');
      return tab && { id: tab.dataset.tabId, status: tab.dataset.status, title: tab.textContent };`),
    { timeoutMs: 15000, what: 'the session tab' });
    assert.deepEqual(tab, { id: 'sess_1', status: 'open', title: 'New chat' });
    const [create] = await backend.frames({ dir: 'in', channel: 'session.create' });
    assert.equal(create.frame.params.cwd, `${app.home}/project`);
    assert.equal(create.frame.params.agentType, 'claude');
    await until(async () => {
      const reports = await backend.frames({ dir: 'in', channel: 'tabs.report' });
      return reports.some((r) => r.frame.params.sessionIds?.[0] === 'sess_1');
    }, { timeoutMs: 5000, what: 'the tabs report' });
    const stored = await driver.execute("return localStorage.getItem('kova-chat-tabs')");
    assert.deepEqual(JSON.parse(stored), { [`${app.home}/project`]: ['sess_1'] });
  });

  // The engine keeps a closed chat's garbage while the page is quiet; the shell's module in the
  // web process has it given back, and the engine's own release is there to do it.
  test('a long chat deleted has the web process give its memory back, and the page goes on', async () => {
    const { driver, backend } = app;
    const answers = 120;
    const steps = [];
    for (let m = 0; m < answers; m++) {
      steps.push({ event: { channel: 'chat.onDelta', data: { delta: { op: 'start_message', messageId: `long_${m}`, timestamp: Date.now() + m } } } });
      steps.push({ event: { channel: 'chat.onDelta', data: { delta: { op: 'append_text', messageId: `long_${m}`, text: `Answer ${m}: some **words**` } } } });
      steps.push({ event: { channel: 'chat.onDelta', data: { delta: { op: 'complete', messageId: `long_${m}` } } } });
    }
    steps.push({ op: 'append_text', text: 'Done.' });
    await backend.setAgent({ steps, intervalMs: 0 });
    const input = await until(async () => (await driver.findElements('[data-testid=composer-input]:not([disabled])'))[0],
      { timeoutMs: 15000, what: 'an enabled composer' });
    await driver.sendKeys(input, 'go\uE007');
    // The list keeps its end in view: the last answer, complete.
    await until(async () => driver.execute(`const b = [...document.querySelectorAll('[data-role=assistant]')].pop();
      return !!b && b.textContent.startsWith(arguments[0]) && !b.querySelector('[data-streaming-cursor]')`, [`Answer ${answers - 1}:`]),
    { timeoutMs: 60000, what: 'the last answer' });
    assert.doesNotMatch(app.logs(), /gave back memory its page no longer used/);

    await backend.pushEvent('session.onDeleted', { sessionId: 'sess_1' });
    await until(async () => /gave back memory its page no longer used in \d+ ms/.test(app.logs()), { timeoutMs: 20000, what: 'the release line' });
    assert.doesNotMatch(app.logs(), /only its allocator was trimmed|unused memory stays with the web process/);
    // Once the release is done, the page still answers and draws: a new chat can be started.
    await clickText(driver, '[data-testid=welcome] button', 'New Chat');
    await until(async () => (await driver.findElements('[data-testid=project-picker] input'))[0], { timeoutMs: 5000, what: 'the project picker' });
  });
});
