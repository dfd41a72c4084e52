// Chat tabs and session creation in Chromium against the test backend: the tabs report and the
// stored tabs, creation through the picker and the agent selection, failures and the one repeat
// after a dropped connection, team set-up, closing a busy tab, and backend answers of a wrong shape.
import assert from 'node:assert/strict';
import { after, describe, it } from 'node:test';
import { harnessPerTest } from './store-harness/session.mjs';

const session = harnessPerTest(after);

const requests = (s, channel, since = 0) =>
  s.backend.frames({ dir: 'in', kind: 'request', channel, since }).map((f) => f.frame.params);
const storedTabs = (s) => s.eval(() => JSON.parse(localStorage.getItem('kova-chat-tabs') ?? 'null'));
const tabs = (s) => s.page.locator('[data-testid=chat-tab-bar] [role=tab]');

async function newChatThroughPicker(s, folder) {
  await s.page.getByTestId('welcome').getByRole('button', { name: 'New Chat' }).click();
  const input = s.page.getByTestId('project-picker').getByRole('textbox');
  await input.fill(folder);
  await input.press('Enter');
}

describe('creating a chat', () => {
  it('goes through the picker and the agent selection to a tab that is reported and stored', async () => {
    const s = await session();
    await newChatThroughPicker(s, '/work/proj');
    await s.page.getByTestId('agent-selection').getByRole('button', { name: 'OpenAI Codex' }).click();
    await tabs(s).filter({ hasText: 'New chat' }).waitFor();
    assert.equal(requests(s, 'session.create')[0].agentType, 'codex');
    // The tab is reported again once the created session has its id.
    await s.backend.waitFor((f) => f.dir === 'in' && f.channel === 'tabs.report' && f.frame.params.sessionIds?.join() === 'sess_1');
    const reports = requests(s, 'tabs.report');
    assert.deepEqual(reports.at(-1), { cwd: '/work/proj', sessionIds: ['sess_1'] });
    assert.ok(reports.every((r) => !r.sessionIds.some((id) => id.startsWith('pending-'))));
    assert.deepEqual(await storedTabs(s), { '/work/proj': ['sess_1'] });
    assert.equal(await tabs(s).first().getAttribute('data-status'), 'open');

    // After a reload the stored tab is back and reported once more.
    const since = s.backend.seq;
    await s.page.reload();
    await tabs(s).filter({ hasText: 'New chat' }).waitFor();
    await s.waitOwn({ dir: 'in', channel: 'tabs.report' }, since);
    assert.deepEqual(requests(s, 'tabs.report', since), [{ cwd: '/work/proj', sessionIds: ['sess_1'] }]);

    // A reconnection reports again.
    const again = s.backend.seq;
    s.backend.closeConnections();
    await s.waitOwn({ dir: 'in', channel: 'tabs.report' }, again, 15000);
    assert.equal(s.errors.length, 0);
  });

  it('with one agent goes straight to "Preparing chat"; a failure offers Retry with the same clientCreateId', async () => {
    const s = await session({
      script: {
        config: { enabledAgents: ['claude'] },
        answers: [{ channel: 'session.create', error: 'Agent failed to start', delayMs: 4000, once: true }],
      },
    });
    await newChatThroughPicker(s, '/work/one');
    const view = s.page.getByTestId('pending-operation');
    await view.getByText('Preparing chat').waitFor();
    await view.getByText('Starting Claude Code in this project...').waitFor();
    assert.equal(await tabs(s).first().textContent(), 'Preparing Claude Code');
    await s.backend.pushEvent('config.onInstalling', { agent: 'claude', message: '  Installing 42%  ' });
    await view.getByText('Installing 42%').waitFor();
    await view.getByText("Couldn't start chat").waitFor();
    assert.equal(await view.getAttribute('role'), 'alert');
    await view.getByRole('button', { name: 'Retry' }).click();
    await tabs(s).filter({ hasText: 'New chat' }).waitFor();
    const creates = requests(s, 'session.create');
    assert.equal(creates.length, 2);
    assert.equal(creates[0].clientCreateId, creates[1].clientCreateId);
  });

  it('repeats once with the same clientCreateId after a dropped connection', async () => {
    const s = await session({
      script: { config: { enabledAgents: ['claude'] }, answers: [{ channel: 'session.create', noAnswer: true, once: true }] },
    });
    await newChatThroughPicker(s, '/work/drop');
    await s.waitOwn({ dir: 'in', channel: 'session.create' });
    s.backend.closeConnections();
    await tabs(s).filter({ hasText: 'New chat' }).waitFor({ timeout: 10000 });
    const creates = requests(s, 'session.create');
    assert.equal(creates.length, 2);
    assert.equal(creates[0].clientCreateId, creates[1].clientCreateId);
    assert.equal((await s.state()).sessions.list.length, 1);
  });

  it('"Choose another agent" goes back to the selection; Escape closes the pending tab', async () => {
    const s = await session({ script: { answers: [{ channel: 'session.create', error: 'nope', once: true }] } });
    await newChatThroughPicker(s, '/work/back');
    await s.page.getByTestId('agent-selection').getByRole('button', { name: 'Claude Code' }).click();
    await s.page.getByRole('button', { name: 'Choose another agent' }).click();
    await s.page.getByTestId('agent-selection').waitFor();
    assert.equal(await tabs(s).first().textContent(), 'New Chat');
    await s.page.keyboard.press('Escape');
    await s.page.getByTestId('welcome').waitFor();
    assert.equal(await tabs(s).count(), 0);
  });
});

describe('team set-up', () => {
  it('sends team.createChannel with the fixed name and the size clamped to 2..20', async () => {
    const s = await session({ script: { answers: [{ channel: 'personas.list', result: 'not a list' }] } });
    await newChatThroughPicker(s, '/work/team');
    const selection = s.page.getByTestId('agent-selection');
    await selection.getByRole('radio', { name: 'Team' }).click();
    const form = s.page.getByTestId('team-setup');
    await form.getByRole('button', { name: 'No persona' }).waitFor();
    const size = form.getByRole('spinbutton');
    await size.fill('25');
    await form.getByRole('button', { name: 'Create team' }).click();
    await tabs(s).filter({ hasText: 'New Chat' }).waitFor();
    const [params] = requests(s, 'team.createChannel');
    assert.deepEqual(params, { name: 'New Chat', workspace: '/work/team', leadAgentType: 'claude', leadPersonaId: null, maxAgents: 20 });
    assert.ok(await s.page.locator('[data-testid=chat-tab-bar] [role=tab] [role=img][aria-label=Channel]').count());
  });
});

describe('closing a busy tab', () => {
  it('asks first; "Keep open" sends nothing, "Close and cancel" sends chat.cancel then session.close', async () => {
    const s = await session({
      script: { sessions: [{ sessionId: 's1', cwd: '/w', agentType: 'claude', title: 'Busy one' }, { sessionId: 's2', cwd: '/w', agentType: 'claude', title: 'Other' }] },
      storage: { 'kova-chat-tabs': '{"/w":["s1","s2"]}', 'kova-active-session-id': 's1' },
    });
    await tabs(s).filter({ hasText: 'Busy one' }).waitFor();
    await s.eval(() => window.__storeTest.actions.addUserMessage('s1', 'working'));
    const busy = tabs(s).filter({ hasText: 'Busy one' });
    await s.page.waitForFunction(() => document.querySelector('[data-tab-id=s1]')?.dataset.status === 'thinking');
    const since = s.backend.seq;
    await busy.hover();
    await busy.getByRole('button', { name: 'Close tab' }).click();
    const dialog = s.page.getByRole('dialog');
    await dialog.getByText('Close active session?').waitFor();
    await dialog.getByRole('button', { name: 'Keep open' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(requests(s, 'session.close', since).length + requests(s, 'chat.cancel', since).length, 0);
    await busy.hover();
    await busy.getByRole('button', { name: 'Close tab' }).click();
    await s.page.getByRole('button', { name: 'Close and cancel' }).click();
    await s.waitOwn({ dir: 'in', channel: 'session.close' }, since);
    const order = s.backend.frames({ dir: 'in', kind: 'request', since }).map((f) => f.channel).filter((c) => c === 'chat.cancel' || c === 'session.close');
    assert.deepEqual(order, ['chat.cancel', 'session.close']);
    assert.equal(await tabs(s).count(), 1);
    assert.equal((await s.state()).sessions.activeSessionId, 's2');
  });
});

describe('bad input', () => {
  for (const [name, stored] of [['a JSON string', '"oops"'], ['an array', '["s1"]'], ['non-list folders', '{"/w":5,"/x":[null]}'], ['broken JSON', '{']]) {
    it(`a stored tab list of ${name} counts as empty`, async () => {
      const s = await session({ storage: { 'kova-chat-tabs': stored } });
      await s.page.getByTestId('welcome').waitFor();
      assert.deepEqual((await s.eval(() => window.__storeTest.chatTabs())).workspaces, {});
      assert.equal(s.errors.length, 0);
    });
  }

  it('answers of a wrong shape leave the page working', async () => {
    const s = await session({
      script: {
        answers: [
          { channel: 'session.recentProjects', result: { not: 'a list' } },
          { channel: 'session.create', result: { id: 'no session id' } },
        ],
      },
    });
    await s.page.getByTestId('welcome').getByRole('button', { name: 'New Chat' }).click();
    const picker = s.page.getByTestId('project-picker');
    await picker.getByRole('textbox').fill('/w');
    await picker.getByText('Open path').click();
    await s.page.getByTestId('agent-selection').getByRole('button', { name: 'Claude Code' }).click();
    await s.page.getByText("Couldn't start chat").waitFor();
    await s.backend.pushEvent('session.onListUpdated', { sessions: 'nope' });
    await s.backend.pushEvent('tabs.onCorrupted', { backupPath: '/tmp/tabs.bak', error: 'bad' });
    await s.page.getByText('Backup saved to /tmp/tabs.bak').waitFor();
    await s.page.getByRole('button', { name: 'Dismiss' }).click();
    await s.page.getByTestId('tabs-corruption').waitFor({ state: 'detached' });
    assert.equal(s.errors.length, 0, String(s.errors[0]));
  });
});
