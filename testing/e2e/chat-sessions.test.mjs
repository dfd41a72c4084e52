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
});
