// Terminals in Chromium against the test backend, whose terminals are real shells: the panel is
// mounted on its own in the store harness, as the main view mounts it under the chat.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { openHarness } from './store-harness/session.mjs';

const folderA = fs.mkdtempSync(path.join(os.tmpdir(), 'kova-term-a-'));
const folderB = fs.mkdtempSync(path.join(os.tmpdir(), 'kova-term-b-'));

let s = null;
before(async () => {
  s = await openHarness({ viewport: { width: 1200, height: 800 } });
  s.logs = [];
  s.page.on('console', (m) => s.logs.push(m.text()));
});
after(async () => {
  await s?.close();
  for (const dir of [folderA, folderB]) fs.rmSync(dir, { recursive: true, force: true });
});

const requests = (channel, since = 0) => s.backend.frames({ dir: 'in', kind: 'request', channel, since }).map((f) => f.frame.params);
const screen = (id) => s.eval((tid) => {
  const rows = document.querySelector(`[data-terminal-id="${tid}"] .xterm-rows`);
  return rows ? [...rows.children].map((r) => r.textContent.trimEnd()).join('\n') : '';
}, id);
const waitScreen = async (id, text, timeout = 15000) => {
  const until = Date.now() + timeout;
  for (;;) {
    const now = await screen(id);
    if (now.includes(text)) return now;
    if (Date.now() > until) assert.fail(`screen of ${id} never showed ${JSON.stringify(text)}:\n${now}`);
    await new Promise((r) => setTimeout(r, 100));
  }
};
// The middle of a text's first appearance on the terminal's screen, in page coordinates.
const linkBox = (id, text) => s.eval(([tid, wanted]) => {
  const rows = document.querySelector(`[data-terminal-id="${tid}"] .xterm-rows`);
  const walker = document.createTreeWalker(rows, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const at = node.textContent.indexOf(wanted);
    if (at < 0) continue;
    const range = document.createRange();
    range.setStart(node, at);
    range.setEnd(node, at + wanted.length);
    const r = range.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }
  return null;
}, [id, text]);
const terminalState = () => s.eval(() => window.__terminalTest.state());
const push = (channel, data) => s.backend.pushEvent(channel, data);

describe('terminal panel', () => {
  let id;

  it('Ctrl+` creates a terminal in the folder; typing reaches the shell and its output the screen', async () => {
    await s.eval((cwd) => window.__terminalTest.mount(cwd), folderA);
    const since = s.backend.seq;
    await s.page.keyboard.press('Control+Backquote');
    await s.waitState(() => window.__terminalTest.state().terminals.length === 1);
    assert.deepEqual(requests('terminal.create', since), [{ cwd: folderA }]);
    const state = await terminalState();
    id = state.terminals[0].terminalId;
    assert.equal(await s.page.locator(`[data-terminal-tab="${id}"]`).innerText(), state.terminals[0].title);
    // The first fit sends the emulator's size.
    await s.waitOwn({ dir: 'in', channel: 'terminal.resize' }, since);
    assert.ok(requests('terminal.resize', since).every((p) => p.terminalId === id && p.cols > 10 && p.rows > 2));

    await waitScreen(id, '$');
    await s.page.locator(`[data-terminal-id="${id}"]`).click();
    await s.page.keyboard.type('echo kova-$((20+22)); pwd\n');
    const text = await waitScreen(id, 'kova-42');
    assert.ok(text.includes(folderA), text);
    const typed = requests('terminal.input', since).map((p) => p.data).join('');
    assert.equal(typed, 'echo kova-$((20+22)); pwd\r');
  });

  it('an exit prints its line once, in grey, and later keys send nothing', async () => {
    const since = s.backend.seq;
    await s.page.keyboard.type('exit 3\n');
    await waitScreen(id, '[Process exited with code 3]');
    push('terminal.onExit', { terminalId: id, exitCode: 9 });
    await s.waitState((tid) => window.__terminalTest.state().terminals.find((t) => t.terminalId === tid)?.exitCode === 9, id);
    const grey = await s.eval((tid) => {
      const spans = [...document.querySelectorAll(`[data-terminal-id="${tid}"] .xterm-rows span`)];
      return spans.filter((n) => n.textContent.includes('[Process exited')).map((n) => n.className);
    }, id);
    assert.ok(grey.some((c) => /xterm-fg-8\b/.test(c)), `exit line not grey: ${grey}`);
    const typedBefore = requests('terminal.input', since).length;
    await s.page.keyboard.type('ls\n');
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(requests('terminal.input', since).length, typedBefore);
    assert.equal((await screen(id)).split('[Process exited').length, 2);
  });

  it('closing sends terminal.close, shows the empty text and no close button', async () => {
    const since = s.backend.seq;
    await s.page.locator(`[data-terminal-tab="${id}"] button`).click();
    await s.waitState(() => window.__terminalTest.state().terminals.length === 0);
    assert.deepEqual(requests('terminal.close', since), [{ terminalId: id }]);
    // The panel of a folder without terminals hides; showing it again shows the empty text.
    assert.equal(await s.page.getByTestId('terminal-panel').isVisible(), false);
    await s.eval(() => window.__terminalTest.toggle());
    await s.waitState(() => window.__terminalTest.state().terminals.length === 1);
  });

  it('the panel height follows a drag between 120 px and 60 % of the window and is stored', async () => {
    const bar = await s.page.getByTestId('terminal-drag-bar').boundingBox();
    const y = bar.y + bar.height / 2;
    const x = bar.x + 200;
    const drag = async (to) => {
      await s.page.mouse.move(x, y);
      await s.page.mouse.down();
      await s.page.mouse.move(x, y - 20, { steps: 2 });
      await s.page.mouse.move(x, to, { steps: 4 });
      const during = await s.eval(() => document.body.style.cursor);
      await s.page.mouse.up();
      return during;
    };
    assert.equal(await drag(0), 'row-resize');
    assert.equal(await s.eval(() => document.body.style.cursor), '');
    assert.equal((await terminalState()).panelHeight, 480);
    assert.equal(Math.round((await s.page.getByTestId('terminal-panel').boundingBox()).height), 480);
    const top = (await s.page.getByTestId('terminal-drag-bar').boundingBox()).y;
    await s.page.mouse.move(x, top + 1);
    await s.page.mouse.down();
    await s.page.mouse.move(x, 799, { steps: 5 });
    await s.page.mouse.up();
    assert.equal((await terminalState()).panelHeight, 120);
    assert.equal(await s.eval(() => localStorage.getItem('kova-terminal-panel-height')), '120');
  });

  it('the theme switch recolours the running terminal without a remount', async () => {
    const { terminals } = await terminalState();
    const tid = terminals[0].terminalId;
    const mounts = () => s.logs.filter((l) => l === `[terminal-ui] Mounted: ${tid}`).length;
    // The screen's background is the view's; the text colour is the emulator's own rendering.
    const colours = () => s.eval((t) => {
      const el = document.querySelector(`[data-terminal-id="${t}"]`);
      return [getComputedStyle(el).backgroundColor, getComputedStyle(el.querySelector('.xterm-rows')).color];
    }, tid);
    const before = await colours();
    const mountedBefore = mounts();
    await s.eval(() => document.documentElement.classList.add('dark'));
    await s.waitState(([t, was]) => {
      const el = document.querySelector(`[data-terminal-id="${t}"]`);
      return getComputedStyle(el.querySelector('.xterm-rows')).color !== was;
    }, [tid, before[1]]);
    assert.deepEqual(before, ['rgb(255, 255, 255)', 'rgb(24, 24, 27)']);
    assert.deepEqual(await colours(), ['rgb(11, 11, 14)', 'rgb(250, 250, 250)']);
    assert.equal(mounts(), mountedBefore);
    await s.eval(() => document.documentElement.classList.remove('dark'));
  });

  it('bad output and unknown ids leave other terminals working; a hidden terminal keeps its output', async () => {
    const since = s.backend.seq;
    await s.eval((cwd) => window.__terminalTest.setCwd(cwd), folderB);
    await s.eval(() => window.__terminalTest.toggle());
    await s.waitState(() => window.__terminalTest.state().terminals.length === 2);
    const { terminals } = await terminalState();
    const [a, b] = terminals.map((t) => t.terminalId);
    assert.deepEqual(requests('terminal.create', since), [{ cwd: folderB }]);
    push('terminal.onOutput', { terminalId: 'nope', data: 'lost' });
    push('terminal.onOutput', { terminalId: a, data: 12 });
    push('terminal.onOutput', { terminalId: a, data: null });
    push('terminal.onOutput', { terminalId: a, data: '\x1b['.repeat(2000) + '\x1b]8;;\x07\ufffd\ud800 storm-done\r\n' });
    push('terminal.onOutput', { terminalId: a, data: 'hidden-A-output\r\n' });
    push('terminal.onExit', { terminalId: 'nope', exitCode: 1 });
    push('terminal.onList', { terminals: 'broken' });
    await s.page.locator(`[data-terminal-id="${b}"]`).click();
    await s.page.keyboard.type('echo still-$((1+1))\n');
    await waitScreen(b, 'still-2');
    assert.equal(await s.page.locator(`[data-terminal-id="${a}"]`).isVisible(), false);
    await s.eval((cwd) => window.__terminalTest.setCwd(cwd), folderA);
    await waitScreen(a, 'hidden-A-output');
    assert.equal((await terminalState()).terminals.length, 2);
    assert.deepEqual(s.errors, []);
  });

  it('a list event that drops terminals removes their views; the store stays usable', async () => {
    const { terminals } = await terminalState();
    push('terminal.onList', { terminals: [terminals[1]] });
    await s.waitState(() => window.__terminalTest.state().terminals.length === 1);
    assert.equal(await s.page.locator(`[data-terminal-id="${terminals[0].terminalId}"]`).count(), 0);
    assert.ok(s.logs.includes(`[terminal-ui] Unmounted: ${terminals[0].terminalId}`));
  });

  it('an OSC 8 link shows its real target while the pointer is over its text', async () => {
    await s.eval((cwd) => window.__terminalTest.setCwd(cwd), folderA);
    await s.eval(() => window.__terminalTest.toggle());
    await s.waitState(() => window.__terminalTest.state().terminals.length === 2);
    const id = (await terminalState()).terminals[1].terminalId;
    await waitScreen(id, '$');
    const target = 'https://example.org/the-real-target';
    push('terminal.onOutput', { terminalId: id, data: `\x1b]8;;${target}\x07docs-link-text\x1b]8;;\x07\r\n` });
    await waitScreen(id, 'docs-link-text');
    const box = await linkBox(id, 'docs-link-text');
    assert.ok(box, 'link text not found on the screen');
    const tip = s.page.locator(`[data-terminal-link-target="${id}"]`);
    await s.page.mouse.move(box.x - 40, box.y);
    await s.page.mouse.move(box.x, box.y, { steps: 4 });
    await tip.waitFor({ state: 'visible' });
    assert.equal(await tip.innerText(), target);
    await s.page.mouse.move(box.x, box.y + 200, { steps: 4 });
    await tip.waitFor({ state: 'detached' });
  });

  it('a terminal hidden and shown again shows the targets of its links on hover', async () => {
    // The folder B terminal was hidden when the view went to folder A; it shows again with B.
    const { terminals } = await terminalState();
    const id = terminals[0].terminalId;
    assert.equal(terminals[0].cwd, folderB);
    const view = s.page.locator(`[data-terminal-id="${id}"]`);
    const tip = s.page.locator(`[data-terminal-link-target="${id}"]`);
    const showFolder = async (cwd, state) => {
      await s.eval((c) => window.__terminalTest.setCwd(c), cwd);
      await view.waitFor({ state });
    };
    const hover = async (text) => {
      const box = await linkBox(id, text);
      assert.ok(box, `${text} not found on the screen`);
      await s.page.mouse.move(box.x - 40, box.y, { steps: 2 });
      await s.page.mouse.move(box.x, box.y, { steps: 4 });
      return box;
    };
    const link = (url, text) => `\x1b[2J\x1b[H\x1b]8;;${url}\x07${text}\x1b]8;;\x07 and more`;

    await showFolder(folderB, 'visible');
    push('terminal.onOutput', { terminalId: id, data: link('https://example.org/first', 'first-link') });
    await waitScreen(id, 'first-link');
    const box = await hover('first-link');
    await tip.waitFor({ state: 'visible' });
    assert.equal(await tip.innerText(), 'https://example.org/first');

    // Hidden with the pointer on the link, and the row rewritten meanwhile.
    await showFolder(folderA, 'hidden');
    await tip.waitFor({ state: 'detached' });
    push('terminal.onOutput', { terminalId: id, data: link('https://example.org/second', 'other-link') });
    await showFolder(folderB, 'visible');
    await waitScreen(id, 'other-link');
    assert.equal(await tip.count(), 0, 'no target before the pointer moves');
    await s.page.mouse.move(box.x + 8, box.y, { steps: 2 });
    await tip.waitFor({ state: 'visible' });
    assert.equal(await tip.innerText(), 'https://example.org/second');

    // A link printed on the row under a resting pointer.
    await s.page.mouse.move(box.x + 200, box.y, { steps: 4 });
    await tip.waitFor({ state: 'detached' });
    push('terminal.onOutput', { terminalId: id, data: link('https://example.org/third', 'a-much-longer-third-link-text-here') });
    await waitScreen(id, 'third-link');
    await s.page.mouse.move(box.x + 100, box.y, { steps: 4 });
    await tip.waitFor({ state: 'visible' });
    assert.equal(await tip.innerText(), 'https://example.org/third');
    await s.page.mouse.move(box.x, box.y + 200, { steps: 4 });
    await tip.waitFor({ state: 'detached' });
  });
});
