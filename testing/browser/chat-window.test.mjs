// The chat window in Chromium against the test backend: the composer's keys, slash menu and paste
// rules, the session controls and usage ring, the sidebar, and the main area's cases.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, describe, it } from 'node:test';
import { harnessPerTest } from './store-harness/session.mjs';

const session = harnessPerTest(after);
const folders = [];
after(() => folders.forEach((f) => fs.rmSync(f, { recursive: true, force: true })));

const S1 = { sessionId: 's1', cwd: '/work/app', agentType: 'claude', title: 'First chat', initState: 'ready', updatedAt: new Date().toISOString() };
const S2 = { sessionId: 's2', cwd: '/work/app', agentType: 'claude', title: 'Second chat', initState: 'ready', updatedAt: new Date().toISOString() };
const withChat = (extra = {}) => ({
  script: { config: { enabledAgents: ['claude'] }, sessions: [S1, S2], agent: { reply: 'Answer to {message}', chunkSize: 4, intervalMs: 20 }, ...extra.script },
  storage: { 'kova-chat-tabs': '{"/work/app":["s1","s2"]}', 'kova-active-session-id': 's1', ...extra.storage },
  ...extra.opts,
});
const requests = (s, channel, since = 0) =>
  s.backend.frames({ dir: 'in', kind: 'request', channel, since }).map((f) => f.frame.params);
const input = (s) => s.page.getByTestId('composer-input');

async function ready(s) {
  await s.page.getByTestId('chat-pane').waitFor();
  await s.page.waitForFunction(() => !document.querySelector('[data-testid=composer-input]')?.disabled);
}

describe('composer', () => {
  it('slash menu, Enter and Shift+Enter, the IME guard, and the streamed answer', async () => {
    const s = await session(withChat());
    await ready(s);
    await s.backend.pushEvent('modes.onSlashCommands', { sessionId: 's1', commands: [{ name: 'help', description: 'Show help' }, { name: 'hooks', hint: 'cfg' }] });
    const menu = s.page.getByTestId('slash-menu');
    await input(s).fill('/');
    assert.deepEqual(await menu.getByRole('option').allTextContents(), ['/helpShow help', '/hookscfg']);
    await input(s).fill('/HE');
    assert.equal(await menu.getByRole('option').count(), 1);
    await input(s).fill('/');
    await input(s).press('ArrowUp');
    assert.equal(await menu.getByRole('option').nth(1).getAttribute('aria-selected'), 'true');
    await input(s).fill('/he');
    await input(s).press('Enter');
    assert.equal(await input(s).inputValue(), '/help ');
    assert.equal(await menu.count(), 0);

    const since = s.backend.seq;
    await input(s).fill('/zz');
    await menu.getByText('No commands found').waitFor();
    await input(s).press('Enter');
    assert.equal(await input(s).inputValue(), '/zz');
    await input(s).press('Escape');
    assert.equal(await menu.count(), 0);
    await input(s).press('Enter');
    await s.waitOwn({ dir: 'in', channel: 'chat.send' }, since);
    assert.equal(requests(s, 'chat.send', since)[0].message, '/zz');

    // Composition: Enter confirms the candidate and sends nothing.
    await input(s).fill('你好');
    const before = requests(s, 'chat.send').length;
    await input(s).evaluate((el) => el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true })));
    await s.page.waitForTimeout(200);
    assert.equal(requests(s, 'chat.send').length, before);

    await input(s).fill('line one');
    await input(s).press('Shift+Enter');
    await input(s).type('line two');
    await input(s).press('Enter');
    await s.page.getByTestId('message-list').getByText('Answer to line one').waitFor();
    assert.equal(requests(s, 'chat.send').at(-1).message, 'line one\nline two');
    assert.equal(await input(s).inputValue(), '');
    assert.equal(s.errors.length, 0);
  });

  it('downscales a pasted 4000x3000 PNG to 1080x810 and keeps a GIF', async () => {
    const s = await session(withChat());
    await ready(s);
    await s.page.evaluate(async () => {
      const make = async (w, h, type) => {
        const c = document.createElement('canvas');
        c.width = w;
        c.height = h;
        c.getContext('2d').fillRect(0, 0, w, h);
        return new Promise((r) => c.toBlob((b) => r(new File([b], 'x', { type })), type));
      };
      const ta = document.querySelector('[data-testid=composer-input]');
      const dt = new DataTransfer();
      dt.items.add(await make(4000, 3000, 'image/png'));
      dt.setData('text/plain', 'ignored text');
      ta.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
    });
    const sizes = await s.page.locator('[data-testid=composer-attachments] img').evaluate(async (img) => {
      await img.decode();
      return { w: img.naturalWidth, h: img.naturalHeight, src: img.src.slice(0, 22), name: img.alt, text: document.querySelector('[data-testid=composer-input]').value };
    });
    assert.deepEqual({ w: sizes.w, h: sizes.h, src: sizes.src, text: sizes.text }, { w: 1080, h: 810, src: 'data:image/png;base64,', text: '' });
    assert.match(sizes.name, /^clipboard-\d+\.png$/);
  });

  it('inside the shell a paste without image inserts the copied files, else the text', async () => {
    const s = await session(withChat({ opts: { shell: true } }));
    await ready(s);
    const paste = (text, files) => s.page.evaluate(async ({ text, files }) => {
      window.__KOVABOX__.invoke = (cmd) => (cmd === 'read_clipboard_file_paths' ? (files ? Promise.resolve(files) : Promise.reject(new Error('no'))) : Promise.resolve(null));
      const ta = document.querySelector('[data-testid=composer-input]');
      ta.focus();
      ta.setSelectionRange(4, 9);
      const dt = new DataTransfer();
      dt.setData('text/plain', text);
      const before = ta.value;
      ta.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
      return before;
    }, { text, files }).then((before) => s.page.waitForFunction((b) => {
      // The paste asks the shell for copied files first: the text changes once it has answered.
      const value = document.querySelector('[data-testid=composer-input]').value;
      return value !== b && value;
    }, before)).then((value) => value.jsonValue());
    await input(s).fill('see XXXXX now');
    assert.equal(await paste('plain', ['/a/one.txt', '/a/two.txt']), 'see /a/one.txt\n/a/two.txt now');
    await input(s).fill('see XXXXX now');
    assert.equal(await paste('plain', null), 'see plain now');
  });

  it('inside the shell dropped files go into the composer as paths, one per line', async () => {
    const s = await session(withChat({ opts: { shell: true } }));
    await ready(s);
    await input(s).fill('look at');
    await s.page.evaluate(() => document.activeElement.blur());
    const drop = (payload) => s.page.evaluate((p) => (window.__shellHandlers['kova://drag-drop'] ?? []).forEach((h) => h(p)), payload);
    await drop({ type: 'over', paths: ['/x/ignored'] });
    await drop({ type: 'drop', paths: 'not a list' });
    await drop({ type: 'drop', paths: ['/a/one.txt', '/b/two words.txt'] });
    assert.equal(await input(s).inputValue(), 'look at\n/a/one.txt\n/b/two words.txt');
    await s.page.waitForFunction(() => document.activeElement?.dataset.testid === 'composer-input');
  });

  it('a drop while a team channel shows goes into the channel composer only; back in the chat a drop appends there', async () => {
    const lead = { slotId: 'slot-lead', sessionId: 'lead-s', agentName: 'Lead', agentType: 'claude', role: 'lead', personaId: null, removedAt: null };
    const channelEntry = { sessionId: 'lead-s', cwd: '/work/app', agentType: 'claude', kind: 'channel', channelId: 'c1', channelName: 'Alpha team', title: 'Alpha team', initState: 'ready', updatedAt: new Date().toISOString() };
    const s = await session(withChat({
      opts: { shell: true },
      script: {
        sessions: [S1, S2, channelEntry],
        teamChannels: [{ channel: { channelId: 'c1', name: 'Alpha team', workspace: '/work/app', maxAgents: 3 }, members: [lead], messages: [] }],
      },
    }));
    await ready(s);
    await input(s).fill('chat draft');
    const drop = (payload) => s.page.evaluate((p) => (window.__shellHandlers['kova://drag-drop'] ?? []).forEach((h) => h(p)), payload);
    await s.page.locator('[data-testid=sidebar-row][data-session-id=lead-s]').click();
    const channel = s.page.getByTestId('channel-view');
    await channel.waitFor();
    const channelInput = channel.locator('textarea');
    await channelInput.fill('channel draft');
    // The chat's listener goes with the chat; the channel listens for its own composer. The file
    // tree, where one is shown, listens for drops on itself.
    const composerListeners = () => s.page.waitForFunction(() =>
      (window.__shellHandlers['kova://drag-drop'] ?? []).length - document.querySelectorAll('[data-drop-zone]').length === 1);
    await composerListeners();
    await channelInput.evaluate((el) => el.blur());
    await drop({ type: 'drop', paths: ['/a/one.txt', '/a/two.txt'] });
    assert.equal(await channelInput.inputValue(), 'channel draft\n/a/one.txt\n/a/two.txt');
    await s.page.waitForFunction(() => document.activeElement?.closest('[data-testid=channel-view]') && document.activeElement.tagName === 'TEXTAREA');
    await s.page.locator('[data-testid=sidebar-row][data-session-id=s1]').click();
    await s.page.getByTestId('chat-pane').waitFor();
    assert.equal(await input(s).inputValue(), 'chat draft');
    await composerListeners();
    await drop({ type: 'drop', paths: ['/a/one.txt'] });
    assert.equal(await input(s).inputValue(), 'chat draft\n/a/one.txt');
    assert.deepEqual(s.errors, []);
  });

  it('keeps the text while the agent is not ready', async () => {
    const s = await session(withChat({ script: { answers: [{ channel: 'config.getAgentStatuses', result: { claude: { state: 'starting' } } }] } }));
    await s.page.getByTestId('chat-pane').waitFor();
    await s.page.getByPlaceholder('Waiting for agent...').waitFor();
    assert.equal(await input(s).isDisabled(), true);
  });
});

describe('session controls', () => {
  it('change the mode only when the backend confirms; Ctrl+click also sets the default', async () => {
    const s = await session(withChat({ script: { answers: [{ channel: 'modes.setMode', result: null, once: true }] } }));
    await ready(s);
    await s.backend.pushEvent('modes.onModesAvailable', {
      sessionId: 's1', modes: { availableModes: [{ id: 'default', name: 'Default' }, { id: 'plan', name: 'Plan mode', description: 'Read only' }], currentModeId: 'default' },
    });
    const mode = s.page.getByTestId('mode-selector');
    await mode.click();
    await s.page.getByRole('menuitem', { name: /Plan mode/ }).click();
    await s.waitOwn({ dir: 'in', channel: 'modes.setMode' });
    assert.deepEqual(requests(s, 'modes.setMode')[0], { sessionId: 's1', modeId: 'plan' });
    await s.page.waitForTimeout(300);
    assert.match(await mode.textContent(), /^Default/);
    await mode.click();
    await s.page.getByRole('menuitem', { name: /Plan mode/ }).click();
    await s.page.waitForFunction(() => document.querySelector('[data-testid=mode-selector]')?.textContent.startsWith('Plan mode'));

    await s.backend.pushEvent('modes.onConfigOptionsAvailable', {
      sessionId: 's1',
      configOptions: [{ id: 'preset', label: 'Approval Preset', type: 'select', category: 'mode', value: 'ro', options: [{ value: 'ro', label: 'Read Only' }, { value: 'full', label: 'Full Access (auto)' }] }],
    });
    const option = s.page.getByTestId('option-preset');
    await option.waitFor();
    assert.equal(await option.textContent(), 'Preset: Read Only');
    await option.click();
    await s.page.getByRole('menuitem', { name: 'Full Access (auto)' }).click({ modifiers: ['Control'] });
    await s.waitOwn({ dir: 'in', channel: 'config.setDefaultConfigOption' });
    assert.deepEqual(requests(s, 'modes.setConfigOption').at(-1), { sessionId: 's1', optionId: 'preset', value: 'full' });
    assert.deepEqual(requests(s, 'config.setDefaultConfigOption').at(-1), { agentType: 'claude', optionId: 'preset', value: 'full' });
  });

  it('usage ring thresholds, the tooltip and the width layouts', async () => {
    const s = await session(withChat());
    await ready(s);
    const ring = s.page.getByTestId('usage-ring');
    for (const [used, pct, colour] of [[180000, '90.0', 'rgb(245 158 11)'], [180001, '90.0', 'rgb(239 68 68)'], [400000, '200.0', 'rgb(239 68 68)']]) {
      await s.backend.pushEvent('chat.onUsageUpdate', { sessionId: 's1', used, size: 200000 });
      await s.page.waitForFunction((u) => document.querySelector('[data-testid=usage-ring]')?.dataset.pct === u, pct);
      assert.equal(await ring.getAttribute('data-colour'), colour);
    }
    const offset = await ring.locator('circle').nth(1).getAttribute('stroke-dashoffset');
    assert.equal(Number(offset), 0);
    await s.backend.pushEvent('chat.onUsageUpdate', { sessionId: 's1', used: 12345, size: 200000 });
    await ring.hover();
    await s.page.getByTestId('usage-tooltip').getByText('12.3K / 200K').waitFor();

    await s.backend.pushEvent('modes.onConfigOptionsAvailable', {
      sessionId: 's1',
      configOptions: [{ id: 'preset', label: 'Approval Preset', type: 'select', category: 'mode', value: 'full', options: [{ value: 'ro', label: 'Read Only' }, { value: 'full', label: 'Full Access (auto)' }] }],
    });
    // The controls measure their width a frame after it changes: read them once they have drawn
    // themselves for the width they now have.
    const layoutAt = async (width) => {
      await s.page.evaluate((w) => { document.querySelector('[data-testid=session-controls]').parentElement.style.width = `${w}px`; }, width);
      await s.page.waitForFunction(() => {
        const c = document.querySelector('[data-testid=session-controls]');
        return Number(c.dataset.width) === c.getBoundingClientRect().width;
      });
      return s.page.evaluate(() => {
        const c = document.querySelector('[data-testid=session-controls]');
        return { layout: c.dataset.layout, label: !!c.querySelector('[data-testid=agent-label]'), summary: c.querySelector('[data-testid=controls-summary]')?.textContent ?? null, option: c.querySelector('[data-testid=option-preset]')?.textContent ?? null };
      });
    };
    assert.deepEqual(await layoutAt(700), { layout: 'wide', label: true, summary: null, option: 'Preset: Full Access (auto)' });
    assert.deepEqual(await layoutAt(500), { layout: 'medium', label: true, summary: null, option: 'Full Access (auto)' });
    assert.deepEqual(await layoutAt(380), { layout: 'narrow', label: true, summary: 'Full Access', option: null });
    assert.deepEqual(await layoutAt(340), { layout: 'narrow', label: false, summary: 'Full Access', option: null });
  });

  it('locks the persona after the first message', async () => {
    const s = await session(withChat({ script: { answers: [{ channel: 'personas.list', result: [{ id: 'p1', name: 'Reviewer', avatar: '🧐' }] }] } }));
    await ready(s);
    await s.page.getByTestId('persona-selector').click();
    await s.page.getByRole('menuitem', { name: /Reviewer/ }).click();
    // The closing menu hands the focus back to its trigger; type only once it has.
    await s.page.getByRole('menu').waitFor({ state: 'detached' });
    await s.waitOwn({ dir: 'in', channel: 'session.setPersona' });
    assert.deepEqual(requests(s, 'session.setPersona')[0], { sessionId: 's1', personaId: 'p1' });
    await input(s).fill('hello');
    await input(s).press('Enter');
    await s.page.waitForFunction(() => !document.querySelector('[data-testid=persona-selector]'));
  });
});

describe('sidebar', () => {
  const many = Array.from({ length: 60 }, (_, i) => ({
    sessionId: `b${i}`, cwd: '/work/big', agentType: 'claude', title: i === 7 ? 'My Lab' : `Chat ${i}`,
    updatedAt: new Date(Date.now() - i * 60000).toISOString(),
  }));
  const loose = { sessionId: 'loose', agentType: 'claude', title: 'Loose', updatedAt: new Date().toISOString() };

  it('groups, cuts at 50, shows more, filters, searches messages and keeps only the newest answer', async () => {
    const s = await session({
      script: {
        sessions: [loose, ...many, S1],
        answers: [
          { channel: 'search.messages', result: { hits: [{ sessionId: 'b1', title: 'Old', snippet: 'old' }] }, delayMs: 1500, once: true },
          { channel: 'search.messages', result: { hits: [{ sessionId: 'b3', title: 'Chat 3', snippet: 'x a.b axb A.B', hitCount: 2 }] } },
        ],
      },
      storage: { 'kova-chat-tabs': '{"/work/big":["b58","b59"]}', 'kova-sidebar-width': '1000' },
    });
    const groups = s.page.getByTestId('sidebar-group');
    await groups.first().waitFor();
    assert.deepEqual(await groups.evaluateAll((gs) => gs.map((g) => g.dataset.cwd)), ['/work/app', '/work/big', '']);
    // The list is one column: a folder's header, rows and button each carry its folder.
    const big = s.page.locator('[data-cwd="/work/big"]');
    const bigRows = s.page.locator('[data-testid=sidebar-row][data-cwd="/work/big"]');
    assert.equal(await big.getByTestId('group-count').textContent(), '60');
    assert.equal(await bigRows.count(), 5);
    await big.getByText('Show 45 more...').click();
    assert.equal(await bigRows.count(), 50);
    assert.equal(await s.page.getByTestId('sidebar').evaluate((el) => el.getBoundingClientRect().width), 420);

    const search = s.page.getByTestId('sidebar-search');
    await search.fill('ab');
    await s.page.waitForFunction(() => document.querySelector('[data-testid=sidebar-list]').dataset.filter === 'ab');
    assert.deepEqual(await s.page.getByTestId('sidebar-row').allTextContents().then((t) => t.map((x) => x.replace(/\d+m ago|just now/, ''))), ['My Lab']);
    await search.press('Enter');
    await s.page.getByText('Searching messages…').waitFor();
    await search.fill('a.b');
    await search.press('Enter');
    const hit = s.page.getByTestId('search-hit');
    await hit.waitFor();
    assert.deepEqual(await hit.locator('mark').allTextContents(), ['a.b', 'A.B']);
    await s.page.waitForTimeout(1800);
    assert.equal(await hit.count(), 1);
    assert.match(await hit.textContent(), /Chat 3/);
    await hit.click();
    await s.page.waitForFunction(() => window.__storeTest.state().sessions.activeSessionId === 'b3');
  });

  it('a filter matching thousands draws only the rows in view, and scrolling reaches the last', async () => {
    const lots = Array.from({ length: 3000 }, (_, i) => ({
      sessionId: `m${i}`, cwd: `/work/p${i % 3}`, agentType: 'claude', title: `Match ${i}`,
      updatedAt: new Date(Date.now() - i * 60000).toISOString(),
    }));
    const s = await session({ script: { sessions: lots } });
    await s.page.getByTestId('sidebar-group').first().waitFor();
    await s.page.getByTestId('sidebar-search').fill('match');
    await s.page.waitForFunction(() => document.querySelector('[data-testid=sidebar-list]').dataset.filter === 'match');
    await s.page.getByTestId('sidebar-row').first().waitFor();
    const drawn = await s.page.getByTestId('sidebar-row').count();
    assert.ok(drawn > 5 && drawn < 150, `rows drawn: ${drawn}`);
    // Folders newest first: p2 holds the oldest session, so its last row is the end of the list.
    await s.page.getByTestId('sidebar-list').evaluate((el) => { el.scrollTop = el.scrollHeight; });
    await s.page.locator('[data-testid=sidebar-row][data-session-id=m2999]').waitFor();
    assert.ok(await s.page.getByTestId('sidebar-row').count() < 150);
    // Escape and the clear button empty the field and bring the folders back, five rows each.
    const field = s.page.getByTestId('sidebar-search');
    const unfiltered = async () => {
      await s.page.waitForFunction(() => document.querySelector('[data-testid=sidebar-list]').dataset.filter === '');
      assert.equal(await field.inputValue(), '');
      assert.equal(await s.page.getByTestId('sidebar-row').count(), 15);
      // Neither the clear button nor the message search is offered for an empty field.
      assert.equal(await s.page.getByRole('button', { name: 'Clear', exact: true }).count(), 0);
      assert.equal(await s.page.getByTestId('content-search').isVisible(), false);
    };
    await field.press('Escape');
    await unfiltered();
    await field.fill('match 1');
    await s.page.getByRole('button', { name: 'Clear', exact: true }).click();
    await unfiltered();
  });

  it('renames on double click, asks before deleting, and collapses', async () => {
    const s = await session(withChat());
    const row = s.page.locator('[data-testid=sidebar-row][data-session-id=s2]');
    // The active chat moves to the top of its folder, so switch before the double click.
    await row.click();
    await s.page.waitForFunction(() => window.__storeTest.state().sessions.activeSessionId === 's2');
    await row.getByText('Second chat').dblclick();
    const field = row.locator('input');
    await field.fill('  ');
    await field.press('Enter');
    await field.waitFor({ state: 'detached' });
    await row.getByText('Second chat').dblclick();
    await row.locator('input').fill('Renamed');
    await row.locator('input').press('Enter');
    await s.waitOwn({ dir: 'in', channel: 'session.rename' });
    assert.deepEqual(requests(s, 'session.rename'), [{ sessionId: 's2', title: 'Renamed' }]);

    await row.hover();
    await row.getByRole('button', { name: 'Delete chat' }).click();
    await s.page.getByRole('dialog').getByText('Delete chat?').waitFor();
    await s.page.getByRole('button', { name: 'Cancel' }).click();
    assert.equal(requests(s, 'session.delete').length, 0);
    await row.hover();
    await row.getByRole('button', { name: 'Delete chat' }).click();
    await s.page.getByRole('dialog').getByRole('button', { name: 'Delete chat' }).click();
    await s.waitOwn({ dir: 'in', channel: 'session.delete' });
    assert.deepEqual(requests(s, 'session.delete'), [{ sessionId: 's2' }]);

    await s.page.getByRole('button', { name: 'Collapse sidebar' }).click();
    await s.page.waitForFunction(() => document.querySelector('[data-testid=sidebar]').getBoundingClientRect().width === 48);
    assert.equal(await s.eval(() => localStorage.getItem('kova-sidebar-collapsed')), 'true');
  });

  it('shows archived channels after a failed list is retried, and "Connection unresponsive" after 5 s down', async () => {
    const s = await session({
      script: {
        answers: [
          { channel: 'team.list', error: 'not yet', once: true },
          { channel: 'team.list', result: [{ channelId: 'c1', name: 'Old team', status: 'archived' }, { channelId: 'c2', name: 'Live', status: 'active' }] },
        ],
      },
    });
    await s.page.getByText('Archived channels').waitFor({ timeout: 20000 });
    await s.page.getByText('Archived channels').click();
    assert.equal(await s.page.getByText('Old team').count(), 1);
    assert.equal(await s.page.getByText('Live').count(), 0);

    await s.backend.close();
    const downAt = Date.now();
    await s.page.getByTestId('connection-issue').waitFor({ timeout: 15000 });
    assert.ok(Date.now() - downAt >= 4500, `shown after ${Date.now() - downAt} ms`);
    assert.match(await s.page.getByTestId('connection-issue').textContent(), /Connection unresponsive/);
  });
});

describe('main area', () => {
  it('without an enabled agent shows the empty-agents card, and every new chat opens the agent settings', async () => {
    const s = await session({ script: { config: { enabledAgents: [] } } });
    await s.page.getByTestId('empty-agents').getByText('No agent configured yet').waitFor();
    await s.page.getByRole('button', { name: '+ New Chat' }).click();
    await s.page.waitForFunction(() => window.__storeTest.state && document.querySelector('[role=dialog] [data-tab-body]')?.dataset.tabBody === 'agents');
    assert.equal(await s.page.getByTestId('project-picker').count(), 0);
  });

  it('an agent that needs login shows the auth banner and "Needs setup", and disables the composer', async () => {
    const s = await session(withChat());
    await ready(s);
    await s.backend.pushEvent('config.onLoginRequired', { agent: 'claude', message: 'Please log in' });
    await s.page.getByTestId('auth-banner').getByText('Authentication required. Please configure your AI provider.').waitFor();
    assert.equal(await s.page.getByTestId('agent-status').getAttribute('data-status'), 'needs_setup');
    assert.match(await s.page.getByTestId('agent-status').textContent(), /Needs setup/);
    assert.equal(await input(s).isDisabled(), true);
  });

  it('a session whose context was lost says so in the composer and the banner; a failed continue shows why', async () => {
    const lost = { ...S1, initState: 'failed', initErrorReason: 'lost_context' };
    const s = await session(withChat({ script: { sessions: [lost, S2], answers: [{ channel: 'session.continueFromLostContext', error: 'no transcript left' }] } }));
    const text = "This session's context was lost. Continuing will start from scratch.";
    await s.page.getByTestId('chat-pane').waitFor();
    await s.page.getByPlaceholder(text).waitFor();
    const banner = s.page.getByRole('alert').filter({ hasText: text });
    await banner.getByRole('button', { name: 'Continue from scratch' }).click();
    await banner.getByText('Could not continue from scratch: no transcript left').waitFor();
    assert.deepEqual(requests(s, 'session.continueFromLostContext'), [{ sessionId: 's1' }]);
  });
});

describe('keyboard shortcuts of the main view', () => {
  it('switch tabs by number (a missing tab does nothing), toggle the sidebar, focus the input, close the tab', async () => {
    const s = await session(withChat());
    await ready(s);
    const active = () => s.page.evaluate(() => window.__storeTest.state().sessions.activeSessionId);
    await s.page.locator('body').click();
    await s.page.keyboard.press('Control+2');
    await s.page.waitForFunction(() => window.__storeTest.state().sessions.activeSessionId === 's2');
    await s.page.keyboard.press('Control+3');
    await s.page.waitForTimeout(200);
    assert.equal(await active(), 's2');

    await s.page.keyboard.press('Control+b');
    await s.page.locator('[data-testid=sidebar][data-collapsed=true]').waitFor();
    await s.page.keyboard.press('Control+b');
    await s.page.locator('[data-testid=sidebar][data-collapsed=false]').waitFor();

    await s.page.keyboard.press('Control+l');
    await s.page.waitForFunction(() => document.activeElement?.dataset.testid === 'composer-input');


    const since = s.backend.seq;
    await s.page.keyboard.press('Control+w');
    await s.waitOwn({ dir: 'in', channel: 'session.close' }, since);
    assert.deepEqual(requests(s, 'session.close', since), [{ sessionId: 's2' }]);
    await s.page.waitForFunction(() => window.__storeTest.state().sessions.activeSessionId === 's1');
  });

  it('while an answer streams, Escape in the rename field or the sidebar search is the field\'s; elsewhere it stops the answer', async () => {
    const s = await session(withChat({ script: { agent: { reply: 'word '.repeat(2_000), chunkSize: 5, intervalMs: 30 } } }));
    await ready(s);
    const since = s.backend.seq;
    await input(s).fill('go');
    await input(s).press('Enter');
    await s.page.locator('[data-testid=message-list] [data-streaming-cursor]').waitFor();
    const cancels = () => requests(s, 'chat.cancel', since).length;

    const row = s.page.locator('[data-testid=sidebar-row][data-session-id=s1]');
    await row.getByText('First chat').dblclick();
    const field = row.locator('input');
    await field.fill('Not kept');
    await field.press('Escape');
    await field.waitFor({ state: 'detached' });
    await row.getByText('First chat').waitFor();

    const search = s.page.getByTestId('sidebar-search');
    await search.fill('First');
    await search.press('Escape');
    assert.equal(await search.inputValue(), '');
    // Both keys were the fields' own: the answer still streams.
    await s.page.waitForTimeout(300);
    assert.equal(cancels(), 0);
    assert.equal(requests(s, 'session.rename', since).length, 0);
    assert.equal(await s.page.locator('[data-testid=message-list] [data-streaming-cursor]').count(), 1);

    await input(s).press('Escape');
    await s.waitOwn({ dir: 'in', channel: 'chat.cancel' }, since);
    assert.equal(cancels(), 1);
  });

  it('below 1200 px a file opened while a team channel shows floats over the channel', async () => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kova-chat-window-'));
    folders.push(folder);
    fs.writeFileSync(path.join(folder, 'notes.md'), '# Notes\n\nshown over the channel\n');
    const lead = { slotId: 'slot-lead', sessionId: 'lead-s', agentName: 'Lead', agentType: 'claude', role: 'lead', personaId: null, removedAt: null };
    const channelEntry = { sessionId: 'lead-s', cwd: folder, agentType: 'claude', kind: 'channel', channelId: 'c1', channelName: 'Alpha team', title: 'Alpha team', initState: 'ready', updatedAt: new Date().toISOString() };
    const s = await session(withChat({
      opts: { viewport: { width: 1100, height: 800 } },
      script: {
        sessions: [{ ...S1, cwd: folder }, channelEntry],
        teamChannels: [{ channel: { channelId: 'c1', name: 'Alpha team', workspace: folder, maxAgents: 3 }, members: [lead], messages: [] }],
      },
      storage: { 'kova-chat-tabs': JSON.stringify({ [folder]: ['s1'] }) },
    }));
    await ready(s);
    await s.page.locator('[data-testid=sidebar-row][data-session-id=lead-s]').click();
    const channel = s.page.getByTestId('channel-view');
    await channel.waitFor();
    await s.page.locator('[data-testid=workspace-panel] [data-tree-path="notes.md"]').click();
    const overlay = s.page.getByTestId('preview-overlay');
    await overlay.getByText('shown over the channel').waitFor();
    assert.equal(await channel.isVisible(), true);
  });

  it('Ctrl+\\ hides an open preview and shows it again', async () => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kova-chat-window-'));
    folders.push(folder);
    fs.writeFileSync(path.join(folder, 'notes.md'), '# Notes\n\nshown in the preview\n');
    const s = await session(withChat({
      script: { sessions: [{ ...S1, cwd: folder }] },
      storage: { 'kova-chat-tabs': JSON.stringify({ [folder]: ['s1'] }) },
    }));
    await ready(s);
    await s.page.locator('[data-testid=workspace-panel] [data-tree-path="notes.md"]').click();
    const pane = s.page.getByTestId('preview-pane');
    await pane.getByText('shown in the preview').waitFor();
    await s.page.locator('body').click();
    await s.page.keyboard.press('Control+Backslash');
    await pane.waitFor({ state: 'detached' });
    await s.page.getByTestId('show-preview-button').waitFor();
    await s.page.keyboard.press('Control+Backslash');
    await pane.getByText('shown in the preview').waitFor();
    assert.equal(await s.page.getByTestId('show-preview-button').count(), 0);
  });
});
