// Files dragged from another X client onto the window, as from a file manager: the drop (not the
// hover) hands the page their local paths, which the chat puts into the composer, or which the
// file tree imports when they land on it. Plain text dragged in is still the webview's own business.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';
import { TESTING_DIR, appSkipReason, clickText, launchApp, sleep, startProcess, until } from '../lib/index.js';

const skip = appSkipReason();
const run = promisify(execFile);
// How long a drop that was let go must stay away: no event marks that nothing came.
const NOTHING_LATE_MS = 500;

describe('files dropped on the window', { skip: skip ?? false }, () => {
  let app;
  let files;
  let project;
  const xdo = async (...args) => (await run('xdotool', args.map(String), { env: app.env, timeout: 10000 })).stdout.trim();
  const composer = () => app.driver.execute("return document.querySelector('[data-testid=composer-input]')?.value ?? null");

  const geometry = async (id) => {
    const g = Object.fromEntries((await xdo('getwindowgeometry', '--shell', id)).split('\n').map((l) => l.split('=')));
    return { x: Number(g.X), y: Number(g.Y), w: Number(g.WIDTH), h: Number(g.HEIGHT) };
  };
  const inside = ([x, y], g) => x >= g.x && x < g.x + g.w && y >= g.y && y < g.y + g.h;

  // Where the middle of an element is: in the page's pixels and on the screen; and the window.
  async function onScreen(css) {
    const [id] = (await xdo('search', '--onlyvisible', '--name', '^Kovabox$')).split('\n');
    const win = await geometry(id);
    const r = await app.driver.execute(`const r = document.querySelector(${JSON.stringify(css)}).getBoundingClientRect();
      return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };`);
    return { x: win.x + r.x, y: win.y + r.y, page: r, win };
  }

  // Presses on the drag source and moves onto `to` in steps, each once the page has seen the last:
  // the source does not tell the window a move made while its answer to the one before is due, not
  // even later. There it calls `hover` (by default it reads the composer's text) and releases.
  // Returns what `hover` gave.
  async function drag(offer, to, hover = composer) {
    const files = offer[0] === 'uris';
    const source = startProcess('/usr/bin/python3', [path.join(TESTING_DIR, 'fixtures', 'drag_source.py'), ...offer],
      { env: app.env, name: 'drag-source' });
    let pressed = false;
    try {
      await source.waitForOutput(/ready/, 15000);
      const [sourceId] = (await xdo('search', '--name', '^drag source$')).split('\n');
      const sourceWin = await geometry(sourceId);
      // What the page saw of the drag (its first move there is a dragenter, which has no place, the
      // others dragovers), and where the shell said files were over it.
      await app.driver.run(`async (event) => {
        window.__drag = { page: [], shell: [] };
        if (window.__dragHooked) return;
        window.__dragHooked = true;
        for (const type of ['dragenter', 'dragover']) {
          addEventListener(type, (e) => window.__drag.page.push([type, e.clientX, e.clientY]), true);
        }
        await window.__KOVABOX__.listen(event, (p) => {
          if (p?.type === 'over' && p.position) window.__drag.shell.push([p.position.x, p.position.y]);
        });
      }`, 'kova://drag-drop');
      const seen = () => app.driver.execute('return window.__drag');
      const move = async (point) => {
        const before = (await seen()).page.length;
        await xdo('mousemove', ...point);
        if (!inside(point, to.win) || inside(point, sourceWin)) return;
        const [x, y] = [point[0] - to.win.x, point[1] - to.win.y];
        await until(async () => (await seen()).page.slice(before)
          .some(([type, px, py]) => type === 'dragenter' || (Math.abs(px - x) <= 1 && Math.abs(py - y) <= 1)),
        { timeoutMs: 15000, intervalMs: 20, what: `the page to see the drag at ${x},${y}` });
      };
      // The shell tells the page before the view does, so once the page has seen a move the shell's
      // word on it is there too.
      const shellSaw = async ([x, y]) => (await seen()).shell
        .some(([sx, sy]) => Math.abs(sx - (x - to.win.x)) <= 1 && Math.abs(sy - (y - to.win.y)) <= 1);
      const step = (i) => [Math.round(60 + ((to.x - 60) * i) / 20), Math.round(60 + ((to.y - 60) * i) / 20)];
      await xdo('mousemove', 60, 60);
      await xdo('mousedown', 1);
      pressed = true;
      // Past the drag threshold: the source starts the drag, and follows the pointer from then on.
      await xdo('mousemove', ...step(1));
      await source.waitForOutput(/drag-begin/, 15000);
      for (let i = 2; i <= 20; i++) await move(step(i));
      // Files are marked over the page once their list has come, which the window asks for on the
      // drag's first move there: small moves on the target until the shell has said so.
      if (files) await source.waitForOutput(/data-get/, 15000);
      for (let nudge = 1; ; nudge++) {
        const point = [to.x + 1 + (nudge % 2), to.y];
        await move(point);
        if (!files || await shellSaw(point)) break;
        assert.ok(nudge < 100, 'the shell never said the files were over the page');
      }
      const hovering = await hover();
      await xdo('mouseup', 1);
      pressed = false;
      await source.waitForOutput(/drag-end/, 10000);
      return hovering;
    } finally {
      if (pressed) await xdo('mouseup', 1).catch(() => {});
      await source.stop();
    }
  }

  before(async () => {
    app = await launchApp();
    const dir = path.join(app.home, 'drop here');
    fs.mkdirSync(dir);
    files = ['naïve ü.txt', 'notes #1 100%.md'].map((name) => path.join(dir, name));
    for (const f of files) fs.writeFileSync(f, `dropped ${path.basename(f)}`);
    project = path.join(app.home, 'project');
    fs.mkdirSync(path.join(project, 'target'), { recursive: true });
    fs.writeFileSync(path.join(project, 'keep.md'), 'kept');
  });
  after(async () => {
    if (app) await app.stop();
  });

  const offerFiles = () => ['uris', ...files.map((f) => pathToFileURL(f).href), 'https://example.com/not-a-file.txt'];

  test('a drop while a new tab still chooses its agent is not kept for the chat it becomes', async () => {
    const { driver } = app;
    await driver.run('async () => { window.__unloads = 0; addEventListener("beforeunload", () => window.__unloads++); }');
    await clickText(driver, '[data-testid=welcome] button', 'New Chat');
    const input = await until(async () => (await driver.findElements('[data-testid=project-picker] input'))[0], { timeoutMs: 5000, what: 'the picker' });
    await driver.sendKeys(input, `${project}\uE007`);
    await until(async () => (await driver.findElements('[data-testid=agent-selection] button')).length > 0, { timeoutMs: 15000, what: 'the agent choice' });
    await drag(offerFiles(), await onScreen('[data-testid=agent-selection]'));
    await clickText(driver, '[data-testid=agent-selection] button', 'Claude Code');
    await until(async () => (await composer()) === '', { timeoutMs: 15000, what: 'an empty composer' });
    await sleep(NOTHING_LATE_MS);
    assert.equal(await composer(), '');
    assert.equal(await driver.execute('return window.__unloads'), 0, 'the page stayed');
  });

  test('files dropped on the composer arrive as their paths, one per line, on the drop only', async () => {
    const { driver } = app;
    const input = (await driver.findElements('[data-testid=composer-input]'))[0];
    await driver.sendKeys(input, 'look at');
    const hovering = await drag(offerFiles(), await onScreen('[data-testid=composer-input]'));
    assert.equal(hovering, 'look at', 'nothing while hovering');
    await until(async () => (await composer()) !== 'look at', { timeoutMs: 10000, what: 'the dropped paths' });
    assert.equal(await composer(), ['look at', ...files].join('\n'));
    assert.equal(await driver.execute("return document.activeElement?.dataset.testid ?? ''"), 'composer-input');
  });

  const copied = () => files.map((f) => {
    const copy = path.join(project, 'target', path.basename(f));
    return fs.existsSync(copy) ? fs.readFileSync(copy, 'utf8') : null;
  });
  const targetRow = '[data-testid=workspace-panel] [data-tree-path="target"]';

  test('files dropped on a folder row of the tree are copied into that folder, not into the composer', async () => {
    const { driver } = app;
    await until(async () => (await driver.findElements(targetRow)).length > 0, { timeoutMs: 15000, what: 'the tree' });
    const before = await composer();
    const outlined = () => driver.execute(`return document.querySelector(${JSON.stringify(targetRow)}).className.includes('outline-primary')`);
    const hovering = await drag(offerFiles(), await onScreen(targetRow),
      () => until(outlined, { timeoutMs: 15000, what: 'the folder row outlined while the files are over it' }));
    await until(async () => copied().every((c) => c !== null), { timeoutMs: 15000, what: 'the copies' });
    assert.deepEqual(copied(), files.map((f) => `dropped ${path.basename(f)}`));
    assert.equal(await composer(), before, 'the composer keeps its text');
    assert.equal(hovering, true, 'the folder row is outlined while the files are over it');
    assert.equal(await outlined(), false);
    // The tree lists them in the folder.
    await driver.execute(`document.querySelector(${JSON.stringify(targetRow)}).click()`);
    for (const f of files) {
      const css = `[data-tree-path=${JSON.stringify(`target/${path.basename(f)}`)}]`;
      await until(async () => (await driver.findElements(css)).length > 0, { timeoutMs: 10000, what: css });
    }
  });

  test('dropping the same names again asks first: Skip keeps the folder\'s files, Overwrite replaces them', async () => {
    const { driver } = app;
    for (const f of files) fs.writeFileSync(path.join(project, 'target', path.basename(f)), 'edited');
    const dialogText = () => driver.execute("return document.querySelector('[role=alertdialog], [role=dialog]')?.textContent ?? null");
    await drag(offerFiles(), await onScreen(targetRow));
    await until(async () => (await dialogText())?.includes('2 files already exist in the target folder.'), { timeoutMs: 15000, what: 'the conflict dialog' });
    const text = await dialogText();
    for (const f of files) assert.ok(text.includes(path.basename(f)), text);
    await clickText(driver, '[role=alertdialog] button, [role=dialog] button', 'Skip');
    await until(async () => (await dialogText()) === null, { timeoutMs: 5000, what: 'the dialog to close' });
    assert.deepEqual(copied(), ['edited', 'edited']);

    await drag(offerFiles(), await onScreen(targetRow));
    await until(async () => (await dialogText())?.includes('2 files already exist'), { timeoutMs: 15000, what: 'the dialog again' });
    await clickText(driver, '[role=alertdialog] button, [role=dialog] button', 'Overwrite');
    await until(async () => copied().every((c) => c.startsWith('dropped')), { timeoutMs: 15000, what: 'the overwritten files' });
    assert.deepEqual(copied(), files.map((f) => `dropped ${path.basename(f)}`));
  });

  test('text dragged in is dropped by the webview itself', async () => {
    const { driver } = app;
    await driver.execute("const t = document.querySelector('[data-testid=composer-input]'); t.focus(); t.select();");
    await driver.sendKeys((await driver.findElements('[data-testid=composer-input]'))[0], '\uE003');
    await until(async () => (await composer()) === '', { timeoutMs: 5000, what: 'an emptied composer' });
    await drag(['text', 'dragged words'], await onScreen('[data-testid=composer-input]'));
    await until(async () => (await composer()) === 'dragged words', { timeoutMs: 10000, what: 'the dragged text' });
  });
});
