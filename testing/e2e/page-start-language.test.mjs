// The main page of the real app starting in each of its languages, again and again: its start
// language's texts are a chunk of their own, loaded while the page's root chunk is fetched twice
// (the early fetch and the entry), which is where a start could render before its modules ran.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { APP_URL, appSkipReason, launchApp, until } from '../lib/index.js';

const skip = appSkipReason();
const STARTS = 12;

// What a load ended on: the start-failure page, or the sidebar's new-chat button with its text.
const startOutcome = `
  const text = document.body ? document.body.innerText : '';
  if (/Kovabox failed to start|Failed to load Kovabox/.test(text)) return { failed: text.slice(0, 400) };
  const sidebar = document.querySelector('[data-testid="sidebar"]');
  const button = sidebar && sidebar.querySelector('button');
  return button ? { lang: document.documentElement.lang, newChat: button.textContent.trim() } : null;`;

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
        outcomes.push(await until(() => driver.execute(startOutcome), { timeoutMs: 20000, what: `start ${i}` }));
      }
      assert.deepEqual(outcomes.filter((o) => o.failed), []);
      assert.deepEqual(outcomes, Array.from({ length: STARTS }, () => ({ lang: language, newChat })));
    });
  }
});
