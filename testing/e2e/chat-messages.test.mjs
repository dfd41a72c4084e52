// The chat's messages in the real app against the scripted agent: "hello" + Enter shows the user's
// bubble, the answer streams in as Markdown with the cursor until it is complete, a permission
// prompt inside the answer is answered with a click, a file named in the answer opens in the
// workspace's preview, and answers that come faster than the list draws them are followed to the
// last one.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { appSkipReason, launchApp, ProtocolClient, startChat, until } from '../lib/index.js';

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
    text('\n\n- one\n'), text('- two\n\n'), text('```js\nconst x = 1\n```\n\n'), text('Notes are in `docs/notes.md`.'),
  ],
  intervalMs: 60,
};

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
    const project = path.join(app.home, 'project');
    fs.mkdirSync(path.join(project, 'docs'), { recursive: true });
    fs.writeFileSync(path.join(project, 'docs', 'notes.md'), '# Kept notes\n');
    const input = await startChat(driver, project);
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

    // The code block is highlighted (and so a <code>) a render after it first shows.
    const done = await until(async () => {
      const a = await answer(driver);
      return a && !a.cursor && a.code.length === 3 ? a : null;
    }, { timeoutMs: 15000, what: 'the complete answer' });
    assert.equal(done.prompt, false);
    assert.deepEqual(done.items, ['one', 'two']);
    assert.deepEqual(done.code, ['code', 'const x = 1', 'docs/notes.md']);
    const [send] = await backend.frames({ dir: 'in', channel: 'chat.send' });
    assert.equal(send.frame.params.message, 'hello');

    const [notes] = await driver.findElements('[data-role=assistant] .markdown-body code[role=button]');
    await driver.click(notes);
    await until(async () => driver.execute(`return document.querySelector('[data-testid=preview-content]')?.textContent.includes('Kept notes')`),
      { timeoutMs: 10000, what: 'notes.md in the preview' });
  });

  // Many answers a frame leave the list's bottom zone while the view stays where it is: the list once
  // took that for the user leaving and stopped following after a dozen answers. A click into the
  // list ends the hold at the end that follows a sent message, so the following is the list's own.
  test('a burst of answers is followed to the last one after a press in the list', async () => {
    const { driver, backend } = app;
    const answers = 100;
    const steps = [];
    const delta = (d) => steps.push({ event: { channel: 'chat.onDelta', data: { delta: d } } });
    const answer = (messageId, texts) => {
      delta({ op: 'start_message', messageId, timestamp: Date.now() + steps.length });
      for (const t of texts) delta({ op: 'append_text', messageId, text: t });
      delta({ op: 'complete', messageId });
    };
    answer('lead', ['The answers follow.']);
    steps.push({ awaitPermission: 'burst' });
    for (let m = 0; m < answers; m++) answer(`burst${m}`, [`Answer ${m}: `, 'some **words** and `code`\n\n', 'a second paragraph.']);
    await backend.setAgent({ steps, intervalMs: 0 });
    const input = await until(async () => (await driver.findElements('[data-testid=composer-input]:not([disabled])'))[0],
      { timeoutMs: 15000, what: 'an enabled composer' });
    await driver.sendKeys(input, 'go\uE007');
    // A press on the first answer (the preview may cover part of the list, so it is dispatched).
    await until(async () => driver.execute(`const lead = document.querySelector('[data-message-id=lead] .markdown-body');
      if (!lead) return false;
      lead.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
      return true;`), { timeoutMs: 15000, what: 'the first answer' });
    const client = await new ProtocolClient('ws://127.0.0.1:19720').open();
    try {
      await client.request('permissions.respond', { requestId: 'burst', optionId: 'go' });
    } finally {
      client.close();
    }
    await until(async () => driver.execute(`
      const last = document.querySelector('[data-message-id=burst${answers - 1}]');
      const list = document.querySelector('[data-testid=message-list] [data-virtuoso-scroller]');
      return !!last && last.textContent.includes('a second paragraph.') && !last.querySelector('[data-streaming-cursor]')
        && list.scrollHeight - list.clientHeight - list.scrollTop < 48 && !document.body.innerText.includes('↓ Scroll to bottom')`),
    { timeoutMs: 60000, what: 'the last answer drawn at the end of the list' });
  });
});
