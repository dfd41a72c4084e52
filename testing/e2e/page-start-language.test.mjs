// The main page of the real app starting in each of its languages, again and again: its start
// language's texts are a chunk of their own, loaded while the page's root chunk is fetched twice
// (the early fetch and the entry), which is where a start could render before its modules ran.
// Each load follows a page still loading its later parts, whose stopped loads must not make the new
// page load itself again.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { APP_URL, appSkipReason, launchApp, until } from '../lib/index.js';

const skip = appSkipReason();
const STARTS = 12;

// What a load ended on: the start-failure page, or the sidebar's new-chat button with its text;
// and how the page came there: "navigate" for the test's own load, "reload" when the page loaded
// itself again (it does after a chunk failed to load).
const startOutcome = `
  const text = document.body ? document.body.innerText : '';
  if (/Kovabox failed to start|Failed to load Kovabox/.test(text)) return { failed: text.slice(0, 400) };
  const sidebar = document.querySelector('[data-testid="sidebar"]');
  const button = sidebar && sidebar.querySelector('button');
  const how = performance.getEntriesByType('navigation')[0];
  return button ? { lang: document.documentElement.lang, newChat: button.textContent.trim(), how: how && how.type } : null;`;

// The page's console and failed loads, which the app under automation writes to its log.
const pageTrace = (logs) => logs.split('\n').filter((l) => / CONSOLE (ERROR|WARN) |^page load failed: /.test(l)).slice(-40).join('\n');

describe('main page start in each language', { skip: skip ?? false }, () => {
  let app;

  before(async () => {
    app = await launchApp();
  });

  after(async () => {
    if (app) await app.stop();
  });

  for (const [language, newChat] of [['zh-CN', '+ 新建聊天'], ['en-US', '+ New Chat']]) {
    test(`${language}: ${STARTS} starts in a row each show the page in that language`, async () => {
      const driver = app.driver;
      await driver.execute('localStorage.setItem("kova-language", arguments[0])', [language]);
      const outcomes = [];
      for (let i = 0; i < STARTS; i++) {
        await driver.navigate(`${APP_URL}?start=${i}`);
        const outcome = await until(() => driver.execute(startOutcome), { timeoutMs: 20000, what: `start ${i}` });
        if (outcome.failed || outcome.how !== 'navigate') {
          assert.fail(`start ${i}: ${JSON.stringify(outcome)}\n--- the page's errors and failed loads ---\n${pageTrace(app.logs())}`);
        }
        outcomes.push(outcome);
      }
      assert.deepEqual(outcomes, Array.from({ length: STARTS }, () => ({ lang: language, newChat, how: 'navigate' })));
    });
  }
});
