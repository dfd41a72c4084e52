// Tool calls and permission prompts of the chat in Chromium against the test backend: inline
// prompts and full output, the Enter guard, footer and plan placement.
import assert from 'node:assert/strict';
import { after, describe, it } from 'node:test';
import { chatPages } from './chat-harness/dir.mjs';

const OPTIONS = [
  { optionId: 'yes', name: 'Allow', kind: 'allow_once' },
  { optionId: 'always', name: 'Always allow', kind: 'allow_always' },
  { optionId: 'no', name: 'Reject', kind: 'reject_once' },
];

const pages = chatPages();
after(() => pages.close());
const chat = (script) => pages.open(script);

const send = async (s, text) => {
  await s.page.locator('[data-testid=composer]').fill(text);
  await s.page.locator('[data-testid=composer]').press('Enter');
};

describe('tool calls and permissions', () => {
  const toolTurn = (extra = []) => ({
    steps: [
      { op: 'append_text', text: 'Let me look.' },
      { op: 'add_tool_call', toolCallId: 't1', name: 'Bash', kind: 'execute', rawInput: JSON.stringify({ command: 'ls -la' }) },
      { event: { channel: 'permissions.onRequest', data: { requestId: 'r1', toolCall: { toolCallId: 't1', title: 'Run ls' }, options: OPTIONS } } },
      { awaitPermission: 'r1' },
      {
        op: 'update_tool_call', toolCallId: 't1', status: 'completed',
        content: [{ type: 'content', content: { type: 'text', text: 'line\n'.repeat(80) }, truncated: true, originalSize: 4096 }],
      },
      ...extra,
      { op: 'append_text', text: '\n\nAll done.' },
    ],
    intervalMs: 20,
  });

  it('answers an inline prompt, then fetches the full output', async () => {
    const s = await chat({ agent: toolTurn(), toolContent: { t1: [{ type: 'content', content: { type: 'text', text: 'the whole output' } }] } });
    await send(s, 'list files');
    const prompt = s.page.locator('[data-tool-call=t1] [data-permission-request=r1]');
    await prompt.waitFor();
    assert.equal(await s.page.locator('[data-testid=permission-panel]').count(), 0);
    await prompt.getByText('Always allow').click();
    await prompt.waitFor({ state: 'detached' });
    const answer = await s.waitOwn({ dir: 'in', channel: 'permissions.respond' });
    assert.deepEqual(answer.frame.params, { requestId: 'r1', optionId: 'always' });
    await s.page.locator('[data-role=assistant]').last().getByText('All done.').waitFor();

    const call = s.page.locator('[data-tool-call=t1]');
    assert.match(await call.innerText(), /Done[\s\S]*\$ ls -la/);
    await call.getByText('$ ls -la').click();
    await call.getByText('Show more (31 more lines)').waitFor();
    await call.getByText('Show full output (4 KB)').click();
    await call.getByText('the whole output').waitFor();
    const fetch = await s.waitOwn({ dir: 'in', channel: 'chat.getToolContent' });
    assert.deepEqual(fetch.frame.params, { sessionId: 's1', messageId: fetch.frame.params.messageId, toolCallId: 't1' });
  });

  it('Enter in a text field with text never approves; outside a text field it allows once', async () => {
    const s = await chat({ agent: toolTurn() });
    await send(s, 'list files');
    const prompt = s.page.locator('[data-permission-request=r1]');
    await prompt.waitFor();
    const box = s.page.locator('[data-testid=composer]');
    await box.fill('typed while asked');
    // The text box gets the key (this stand-in composer sends it, and the next turn asks again).
    await box.press('Enter');
    await s.page.waitForTimeout(300);
    assert.ok((await prompt.count()) >= 1);
    assert.equal(s.backend.frames({ dir: 'in', channel: 'permissions.respond' }).length, 0);

    await box.evaluate((el) => el.blur());
    await s.page.keyboard.press('Enter');
    await s.page.waitForFunction(() => !document.querySelector('[data-permission-request=r1]'));
    const answer = await s.waitOwn({ dir: 'in', channel: 'permissions.respond' });
    assert.equal(answer.frame.params.optionId, 'yes');
  });

  it('puts a request without a loaded home in the footer, a plan request in the plan', async () => {
    const s = await chat();
    await s.eval(() => window.__storeTest.emit('permissions.onRequest', {
      requestId: 'f1', sessionId: 's1', toolCall: { toolCallId: 'unknown', title: 'Write file', content: 'some **detail**' },
      options: [{ optionId: 'ok', name: 'Allow', kind: 'allow_once' }],
    }));
    await s.eval(() => window.__storeTest.emit('permissions.onRequest', { requestId: 'p1', sessionId: 's1', toolCall: {}, options: [{ optionId: 'go', name: 'Approve plan', kind: 'allow_once' }] }));
    await s.eval(() => window.__storeTest.emit('permissions.onRequest', { requestId: 'x1', sessionId: 'other', toolCall: {}, options: [] }));
    const panel = s.page.locator('[data-testid=permission-panel]');
    await panel.getByText('Write file').waitFor();
    assert.match(await panel.innerText(), /\+1 more pending/);
    await panel.getByText('Allow').click();
    await panel.getByText('Permission Request').waitFor();
    await s.waitOwn({ dir: 'in', channel: 'permissions.respond' });

    // A plan streams in: the plan request moves into it.
    s.backend.setAgent({ steps: [{ op: 'set_plan', items: [{ content: 'Read the code', status: 'completed' }, { content: 'Fix it', status: 'in_progress' }] }] });
    await send(s, 'plan it');
    const plan = s.page.locator('[data-plan-request=p1]');
    await plan.getByText('Plan (awaiting approval)').waitFor();
    assert.equal(await panel.count(), 0);
    await plan.getByText('Approve plan').click();
    await plan.waitFor({ state: 'detached' });
  });
});

