// A part of the real window that fails while drawing: a team member column whose drawing throws
// shows its small notice while the channel, its other columns and the window around go on; its
// stored place is dropped, so a reload does not bring the failure back. The other member's column
// shows its tool call with the pending request inline, which it answers. A chat whose messages
// fail to draw is not chosen again by the next start.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { appSkipReason, launchApp, until } from '../lib/index.js';

const skip = appSkipReason();
const ENTER = '\uE007';
const SHOTS = process.env.KOVA_TEST_SHOTS_DIR;

const clickText = (driver, css, text, what = `${css} "${text}"`) => until(async () => driver.execute(`
  const el = [...document.querySelectorAll(${JSON.stringify(css)})].find((e) => (e.textContent.trim() || e.getAttribute('aria-label') || '').endsWith(${JSON.stringify(text)}));
  if (!el) return false;
  el.click();
  return true;`), { timeoutMs: 15000, what });
const present = async (driver, css) => (await driver.findElements(css)).length > 0;
const stored = (driver, channelId) => driver.execute(`return localStorage.getItem(${JSON.stringify(`kova.channel.${channelId}.visibleMembers`)})`);

const toolMessage = {
  id: 'ada-1', role: 'assistant', timestamp: 1, isStreaming: false,
  content: [{ type: 'tool_use', id: 'tool-ls', name: 'Bash', kind: 'execute', status: 'pending', inputComplete: true, content: [], locations: [] }],
};
const request = {
  requestId: 'perm-ls', sessionId: 'ada-s',
  toolCall: { toolCallId: 'tool-ls', title: 'Run ls', kind: 'execute' },
  options: [{ optionId: 'allow', name: 'Allow', kind: 'allow_once' }, { optionId: 'deny', name: 'Deny', kind: 'reject_once' }],
};
const ada = { slotId: 'slot-ada', sessionId: 'ada-s', agentName: 'Ada', agentType: 'claude', role: 'teammate', personaId: null, removedAt: null };
const bob = { slotId: 'slot-bob', sessionId: 'bob-s', agentName: 'Bob', agentType: 'codex', role: 'teammate', personaId: null, removedAt: null };

describe('a failing part of the window in the app', { skip: skip ?? false }, () => {
  let app;
  let folder;
  before(async () => {
    app = await launchApp();
    folder = path.join(app.home, 'proj');
    fs.mkdirSync(folder);
  });
  after(async () => {
    if (app) await app.stop();
  });

  test("a member's tool call asks inline in its column; a column that fails is contained and not reopened after a reload", async () => {
    const { driver, backend } = app;
    await clickText(driver, '[data-testid=welcome] button', 'New Chat');
    const picker = await until(async () => (await driver.findElements('[data-testid=project-picker] input'))[0], { timeoutMs: 5000, what: 'the picker' });
    await driver.sendKeys(picker, `${folder}${ENTER}`);
    await until(async () => present(driver, '[data-testid=agent-selection]'), { timeoutMs: 10000, what: 'the agent selection' });
    await driver.execute(`[...document.querySelectorAll('[data-testid=agent-selection] [role=radio]')].find((r) => r.textContent.trim() === 'Team').click()`);
    await clickText(driver, '[data-testid=team-setup] button', 'Create team');
    await until(async () => present(driver, '[data-testid=channel-view]'), { timeoutMs: 15000, what: 'the channel view' });

    // Two teammates join the channel the page created; Ada has run a tool that waits for approval.
    const [create] = await backend.frames({ dir: 'in', channel: 'team.createChannel' });
    const { sessions } = await backend.state();
    const lead = sessions.find((s) => s.kind === 'channel');
    const channelId = lead.channelId;
    const channel = { channelId, name: lead.channelName, workspace: create.frame.params.workspace, maxAgents: create.frame.params.maxAgents, status: 'active' };
    const members = [
      { slotId: `lead-${channelId}`, sessionId: lead.sessionId, agentName: 'Lead', agentType: lead.agentType, role: 'lead', personaId: null, removedAt: null },
      ada, bob,
    ];
    await backend.applyScript({ teamChannels: [{ channel, members }] });
    await backend.setAnswer({ channel: 'session.history', match: { sessionId: 'ada-s' }, result: { messages: [toolMessage], hasMore: false } });
    await backend.setAnswer({ channel: 'session.history', match: { sessionId: 'bob-s' }, result: { messages: [], hasMore: false } });
    await backend.pushEvent('team.onSnapshot', { channelId, channel, members, closedMembers: [], tasks: [], memberStatuses: {} });
    await backend.pushEvent('permissions.onRequest', request);
    await until(async () => present(driver, '[data-testid=channel-approvals]'), { timeoutMs: 10000, what: 'the approvals strip' });

    await driver.execute(`document.querySelector('[data-member-row=slot-ada]').click()`);
    const inline = '[data-member-slot=slot-ada] [data-tool-call=tool-ls] [data-permission-request=perm-ls]';
    await until(async () => present(driver, inline), { timeoutMs: 15000, what: "Ada's request inline at her tool call" });
    // The button carries its key hint after the label.
    await driver.execute(`[...document.querySelectorAll(${JSON.stringify(`${inline} button`)})].find((b) => b.textContent.trim().startsWith('Allow')).click()`);
    const answer = await backend.waitFor({ dir: 'in', channel: 'permissions.respond' });
    assert.deepEqual(answer.frame.params, { requestId: 'perm-ls', optionId: 'allow' });
    await until(async () => !(await present(driver, '[data-testid=channel-approvals]')), { timeoutMs: 5000, what: 'the strip emptied' });

    // Bob's column fails while it is put on screen (its scroll follower cannot watch its content).
    await driver.execute(`
      const observe = ResizeObserver.prototype.observe;
      ResizeObserver.prototype.observe = function (el, ...rest) {
        if (el instanceof Element && el.closest('[data-member-slot=slot-bob]')) throw new Error('Bob column cannot be drawn');
        return observe.call(this, el, ...rest);
      };`);
    await driver.execute(`document.querySelector('[data-member-row=slot-bob]').click()`);
    await until(async () => present(driver, '[data-region-failed=member-column]'), { timeoutMs: 10000, what: 'the notice of the failed column' });
    const notice = await driver.execute(`return document.querySelector('[data-region-failed=member-column]').innerText`);
    assert.match(notice, /Bob column cannot be drawn/);
    assert.match(notice, /Reload this part/);
    if (SHOTS) {
      await driver.request('POST', driver.s('/window/rect'), { width: 1600, height: 800 });
      await driver.execute(`document.querySelector('[data-region-failed=member-column]').scrollIntoView({ inline: 'end' })`);
      await until(async () => (await driver.execute('return window.innerWidth')) >= 1500, { timeoutMs: 5000, what: 'the wider window' });
      fs.writeFileSync(path.join(SHOTS, 'region-failure-notice.png'), await driver.screenshot());
    }

    // The rest of the window goes on: Ada's column, the channel's composer, the sidebar and tabs.
    assert.equal(await present(driver, '[data-member-slot=slot-ada]'), true);
    assert.equal(await present(driver, '[data-testid=sidebar]'), true);
    assert.equal(await present(driver, '[data-testid=chat-tab-bar]'), true);
    const composer = await until(async () => (await driver.findElements('[data-testid=channel-view] [data-testid=composer-input]'))[0], { timeoutMs: 5000, what: 'the team composer' });
    await driver.sendKeys(composer, `hello team${ENTER}`);
    const sent = await backend.waitFor({ dir: 'in', channel: 'chat.send' });
    assert.match(JSON.stringify(sent.frame.params), /hello team/);
    assert.deepEqual(JSON.parse(await stored(driver, channelId)), ['slot-ada'], 'the failed column is not stored as open');

    // A reload brings back what worked, not the failure.
    await driver.execute('location.reload()');
    await until(async () => present(driver, '[data-member-slot=slot-ada]'), { timeoutMs: 20000, what: "Ada's column after the reload" });
    assert.equal(await present(driver, '[data-member-slot=slot-bob]'), false);
    assert.equal(await present(driver, '[data-region-failed]'), false);
    assert.equal(await driver.execute(`return document.body.innerText.includes('failed to start')`), false);
    // Asked for again, Bob's column opens (nothing breaks its drawing now) and is stored again.
    // The members list may still be filling in after the reload.
    await until(async () => present(driver, '[data-member-row=slot-bob]'), { timeoutMs: 20000, what: "Bob's row after the reload" });
    await driver.execute(`document.querySelector('[data-member-row=slot-bob]').click()`);
    await until(async () => present(driver, '[data-member-slot=slot-bob] [data-testid=composer-input]'), { timeoutMs: 10000, what: "Bob's column" });
    assert.deepEqual(JSON.parse(await stored(driver, channelId)), ['slot-ada', 'slot-bob']);
  });

  test('a chat whose messages fail to draw is not opened again by the next start; picked again, it opens', async () => {
    const { driver, backend } = app;
    const activeKey = () => driver.execute(`return localStorage.getItem('kova-active-session-id')`);
    const { sessions } = await backend.state();
    const crashy = { sessionId: 'crash-s', cwd: folder, agentType: 'claude', title: 'Crashy', kind: 'chat' };
    await backend.applyScript({ sessions: [...sessions, crashy], messages: { 'crash-s': [{ id: 'c1', role: 'user', timestamp: 2, isStreaming: false, content: [{ type: 'text', text: 'hi' }] }] } });
    await backend.pushEvent('session.onListUpdated', { sessions: (await backend.state()).sessions });
    const row = `[data-testid=sidebar] [data-testid=sidebar-row][data-session-id="crash-s"]`;
    await until(async () => present(driver, row), { timeoutMs: 15000, what: 'the chat in the sidebar' });

    // The chat's message list fails while it is put on screen (its size cannot be watched).
    await driver.execute(`
      const observe = ResizeObserver.prototype.observe;
      ResizeObserver.prototype.observe = function (el, ...rest) {
        if (el instanceof Element && el.closest('[data-testid=message-list]')) throw new Error('the chat cannot be drawn');
        return observe.call(this, el, ...rest);
      };`);
    await driver.execute(`document.querySelector(${JSON.stringify(row)}).click()`);
    await until(async () => driver.execute(`return [...document.querySelectorAll('[role=alert]')].some((a) => a.innerText.includes('the chat cannot be drawn'))`),
      { timeoutMs: 10000, what: 'the error in place of the messages' });
    assert.equal(await present(driver, '[data-testid=sidebar]'), true);
    assert.equal(await present(driver, '[data-testid=chat-tab-bar]'), true);
    await until(async () => (await activeKey()) === '', { timeoutMs: 5000, what: 'the stored choice of none' });

    // The next start opens no session by itself; the list is there to pick from.
    await driver.execute('location.reload()');
    await until(async () => present(driver, row), { timeoutMs: 20000, what: 'the sidebar after the reload' });
    assert.equal(await present(driver, '[data-testid=message-list]'), false);
    assert.equal(await present(driver, '[role=alert]'), false);
    assert.equal(await driver.execute(`return document.body.innerText.includes('failed to start')`), false);
    assert.equal(await activeKey(), '');

    // Picked again (nothing breaks its drawing now), it opens and is stored as the choice. The list may
    // be drawn again as the backend's answer replaces the one the page started with.
    await until(async () => driver.execute(`const r = document.querySelector(${JSON.stringify(row)}); if (!r) return false; r.click(); return true`),
      { timeoutMs: 10000, what: 'the chat picked again in the sidebar' });
    await until(async () => present(driver, '[data-testid=message-list]'), { timeoutMs: 10000, what: 'the chat picked again' });
    assert.equal(await activeKey(), 'crash-s');
  });
});
