// The chat's messages in the real app against the scripted agent: "hello" + Enter shows the user's
// bubble, the answer streams in as Markdown with the cursor until it is complete, and a permission
// prompt inside the answer is answered with a click.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { appSkipReason, launchApp, until } from '../lib/index.js';

const skip = appSkipReason();

const OPTIONS = [
  { optionId: 'yes', name: 'Allow', kind: 'allow_once' },
  { optionId: 'no', name: 'Reject', kind: 'reject_once' },
];
const text = (t) => ({ op: 'append_text', text: t });

// The answer pauses at the prompt, so the half-written answer can be looked at while it streams.
const AGENT = {
  steps: [
    text('Here is **bold** '), text('and `code`.\n\n'),
    { op: 'add_tool_call', toolCallId: 't1', name: 'Bash', kind: 'execute', rawInput: JSON.stringify({ command: 'ls' }) },
    { event: { channel: 'permissions.onRequest', data: { requestId: 'r1', toolCall: { toolCallId: 't1', title: 'Run ls' }, options: OPTIONS } } },
    { awaitPermission: 'r1' },
    { op: 'update_tool_call', toolCallId: 't1', status: 'completed', content: [{ type: 'content', content: { type: 'text', text: 'a.txt' } }] },
    text('\n\n- one\n'), text('- two\n\n'), text('```js\nconst x = 1\n```\n'),
  ],
  intervalMs: 60,
};

const clickText = (driver, css, text) => until(async () => driver.execute(`
  const el = [...document.querySelectorAll(${JSON.stringify(css)})].find((e) => e.textContent.trim().endsWith(${JSON.stringify(text)}));
  if (!el) return false;
  el.click();
  return true;`), { timeoutMs: 15000, what: `${css} "${text}"` });

// What the last assistant bubble shows.
const answer = (driver) => driver.execute(`
  const b = [...document.querySelectorAll('[data-role=assistant]')].pop();
  return b && {
    cursor: !!b.querySelector('[data-streaming-cursor]'),
    strong: b.querySelector('strong')?.textContent.replace(/\\u200b/g, '') ?? null,
    code: [...b.querySelectorAll('.markdown-body code')].map((c) => c.textContent),
    items: [...b.querySelectorAll('.markdown-body li')].map((li) => li.textContent),
    prompt: !!b.querySelector('[data-tool-call=t1] [data-permission-request=r1]'),
  };`);

describe('chat messages in the app', { skip: skip ?? false }, () => {
  let app;
  before(async () => {
    app = await launchApp();
    await app.backend.setAgent(AGENT);
  });
  after(async () => {
    if (app) await app.stop();
  });

  test('a sent message, its streamed Markdown answer and an answered permission prompt', async () => {
    const { driver, backend } = app;
    await clickText(driver, '[data-testid=welcome] button', 'New Chat');
    const picker = await until(async () => (await driver.findElements('[data-testid=project-picker] input'))[0], { timeoutMs: 5000, what: 'the picker' });
    await driver.sendKeys(picker, `${app.home}/project\uE007`);
    await clickText(driver, '[data-testid=agent-selection] button', 'Claude Code');
    const input = await until(async () => (await driver.findElements('[data-testid=composer-input]:not([disabled])'))[0],
      { timeoutMs: 15000, what: 'an enabled composer' });
    await driver.sendKeys(input, 'hello\uE007');

    await until(async () => driver.execute(`return [...document.querySelectorAll('[data-role=user]')].some((b) => b.textContent.includes('hello'))`),
      { timeoutMs: 5000, what: 'the user bubble' });
    // Paused at the prompt: rendered Markdown so far, the cursor, the prompt inside its tool call.
    const midway = await until(async () => {
      const a = await answer(driver);
      return a?.prompt ? a : null;
    }, { timeoutMs: 15000, what: 'the prompt in the answer' });
    assert.deepEqual(midway, { cursor: true, strong: 'bold', code: ['code'], items: [], prompt: true });

    const [allow] = await driver.findElements('[data-permission-request=r1] button');
    await driver.click(allow);
    const respond = await backend.waitFor({ dir: 'in', channel: 'permissions.respond' }, { timeoutMs: 5000 });
    assert.deepEqual(respond.frame.params, { requestId: 'r1', optionId: 'yes' });

    const done = await until(async () => {
      const a = await answer(driver);
      return a && !a.cursor ? a : null;
    }, { timeoutMs: 15000, what: 'the complete answer' });
    assert.equal(done.prompt, false);
    assert.deepEqual(done.items, ['one', 'two']);
    assert.deepEqual(done.code, ['code', 'const x = 1']);
    const [send] = await backend.frames({ dir: 'in', channel: 'chat.send' });
    assert.equal(send.frame.params.message, 'hello');
  });
});
