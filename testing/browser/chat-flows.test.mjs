// Chat flows a new user walks through, in Chromium against the test backend: reopening a chat whose
// only tab was closed, a chat without a folder, typing ahead while a session starts, keys while a
// pending tab, a menu or a permission prompt is on screen, and renaming by double click.
import assert from 'node:assert/strict';
import { after, describe, it } from 'node:test';
import { harnessPerTest } from './store-harness/session.mjs';

const session = harnessPerTest(after);

const now = new Date().toISOString();
const S1 = { sessionId: 's1', cwd: '/work/app', agentType: 'claude', title: 'First chat', initState: 'ready', updatedAt: now };
const S2 = { sessionId: 's2', cwd: '/work/app', agentType: 'claude', title: 'Second chat', initState: 'ready', updatedAt: now };
const OLD = [{ id: 'm1', role: 'assistant', content: [{ type: 'text', text: 'Earlier answer' }], timestamp: 1, isStreaming: false }];
const OPTIONS = [
  { optionId: 'yes', name: 'Allow', kind: 'allow_once' },
  { optionId: 'always', name: 'Always allow', kind: 'allow_always' },
  { optionId: 'no', name: 'Reject', kind: 'reject_once' },
];
const withChat = ({ script = {}, storage = {} } = {}) => ({
  script: { sessions: [S1, S2], messages: { s1: OLD }, agent: { reply: 'Answer to {message}', chunkSize: 4, intervalMs: 20 }, ...script },
  storage: { 'kova-chat-tabs': '{"/work/app":["s1","s2"]}', 'kova-active-session-id': 's1', ...storage },
});
const requests = (s, channel, since = 0) =>
  s.backend.frames({ dir: 'in', kind: 'request', channel, since }).map((f) => f.frame.params);
const input = (s) => s.page.getByTestId('composer-input');
const tabs = (s) => s.page.locator('[data-testid=chat-tab-bar] [role=tab]');
const sidebarRow = (s, id) => s.page.locator(`[data-testid=sidebar-row][data-session-id="${id}"]`);
const activeIs = (s, id) => s.page.waitForFunction((v) => window.__storeTest.state().sessions.activeSessionId === v, id);

async function ready(s) {
  await s.page.getByTestId('chat-pane').waitFor();
  await s.page.waitForFunction(() => !document.querySelector('[data-testid=composer-input]')?.disabled);
}

async function sendAndSee(s, text) {
  const since = s.backend.seq;
  await input(s).fill(text);
  await input(s).press('Enter');
  await s.waitOwn({ dir: 'in', channel: 'chat.send' }, since);
  await s.page.getByText(`Answer to ${text}`).waitFor();
  return requests(s, 'chat.send', since);
}

const askPermission = (s, requestId = 'r1') =>
  s.backend.pushEvent('permissions.onRequest', { requestId, sessionId: 's1', toolCall: { title: 'Run ls' }, options: OPTIONS });

describe('opening chats', () => {
  it('a chat reopened after its only tab was closed loads its history and sends', async () => {
    const s = await session(withChat({ script: { sessions: [S1] }, storage: { 'kova-chat-tabs': '{"/work/app":["s1"]}' } }));
    await ready(s);
    await s.page.getByText('Earlier answer').waitFor();
    await tabs(s).first().hover();
    await tabs(s).first().getByRole('button', { name: 'Close tab' }).click();
    await s.page.getByTestId('welcome').waitFor();

    const since = s.backend.seq;
    await sidebarRow(s, 's1').click();
    await s.waitOwn({ dir: 'in', channel: 'session.history' }, since);
    await s.page.getByText('Earlier answer').waitFor();
    assert.equal(await tabs(s).count(), 1);
    await ready(s);
    assert.deepEqual((await sendAndSee(s, 'again')).map((p) => [p.sessionId, p.message]), [['s1', 'again']]);
  });

  it('a chat without a folder opens with its tab, messages and composer', async () => {
    const loose = { sessionId: 'loose', agentType: 'claude', title: 'Loose chat', initState: 'ready', updatedAt: now };
    const s = await session(withChat({ script: { sessions: [S1, loose], messages: { loose: OLD } } }));
    await ready(s);
    await s.page.locator('[data-testid=sidebar-group][data-cwd=""]').waitFor();
    await sidebarRow(s, 'loose').click();
    await activeIs(s, 'loose');
    await s.page.getByText('Earlier answer').waitFor();
    assert.deepEqual(await tabs(s).allTextContents(), ['Loose chat']);
    assert.equal(await s.page.getByTestId('welcome').count(), 0);
    await ready(s);
    assert.deepEqual((await sendAndSee(s, 'hi')).map((p) => p.sessionId), ['loose']);
  });

  it('while a session has no init state it says so and takes typing, sent once the session is ready', async () => {
    const starting = { ...S1, initState: undefined };
    const s = await session(withChat({ script: { sessions: [starting] }, storage: { 'kova-chat-tabs': '{"/work/app":["s1"]}' } }));
    await s.page.getByPlaceholder('Initializing session... type ahead!').waitFor();
    await input(s).fill('typed ahead');
    await input(s).press('Enter');
    assert.equal(await input(s).inputValue(), 'typed ahead');
    assert.equal(requests(s, 'chat.send').length, 0);

    await s.backend.pushEvent('session.onListUpdated', { sessions: [S1] });
    await s.page.getByPlaceholder('Type your message...').waitFor();
    const since = s.backend.seq;
    await input(s).press('Enter');
    await s.waitOwn({ dir: 'in', channel: 'chat.send' }, since);
    assert.equal(requests(s, 'chat.send', since)[0].message, 'typed ahead');
  });
});

describe('keys act on what is on screen', () => {
  it('with a pending tab shown, Enter and Escape leave the hidden chat alone and Escape closes the tab', async () => {
    const s = await session(withChat());
    await ready(s);
    await askPermission(s);
    await s.page.locator('[data-testid=permission-panel]').waitFor();
    await s.page.locator('body').click();
    await s.page.keyboard.press('Control+Shift+T');
    await s.page.getByTestId('agent-selection').waitFor();

    await s.page.keyboard.press('Enter');
    // An open menu takes the first Escape; the pending tab stays.
    await s.page.getByRole('button', { name: 'Choose an agent' }).click();
    await s.page.getByRole('menu').waitFor();
    await s.page.keyboard.press('Escape');
    await s.page.getByRole('menu').waitFor({ state: 'detached' });
    assert.equal(await s.page.getByTestId('agent-selection').count(), 1);
    await s.page.keyboard.press('Escape');
    await s.page.getByTestId('agent-selection').waitFor({ state: 'detached' });
    assert.equal(requests(s, 'permissions.respond').length, 0);
    assert.equal(requests(s, 'chat.cancel').length, 0);
    await s.page.locator('[data-testid=permission-panel]').waitFor();
  });

  it('Escape closes an open menu before it rejects a waiting permission', async () => {
    const s = await session(withChat());
    await ready(s);
    await askPermission(s);
    await s.page.locator('[data-testid=permission-panel]').waitFor();
    await s.page.getByRole('button', { name: 'Choose an agent' }).click();
    const menu = s.page.getByRole('menu');
    await menu.waitFor();
    await s.page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    assert.equal(requests(s, 'permissions.respond').length, 0);

    // With nothing open, Escape rejects.
    await s.page.keyboard.press('Escape');
    const answer = await s.waitOwn({ dir: 'in', channel: 'permissions.respond' });
    assert.deepEqual(answer.frame.params, { requestId: 'r1', optionId: 'no' });
  });

  it('the prompt shows Enter only while Enter answers it; typed text is not sent into the waiting chat', async () => {
    const s = await session(withChat());
    await ready(s);
    await askPermission(s);
    const prompt = s.page.locator('[data-testid=permission-panel]');
    await prompt.waitFor();
    const allow = prompt.getByRole('button', { name: /^Allow/ });
    await input(s).focus();
    assert.match(await allow.innerText(), /Enter/);

    await input(s).pressSequentially('half typed');
    await s.page.waitForFunction(() => !document.querySelector('[data-testid=permission-panel] button').innerText.includes('Enter'));
    await input(s).press('Enter');
    assert.equal(await input(s).inputValue(), 'half typed');
    assert.equal(requests(s, 'chat.send').length, 0);
    assert.equal(requests(s, 'permissions.respond').length, 0);
    assert.match(await prompt.getByRole('button', { name: /^Always allow/ }).innerText(), /Ctrl\+Enter/);

    await input(s).fill('');
    await input(s).press('Enter');
    const answer = await s.waitOwn({ dir: 'in', channel: 'permissions.respond' });
    assert.deepEqual(answer.frame.params, { requestId: 'r1', optionId: 'yes' });
    assert.equal(requests(s, 'chat.send').length, 0);
  });
});

describe('sidebar', () => {
  it('a double click on an inactive chat renames that chat, though its first click re-sorts the list', async () => {
    const s = await session(withChat());
    await ready(s);
    const second = sidebarRow(s, 's2');
    const box = await second.getByText('Second chat').boundingBox();
    // A person's double click is slow enough for the list to re-sort between its two clicks.
    await s.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await s.page.mouse.down({ clickCount: 1 });
    await s.page.mouse.up({ clickCount: 1 });
    await activeIs(s, 's2');
    await s.page.waitForFunction(() => document.querySelector('[data-testid=sidebar-row]')?.dataset.sessionId === 's2');
    await s.page.mouse.down({ clickCount: 2 });
    await s.page.mouse.up({ clickCount: 2 });
    const field = s.page.locator('[data-testid=sidebar-row] input');
    await field.waitFor();
    assert.equal(await field.inputValue(), 'Second chat');
    await field.fill('Renamed');
    await field.press('Enter');
    await s.waitOwn({ dir: 'in', channel: 'session.rename' });
    assert.deepEqual(requests(s, 'session.rename'), [{ sessionId: 's2', title: 'Renamed' }]);
  });

  it('"Search in messages" stays while a search runs without results, and hits of a wrong shape draw as text', async () => {
    const s = await session(withChat({
      script: {
        answers: [
          { channel: 'search.messages', result: { hits: [] }, delayMs: 1500, once: true },
          { channel: 'search.messages', result: { hits: [{ sessionId: 's2', title: { text: 'x' }, snippet: ['a'], hitCount: 2 }] } },
        ],
      },
    }));
    await ready(s);
    const search = s.page.getByTestId('sidebar-search');
    const again = s.page.getByTestId('content-search').getByRole('button', { name: 'Search in messages “zeta”' });
    await search.fill('zeta');
    await search.press('Enter');
    await s.page.getByText('Searching messages…').waitFor();
    assert.equal(await again.isVisible(), true);
    await s.page.getByText('No matching messages').waitFor();
    assert.equal(await again.isVisible(), true);

    await again.click();
    const hit = s.page.getByTestId('search-hit');
    await hit.waitFor();
    assert.equal(await hit.innerText().then((t) => t.includes('[object Object]')), false);
    await hit.click();
    await activeIs(s, 's2');
    assert.equal(s.errors.length, 0);
  });
});
