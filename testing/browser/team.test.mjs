// The team channel screen in Chromium against the test backend's channels: history pages and the
// mentions view, members, tasks, approvals, sending through the lead, adding and removing members.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { openHarness } from './store-harness/session.mjs';

const lead = { slotId: 'slot-lead', sessionId: 'lead-s', agentName: 'Lead', agentType: 'claude', role: 'lead', personaId: null, removedAt: null };
const writer = { slotId: 'slot-w', sessionId: 'writer-s', agentName: 'Writer', agentType: 'codex', role: 'teammate', personaId: null, removedAt: null };
const old = { slotId: 'slot-old', sessionId: 'old-s', agentName: 'Old', agentType: 'codex', role: 'teammate', personaId: null, removedAt: '2026-01-01T00:00:00Z' };
const stamp = (i) => `2026-01-01T00:${String(Math.floor(i / 60)).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}Z`;
// 60 messages: every third between members only, the others from or to the user.
const messages = Array.from({ length: 60 }, (_, i) => ({
  messageId: `m${i}`,
  fromSessionId: i % 3 === 0 ? 'lead-s' : i % 3 === 1 ? null : 'writer-s',
  fromName: i % 3 === 1 ? 'You' : i % 3 === 0 ? 'Lead' : 'Writer',
  toSessionId: i % 3 === 0 ? 'writer-s' : i % 3 === 1 ? 'lead-s' : null,
  toName: i % 3 === 0 ? 'Writer' : i % 3 === 1 ? 'Lead' : null,
  content: `message number ${i}`,
  createdAt: stamp(i),
}));
const tasks = [
  { taskId: 't1', subject: 'Write the intro', description: 'first draft', status: 'completed', ownerName: 'Writer', blockedBy: [], updatedAt: '3' },
  { taskId: 't2', subject: 'Plan the chapters', description: 'outline', status: 'in_progress', ownerName: 'Lead', blockedBy: ['t1', 't3'], updatedAt: '2' },
  { taskId: 't3', subject: 'Gone', description: '', status: 'deleted', ownerName: '', blockedBy: [], updatedAt: '9' },
];
const CHANNEL = { channelId: 'c1', name: 'Alpha team', workspace: '/work/alpha', maxAgents: 3 };

let s = null;
before(async () => {
  s = await openHarness({
    script: {
      teamChannels: [{ channel: CHANNEL, members: [lead, writer], closedMembers: [old], tasks, memberStatuses: { 'writer-s': 'thinking' }, messages }],
      sessions: [{ sessionId: 'lead-s', cwd: '/work/alpha', agentType: 'claude', title: 'Lead' }],
    },
    viewport: { width: 1400, height: 900 },
  });
});
after(async () => {
  await s?.close();
});

const requests = (channel, since = 0) => s.backend.frames({ dir: 'in', kind: 'request', channel, since }).map((f) => f.frame.params);
const text = (selector) => s.page.locator(selector).innerText();

describe('channel screen', () => {
  it('activates the channel, loads 50 of its history and shows members, tasks and the header', async () => {
    // A slow page, as on a loaded machine: the list is drawn from its top for a while before it
    // takes its place at the end, and that top is no reason to load older messages.
    const cdp = await s.page.context().newCDPSession(s.page);
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 20 });
    await s.eval(() => window.__channelTest.mount('c1'));
    await s.page.getByTestId('channel-view').waitFor();
    await s.page.locator('[data-message-id="m59"]').waitFor();
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
    await cdp.detach();
    assert.deepEqual(requests('team.activateChannel'), [{ channelId: 'c1' }]);
    assert.deepEqual(requests('team.history'), [{ channelId: 'c1', limit: 50, mentionsOnly: false }]);
    await s.page.locator('[data-member-row="slot-old"]').waitFor();
    await s.page.locator('[data-task-id="t1"]').waitFor();
    assert.match(await text('[data-testid="channel-view"]'), /3 agents · \/work\/alpha/);
    const rows = await s.page.locator('[data-member-row]').evaluateAll((els) => els.map((e) => e.getAttribute('data-member-row')));
    assert.deepEqual(rows, ['slot-lead', 'slot-w', 'slot-old']);
    assert.equal(await s.page.locator('[data-member-row="slot-lead"] button').count(), 0);
    assert.equal(await s.page.locator('[data-member-row="slot-old"] button').count(), 0);
    assert.equal(await s.page.locator('[data-member-row="slot-old"]').getAttribute('aria-label'), 'Old Closed');
    assert.deepEqual(await s.page.locator('[data-task-id]').evaluateAll((els) => els.map((e) => e.getAttribute('data-task-id'))), ['t2', 't1']);
    const plan = await text('[data-task-id="t2"]');
    assert.match(plan, /In progress · @Lead · blocked by 2/);
    assert.doesNotMatch(await text('[data-task-id="t1"]'), /first draft/);
    // Shown from its end, the list asked for no older page.
    assert.equal(await s.page.locator('[data-message-id="m59"]').isVisible(), true);
    assert.deepEqual(requests('team.history'), [{ channelId: 'c1', limit: 50, mentionsOnly: false }]);
  });

  it('the mentions toggle loads its own view once, is stored, and switching back reloads nothing', async () => {
    const since = s.backend.seq;
    const toggle = s.page.getByRole('button', { name: 'Only show messages mentioning me' });
    await toggle.click();
    await s.waitState(() => localStorage.getItem('kova.channel.c1.mentionsOnly') === '1');
    await s.page.locator('[data-message-id="m58"]').waitFor();
    assert.deepEqual(requests('team.history', since), [{ channelId: 'c1', limit: 50, mentionsOnly: true }]);
    assert.equal(await s.page.locator('[data-message-id="m57"]').count(), 0);
    await toggle.click();
    await s.waitState(() => localStorage.getItem('kova.channel.c1.mentionsOnly') === null);
    await s.page.locator('[data-message-id="m57"]').waitFor();
    assert.equal(requests('team.history', since).length, 1);
  });

  it('a live message between members lands in the all view; one to the user also in mentions', async () => {
    s.backend.pushEvent('team.onMessage', { channelId: 'c1', message: { messageId: 'live1', fromSessionId: 'lead-s', fromName: 'Lead', toSessionId: null, toName: null, content: 'hello user', createdAt: stamp(61) } });
    await s.page.locator('[data-message-id="live1"]').waitFor();
    const state = await s.state();
    assert.ok(state.channels.messages['c1:mentions'].some((m) => m.messageId === 'live1'));
  });

  it('a message goes to the lead; a failed send gives the text back', async () => {
    const box = s.page.getByPlaceholder('Message the team... (Enter to send, Shift+Enter for newline)');
    let since = s.backend.seq;
    await box.fill('  hi team  ');
    await box.press('Enter');
    await s.waitOwn({ dir: 'in', channel: 'chat.send' }, since);
    // Attachments go along only when there are any.
    assert.deepEqual(requests('chat.send', since), [{ sessionId: 'lead-s', message: 'hi team' }]);
    assert.equal(await box.inputValue(), '');

    s.backend.setAnswer({ channel: 'chat.send', error: 'agent is busy', once: true });
    since = s.backend.seq;
    await box.fill('try again');
    await box.press('Enter');
    await s.waitOwn({ dir: 'out', kind: 'response' }, since);
    await s.waitState(() => document.querySelector('textarea')?.value === 'try again');
    await box.fill('');
  });

  it('adding a member checks the name, sends team.spawnAgent, and the full channel offers no more', async () => {
    await s.page.getByRole('button', { name: 'Add member' }).click();
    // Each agent's pill shows its badge on the agent's own colour, not one grey for all.
    const badgeColours = await s.page.evaluate(() =>
      ['claude', 'codex'].map((id) => getComputedStyle(document.querySelector(`[data-agent-badge="${id}"]`)).backgroundColor));
    assert.notEqual(badgeColours[0], badgeColours[1], `badge colours ${badgeColours}`);
    const name = s.page.getByLabel('Display name');
    await name.fill('Writer ');
    await s.page.getByText('That name is already taken in this channel.').waitFor();
    assert.equal(await s.page.getByRole('button', { name: 'Add', exact: true }).isDisabled(), true);
    await name.fill('writer');
    assert.equal(await s.page.getByText('That name is already taken in this channel.').count(), 0);
    await name.fill('Editor');
    await s.page.getByRole('button', { name: /Codex/ }).click();
    const since = s.backend.seq;
    await s.page.getByRole('button', { name: 'Add', exact: true }).click();
    await s.page.locator('[data-member-row="slot-1"]').waitFor();
    assert.deepEqual(requests('team.spawnAgent', since), [{ channelId: 'c1', agentName: 'Editor', agentType: 'codex', personaId: null }]);
    await s.page.getByText('Channel is at capacity. Close an idle member to add a new one.').waitFor();
    assert.equal(await s.page.getByRole('button', { name: 'Add member' }).count(), 0);
  });

  it('a failed spawn shows its error in the dialog', async () => {
    // Room again: the backend forgets Editor, then the next spawn fails.
    s.backend.pushEvent('team.onMemberRemoved', { channelId: 'c1', slotId: 'slot-1' });
    await s.page.getByRole('button', { name: 'Add member' }).click();
    s.backend.setAnswer({ channel: 'team.spawnAgent', error: 'no seats left', once: true });
    await s.page.getByLabel('Display name').fill('Third');
    await s.page.getByRole('button', { name: 'Add', exact: true }).click();
    await s.page.getByText('no seats left').waitFor();
    await s.page.getByRole('button', { name: 'Cancel' }).click();
  });

  it('approvals of the members show and answer with permissions.respond', async () => {
    s.backend.pushEvent('permissions.onSnapshot', {
      requests: [
        { requestId: 'r1', sessionId: 'writer-s', toolCall: { toolCallId: 'tc1', title: 'Edit intro.md', kind: 'edit', content: JSON.stringify([{ type: 'diff', path: '/work/alpha/intro.md', oldText: 'old', newText: 'the new intro text' }]) }, options: [{ optionId: 'ok', name: 'Allow', kind: 'allow_once' }, { optionId: 'no', name: 'Reject', kind: 'reject_once' }] },
        { requestId: 'r2', sessionId: 'lead-s', toolCall: { toolCallId: '' }, options: [{ optionId: 'go', name: 'Approve', kind: 'allow_once' }] },
        { requestId: 'r3', sessionId: 'someone-else', toolCall: { toolCallId: 'x', title: 'Other' }, options: [] },
      ],
    });
    await s.page.getByTestId('channel-approvals').waitFor();
    assert.match(await text('[data-testid="channel-approvals"]'), /2 pending approval\(s\) for this team/);
    assert.match(await text('[data-request-id="r2"]'), /Plan approval/);
    // The request's content shows, as in the chat's prompt: what the member would change.
    assert.match(await text('[data-request-id="r1"] [data-approval-content]'), /\/work\/alpha\/intro\.md\s+the new intro text/);
    assert.equal(await s.page.locator('[data-request-id="r2"] [data-approval-content]').count(), 0);
    assert.equal(await s.page.locator('[data-request-id="r3"]').count(), 0);
    // The rows follow the members' own sessions: the writer waits for approval.
    assert.equal(await s.page.locator('[data-member-row="slot-w"] [data-status]').getAttribute('data-status'), 'needs_approval');
    assert.equal(await s.page.locator('[data-member-row="slot-w"] [title]').first().getAttribute('title'), 'Needs approval');
    const since = s.backend.seq;
    await s.page.locator('[data-request-id="r1"]').getByRole('button', { name: 'Allow' }).click();
    await s.waitOwn({ dir: 'in', channel: 'permissions.respond' }, since);
    assert.deepEqual(requests('permissions.respond', since), [{ requestId: 'r1', optionId: 'ok' }]);
    assert.equal(await s.page.locator('[data-request-id="r1"]').count(), 0);
  });

  it('many approvals with their edits take a bounded share of the screen and scroll inside it', async () => {
    await s.page.setViewportSize({ width: 1400, height: 800 });
    const edit = (i) => ({
      requestId: `big${i}`, sessionId: i === 1 ? 'lead-s' : 'writer-s',
      toolCall: { toolCallId: `tcb${i}`, title: `Edit chapter${i}.md`, kind: 'edit', content: JSON.stringify([{ type: 'diff', path: `/work/alpha/chapter${i}.md`, oldText: 'old', newText: Array.from({ length: 30 }, (_, n) => `line ${n} of chapter ${i}`).join('\n') }]) },
      options: [{ optionId: 'ok', name: 'Allow', kind: 'allow_once' }, { optionId: 'no', name: 'Reject', kind: 'reject_once' }],
    });
    s.backend.pushEvent('permissions.onSnapshot', { requests: [edit(0), edit(1), edit(2)] });
    await s.page.locator('[data-request-id="big2"]').waitFor();
    const look = await s.page.evaluate(() => {
      const view = document.querySelector('[data-testid=channel-view]').getBoundingClientRect();
      const strip = document.querySelector('[data-testid=channel-approvals]').getBoundingClientRect();
      const list = document.querySelector('[data-approvals-list]');
      const composer = document.querySelector('[data-testid=channel-view] [data-testid=composer-input]').getBoundingClientRect();
      return { view: view.height, strip: strip.height, scrolls: list.scrollHeight > list.clientHeight, composerBottom: composer.bottom, height: innerHeight };
    });
    assert.ok(look.strip <= look.view * 0.45, `the strip is ${look.strip} px of ${look.view} px`);
    assert.equal(look.scrolls, true);
    assert.ok(look.composerBottom <= look.height, `the composer ends at ${look.composerBottom} px in a ${look.height} px window`);
    // The last request is reached by scrolling the strip, and answers as the others do.
    const since = s.backend.seq;
    await s.page.locator('[data-request-id="big2"]').getByRole('button', { name: 'Reject' }).click();
    await s.waitOwn({ dir: 'in', channel: 'permissions.respond' }, since);
    assert.deepEqual(requests('permissions.respond', since), [{ requestId: 'big2', optionId: 'no' }]);
    s.backend.pushEvent('permissions.onSnapshot', { requests: [] });
    await s.page.getByTestId('channel-approvals').waitFor({ state: 'detached' });
    await s.page.setViewportSize({ width: 1400, height: 900 });
  });

  it('member rows show the usage ring with the plan quota and the mode controls; columns follow the session', async () => {
    const row = (slot) => s.page.locator(`[data-member-row="${slot}"]`);
    // Without modes the second line takes no room.
    assert.equal(await row('slot-w').locator('[data-member-mode-controls]').isVisible(), false);
    assert.equal(await row('slot-old').locator('[data-member-mode-controls], [data-testid=usage-ring]').count(), 0);

    s.backend.pushEvent('chat.onUsageUpdate', { sessionId: 'writer-s', used: 180000, size: 200000 });
    s.backend.pushEvent('usage.onQuotaUpdate', {
      backendId: 'codex',
      snapshot: { backendId: 'codex', planLabel: 'Pro', fiveHour: { utilizationPct: 40, resetAtEpochMs: Date.now() + 7200e3 }, sevenDay: { utilizationPct: 10, resetAtEpochMs: Date.now() + 90000e3 } },
    });
    const ring = row('slot-w').locator('[data-testid=usage-ring]');
    await s.page.waitForFunction(() => document.querySelector('[data-member-row="slot-w"] [data-testid=usage-ring]')?.dataset.pct === '90.0');
    assert.equal(await ring.locator('svg').getAttribute('width'), '14');
    assert.equal(await ring.getAttribute('data-colour'), 'rgb(245 158 11)');
    await ring.hover();
    const tip = s.page.getByTestId('usage-tooltip');
    await tip.waitFor();
    assert.match(await tip.innerText(), /90\.0%[\s\S]*180\.0K \/ 200K[\s\S]*Plan usage\s*Codex · Pro/);
    await s.page.mouse.move(1390, 890, { steps: 5 });
    await tip.waitFor({ state: 'detached' });
    // The lead's agent has no quota reported: its ring has no plan section.
    await row('slot-lead').locator('[data-testid=usage-ring]').hover();
    await tip.waitFor();
    assert.doesNotMatch(await tip.innerText(), /Plan usage/);
    await s.page.mouse.move(1390, 890, { steps: 5 });
    await tip.waitFor({ state: 'detached' });

    // Modes: a mode selector for the writer, the lead's mode option; neither opens the column.
    s.backend.pushEvent('modes.onModesAvailable', { sessionId: 'writer-s', modes: { availableModes: [{ id: 'default', name: 'Default' }, { id: 'plan', name: 'Plan mode' }], currentModeId: 'default' } });
    s.backend.pushEvent('modes.onConfigOptionsAvailable', {
      sessionId: 'lead-s',
      configOptions: [{ id: 'approval', label: 'Approval Preset', type: 'select', category: 'mode', value: 'ask', options: [{ value: 'ask', label: 'Ask' }, { value: 'auto', label: 'Full Access (auto)' }] }],
    });
    const since = s.backend.seq;
    await row('slot-w').getByTestId('mode-selector').click();
    await s.page.getByRole('menuitem', { name: 'Plan mode' }).click();
    await s.waitOwn({ dir: 'in', channel: 'modes.setMode' }, since);
    assert.deepEqual(requests('modes.setMode', since), [{ sessionId: 'writer-s', modeId: 'plan' }]);
    const option = row('slot-lead').getByTestId('option-approval');
    assert.equal(await option.innerText(), 'Preset: Ask');
    await option.click();
    await s.page.getByRole('menuitem', { name: 'Full Access (auto)' }).click({ modifiers: ['Control'] });
    await s.waitOwn({ dir: 'in', channel: 'config.setDefaultConfigOption' }, since);
    assert.deepEqual(requests('modes.setConfigOption', since), [{ sessionId: 'lead-s', optionId: 'approval', value: 'auto' }]);
    assert.deepEqual(requests('config.setDefaultConfigOption', since), [{ agentType: 'claude', optionId: 'approval', value: 'auto' }]);
    assert.equal(await s.page.locator('[data-member-slot]').count(), 0, 'no column opened');

    // The column's status is the member session's own: waiting for approval, though the backend says working.
    s.backend.pushEvent('permissions.onSnapshot', {
      requests: [{ requestId: 'rw', sessionId: 'writer-s', toolCall: { toolCallId: 'tw', title: 'Run', kind: 'execute', content: '[]' }, options: [{ optionId: 'ok', name: 'Allow', kind: 'allow_once' }] }],
    });
    await row('slot-w').getByText('Writer', { exact: true }).click();
    const column = s.page.locator('[data-member-slot="slot-w"]');
    await column.waitFor();
    await s.page.waitForFunction(() => document.querySelector('[data-member-slot="slot-w"] [data-status]')?.dataset.status === 'needs_approval');
    assert.match(await column.locator('p').nth(1).innerText(), /codex · Needs approval/);
    await column.getByRole('button', { name: 'Hide this member column' }).click();
    await column.waitFor({ state: 'detached' });
  });

  it('removing a member asks in the kit dialog, then sends team.closeAgent', async () => {
    await s.page.locator('[data-member-row="slot-w"]').hover();
    await s.page.locator('[data-member-row="slot-w"]').getByRole('button', { name: 'Remove from channel' }).click();
    const dialog = s.page.getByRole('dialog');
    assert.match(await dialog.innerText(), /Remove Writer from this channel\? Their session is released but can be restored later by session ID\./);
    const since = s.backend.seq;
    await dialog.getByRole('button', { name: 'Remove from channel' }).click();
    await s.waitOwn({ dir: 'in', channel: 'team.closeAgent' }, since);
    assert.deepEqual(requests('team.closeAgent', since), [{ channelId: 'c1', agentName: 'Writer' }]);
  });

  it('snapshots without members or with a slot twice keep the screen working', async () => {
    s.backend.pushEvent('team.onSnapshot', { channelId: 'c1', channel: CHANNEL, tasks: [] });
    await s.page.getByText('No members yet.').waitFor();
    s.backend.pushEvent('team.onSnapshot', { channelId: 'c1', channel: CHANNEL, members: [lead, lead, writer, { ...writer, agentName: 'Twin' }], closedMembers: 'nonsense', tasks: [] });
    await s.page.locator('[data-member-row="slot-w"]').waitFor();
    assert.equal(await s.page.locator('[data-member-row]').count(), 2);
    s.backend.pushEvent('team.onMessage', { channelId: 'c1', message: { messageId: 'live2', fromSessionId: null, toSessionId: 'lead-s', toName: 'Lead', content: 'still here', createdAt: stamp(62) } });
    await s.page.locator('[data-message-id="live2"]').waitFor();
    assert.deepEqual(s.errors, []);
  });

  it('scrolled up to its start, the list loads the page of older messages once', async () => {
    const since = s.backend.seq;
    // Up in steps, as a reader does, until the oldest message of the first page is drawn.
    await s.waitState(() => {
      const el = document.querySelector('[data-testid="channel-view"] [data-virtuoso-scroller]');
      el?.scrollBy(0, -2000);
      return !!document.querySelector('[data-message-id="m10"]') && el.scrollTop <= 0;
    });
    await s.waitOwn({ dir: 'in', channel: 'team.history' }, since);
    await s.waitState(() => window.__storeTest.state().channels.messages['c1:all']?.some((m) => m.messageId === 'm0'));
    assert.deepEqual(requests('team.history', since), [{ channelId: 'c1', limit: 50, mentionsOnly: false, before: stamp(10) }]);
  });
});
