// The chat window in the real app, as a new user meets it: a chat made in a project folder through
// the picker, a message and its streamed answer, a second tab, switching, closing a busy tab with its
// confirmation, and reloading the session.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { appSkipReason, launchApp, until } from '../lib/index.js';

const skip = appSkipReason();

const clickText = (driver, css, text, what = `${css} "${text}"`) => until(async () => driver.execute(`
  const el = [...document.querySelectorAll(${JSON.stringify(css)})].find((e) => e.textContent.trim().endsWith(${JSON.stringify(text)}));
  if (!el) return false;
  el.click();
  return true;`), { timeoutMs: 15000, what });
const bodyText = (driver) => driver.execute('return document.body.innerText');
const tabs = (driver) => driver.execute(`return [...document.querySelectorAll('[data-testid=chat-tab-bar] [role=tab]')]
  .map((t) => ({ id: t.dataset.tabId, status: t.dataset.status, active: t.getAttribute('aria-selected') === 'true', title: t.textContent }))`);
const activeSession = (driver) => driver.execute("return localStorage.getItem('kova-active-session-id')");

async function type(driver, text) {
  const input = await until(async () => (await driver.findElements('[data-testid=composer-input]:not([disabled])'))[0],
    { timeoutMs: 15000, what: 'an enabled composer' });
  await driver.sendKeys(input, text);
}

describe('the chat window in the app', { skip: skip ?? false }, () => {
  let app;
  before(async () => {
    app = await launchApp();
    await app.backend.setAgent({ reply: 'Streamed reply to {message}.', chunkSize: 3, intervalMs: 30 });
  });
  after(async () => {
    if (app) await app.stop();
  });

  test('create a chat through the picker, send a message and see the streamed answer', async () => {
    const { driver } = app;
    await clickText(driver, '[data-testid=welcome] button', 'New Chat');
    const input = await until(async () => (await driver.findElements('[data-testid=project-picker] input'))[0], { timeoutMs: 5000, what: 'the picker' });
    await driver.sendKeys(input, `${app.home}/web\uE007`);
    await clickText(driver, '[data-testid=agent-selection] button', 'Claude Code');
    await until(async () => (await tabs(driver)).some((t) => t.id === 'sess_1' && t.active), { timeoutMs: 15000, what: 'the first tab' });
    await type(driver, 'hello there\uE007');
    await until(async () => (await bodyText(driver)).includes('Streamed reply to hello there.'), { timeoutMs: 15000, what: 'the streamed answer' });
    const [send] = await app.backend.frames({ dir: 'in', channel: 'chat.send' });
    assert.equal(send.frame.params.sessionId, 'sess_1');
    assert.equal(send.frame.params.message, 'hello there');
  });

  test('open a second tab in the same folder and switch between them', async () => {
    const { driver } = app;
    await clickText(driver, '[data-testid=chat-tab-bar] button[aria-label="New chat in current project"]', '', 'the quick-create button');
    await until(async () => (await tabs(driver)).some((t) => t.id === 'sess_2' && t.active), { timeoutMs: 15000, what: 'the second tab' });
    const [, second] = await app.backend.frames({ dir: 'in', channel: 'session.create' });
    assert.equal(second.frame.params.cwd, `${app.home}/web`);
    await clickText(driver, '[data-testid=chat-tab-bar] [data-tab-id=sess_1]', '', 'the first tab');
    await until(async () => (await activeSession(driver)) === 'sess_1', { timeoutMs: 5000, what: 'sess_1 active' });
    // the virtualised list draws the switched-to session a frame or two later
    await until(async () => (await bodyText(driver)).includes('Streamed reply to hello there.'), { timeoutMs: 5000, what: 'sess_1 messages' });
  });

  test('closing a busy tab asks first, then cancels and closes', async () => {
    const { driver, backend } = app;
    await backend.setAgent({ reply: 'A long answer. '.repeat(200), chunkSize: 2, intervalMs: 50 });
    await type(driver, 'keep working\uE007');
    await until(async () => (await tabs(driver)).find((t) => t.id === 'sess_1')?.status === 'thinking', { timeoutMs: 10000, what: 'a thinking tab' });
    await driver.execute(`document.querySelector('[data-tab-id=sess_1] button[aria-label="Close tab"]').click()`);
    await until(async () => (await bodyText(driver)).includes('Close active session?'), { timeoutMs: 5000, what: 'the confirmation' });
    await clickText(driver, '[role=dialog] button', 'Close and cancel');
    await until(async () => !(await tabs(driver)).some((t) => t.id === 'sess_1'), { timeoutMs: 5000, what: 'the tab gone' });
    const order = (await backend.frames({ dir: 'in' })).map((f) => f.channel).filter((c) => c === 'chat.cancel' || c === 'session.close');
    assert.deepEqual(order.slice(-2), ['chat.cancel', 'session.close']);
    await until(async () => (await activeSession(driver)) === 'sess_2', { timeoutMs: 5000, what: 'sess_2 active' });
  });

  test('reload the session', async () => {
    const { driver, backend } = app;
    await driver.execute(`document.querySelector('[data-testid=chat-tab-bar] button[aria-label="Reload session"]').click()`);
    const reload = await backend.waitFor({ dir: 'in', channel: 'session.reload' }, { timeoutMs: 5000 });
    assert.equal(reload.frame.params.sessionId, 'sess_2');
  });
});
