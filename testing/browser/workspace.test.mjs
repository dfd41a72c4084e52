// The workspace area in Chromium against the test backend, on real files in a temporary folder:
// the tree and its watching, preview tabs and reloads, the web preview, snapshots, dropped files
// and the selection popover.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, describe, it } from 'node:test';
import { makeWorkspace, openWorkspace } from './workspace-harness/session.mjs';

let open = null;
const folders = [];
after(async () => {
  await open?.close();
  for (const f of folders) f.remove();
});

async function session(files, opts = {}) {
  await open?.close();
  const ws = makeWorkspace(files);
  folders.push(ws);
  open = await openWorkspace(opts);
  open.folder = ws;
  return open;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const listDirs = (s, since = 0) => s.requests('workspace.listDir', since).map((f) => f.frame.params.relativePath ?? '');
const row = (s, rel) => s.page.locator(`[data-tree-path="${rel}"]`);

const FILES = {
  'README.md': '# Hello\n\nSee src/app.ts for more.\n',
  'src/app.ts': 'export const a = 1\n',
  'src/lib/util.ts': 'export const u = 2\n',
  'src/old/gone.ts': 'x\n',
  'docs/guide.md': '---\ncover: img/c.png\n---\n# Guide\n',
  'report.pdf': '%PDF-1.4',
};

describe('file tree', () => {
  it('lists the root, lists a folder once, prunes a vanished one and restores expansion after a reload', async () => {
    const s = await session(FILES);
    const root = s.folder.root;
    await s.setCwd(root);
    await row(s, 'src').waitFor();
    assert.deepEqual(listDirs(s), ['']);
    const startWatch = await s.waitOwn({ dir: 'in', channel: 'workspace.startWatch' });
    assert.deepEqual(startWatch.frame.params, { cwd: root });

    await row(s, 'src').click();
    await row(s, 'src/app.ts').waitFor();
    await row(s, 'src').click();
    await row(s, 'src').click();
    await row(s, 'src/old').click();
    await row(s, 'src/old/gone.ts').waitFor();
    assert.deepEqual(listDirs(s), ['', 'src', 'src/old']);

    // The folder disappears on disk: the refresh after the file change drops it and its rows.
    fs.rmSync(path.join(root, 'src/old'), { recursive: true });
    await s.page.locator('[data-tree-path="src/old"]').waitFor({ state: 'detached', timeout: 5000 });

    // The unsupported file is dimmed, with a two-line tooltip, and says so when clicked.
    const pdf = row(s, 'report.pdf');
    assert.equal(await pdf.getAttribute('aria-disabled'), 'true');
    assert.equal(await pdf.getAttribute('title'), 'report.pdf\nPreview is not supported for this file type: report.pdf');
    await pdf.click({ force: true });
    await s.page.getByText('Preview is not supported for this file type: report.pdf').waitFor();

    // The tree state is saved 500 ms after the last change.
    await s.page.waitForFunction((r) => JSON.parse(localStorage.getItem('kova-workspace-states') ?? '{}')[r]?.expandedKeys?.join() === 'src', root);

    const since = s.backend.seq;
    await s.page.reload();
    await s.page.waitForFunction(() => window.__ws?.setCwd);
    await s.setCwd(root);
    await row(s, 'src/app.ts').waitFor();
    assert.deepEqual(listDirs(s, since), ['', 'src']);
  });

  it('a burst of file changes gives one refresh round 500 ms after the first; so does the end of a turn', async () => {
    const s = await session(FILES, { clock: true });
    const root = s.folder.root;
    await s.setCwd(root);
    await row(s, 'src').click();
    await row(s, 'src/app.ts').waitFor();
    await s.waitOwn({ dir: 'in', channel: 'workspace.startWatch' });
    await s.settled();

    // The page's time stands still; it moves only as the test runs it on, each event handled first.
    await s.page.clock.pauseAt(Date.now() + 1000);
    const since = s.backend.seq;
    const seen = (n) => s.page.waitForFunction((n) => window.__storeTest.fileChangesSeen() >= n, n);
    const before = await s.eval(() => window.__storeTest.fileChangesSeen());
    for (let i = 0; i < 10; i++) {
      s.backend.pushEvent('workspace.onFileChange', { cwd: root, path: `${root}/x${i}` });
      await seen(before + i + 1);
      await s.page.clock.runFor(20);
    }
    s.backend.pushEvent('workspace.onFileChange', { cwd: '/somewhere/else' });
    await seen(before + 11);
    // No request may leave before 500 ms: one still waiting shows here, one answered is in the log.
    await s.page.clock.runFor(299);
    assert.equal(await s.eval(() => window.__storeTest.pendingRequests()), 0);
    assert.deepEqual(listDirs(s, since), []);
    await s.page.clock.runFor(1);
    await s.waitOwn({ dir: 'in', channel: 'workspace.listDir' }, since);
    await s.settled();
    await s.page.clock.runFor(1000);
    await s.settled();
    assert.deepEqual(listDirs(s, since).sort(), ['', 'src']);
    assert.equal(s.backend.frames({ dir: 'out', channel: 'workspace.onFileChange', since }).length, 11, 'no change on disk came in between');

    const turn = s.backend.seq;
    await s.ws(() => window.__ws.setProcessing(true));
    await s.ws(() => window.__ws.setProcessing(false));
    await s.page.clock.runFor(499);
    assert.equal(await s.eval(() => window.__storeTest.pendingRequests()), 0);
    assert.deepEqual(listDirs(s, turn), []);
    await s.page.clock.runFor(1);
    await s.waitOwn({ dir: 'in', channel: 'workspace.listDir' }, turn);
  });

  it('drops import into the folder under the pointer, skip files over 10 MiB and ask before overwriting', async () => {
    const s = await session(FILES);
    const root = s.folder.root;
    await s.setCwd(root);
    await row(s, 'src').click();
    await row(s, 'src/app.ts').waitFor();
    const drop = (target, files) =>
      s.page.evaluate(({ target, files }) => {
        const dt = new DataTransfer();
        for (const f of files) dt.items.add(new File([f.big ? new Uint8Array(12 * 1024 * 1024) : f.text], f.name));
        const el = target ? document.querySelector(`[data-tree-path="${target}"]`) : document.querySelector('[role="tree"]');
        el.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
        el.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
      }, { target, files });

    const warnings = [];
    s.page.on('console', (m) => m.type() === 'warning' && warnings.push(m.text()));
    await drop('src/app.ts', [{ name: 'new.txt', text: 'dropped' }, { name: 'huge.bin', big: true }]);
    const req = await s.waitOwn({ dir: 'in', channel: 'workspace.importFiles' });
    assert.equal(req.frame.params.targetDir, `${root}/src`);
    assert.deepEqual(req.frame.params.files.map((f) => f.name), ['new.txt']);
    assert.equal(req.frame.params.overwrite, false);
    await s.settled();
    assert.equal(fs.readFileSync(path.join(root, 'src/new.txt'), 'utf8'), 'dropped');
    assert.ok(warnings.some((w) => w.includes('Skipping huge.bin: exceeds 10 MB limit')));

    // Dropping on empty space goes to the root; an existing name asks first.
    const since = s.backend.seq;
    await drop(null, [{ name: 'README.md', text: 'replaced' }]);
    await s.page.getByText('"README.md" already exists in the target folder.').waitFor();
    await s.page.getByRole('button', { name: 'Overwrite' }).click();
    const overwrite = await s.waitOwn({ dir: 'in', channel: 'workspace.importFiles' }, since + 2);
    assert.equal(overwrite.frame.params.overwrite, true);
    assert.equal(overwrite.frame.params.targetDir, root);
    await s.settled();
    assert.equal(fs.readFileSync(path.join(root, 'README.md'), 'utf8'), 'replaced');
  });
});

describe('preview', () => {
  it('opens a file from the tree, follows it on disk, and shows "Loading…" then the file after a reload', async () => {
    const s = await session(FILES);
    const root = s.folder.root;
    await s.setCwd(root);
    await row(s, 'src').click();
    await row(s, 'src/app.ts').click();
    const pane = s.page.getByTestId('preview-pane');
    await pane.getByText('export const a = 1').waitFor();
    await pane.getByText('typescript · 2 lines').waitFor();

    // The first check only notes the file's time: a change made once it has been answered is picked up.
    const stat = await s.waitOwn({ dir: 'in', channel: 'workspace.statFile' });
    await s.backend.waitFor({ dir: 'out', kind: 'response', id: stat.id, conn: stat.conn }, { since: stat.seq });
    s.folder.write('src/app.ts', 'export const a = 42\n');
    await s.page.waitForFunction(() => document.querySelector('[data-testid="code-viewer"]')?.textContent.includes('a = 42'));

    const stored = await s.page.waitForFunction(() => {
      const text = localStorage.getItem('kova-preview-workspaces');
      return text?.includes('src/app.ts') && text;
    });
    assert.ok(!(await stored.jsonValue()).includes('export const'), 'no file contents in storage');

    // Hold every read back until the restored tab's loading text has been seen: a late re-read by
    // the page being left would otherwise take a one-time answer meant for the restored tab.
    let release;
    const seenLoading = new Promise((resolve) => { release = resolve; });
    s.backend.setAnswer({ channel: 'workspace.readFile', result: { content: 'after reload' }, after: seenLoading });
    await s.page.reload();
    await s.page.waitForFunction(() => window.__ws?.setCwd);
    await s.setCwd(root);
    await s.page.getByText('Loading…').waitFor();
    release();
    await s.page.getByTestId('preview-pane').getByText('after reload').waitFor();
  });

  it('a large log draws only the lines in view and takes an appended line without drawing the text again', async () => {
    const lines = Array.from({ length: 40000 }, (_, i) => `${String(i).padStart(6, '0')} a line of the log`);
    const s = await session({ 'big.log': lines.join('\n') });
    await s.setCwd(s.folder.root);
    await row(s, 'big.log').click();
    const pane = s.page.getByTestId('preview-pane');
    await pane.getByText('text · 40000 lines').waitFor();
    await pane.getByText('000000 a line of the log').waitFor();
    const drawn = await s.page.evaluate(() => {
      const viewer = document.querySelector('[data-testid="code-viewer"]');
      const first = viewer.querySelector('[data-line-index="0"]');
      if (first) first.dataset.kept = 'yes';
      return viewer.textContent.length;
    });
    assert.ok(drawn < 50000, `${drawn} characters drawn of a text of ${lines.join('\n').length}`);
    // The poll notes the file's time first; then a line written at the end shows up.
    const stat = await s.waitOwn({ dir: 'in', channel: 'workspace.statFile' });
    await s.backend.waitFor({ dir: 'out', kind: 'response', id: stat.id, conn: stat.conn }, { since: stat.seq });
    fs.appendFileSync(path.join(s.folder.root, 'big.log'), '\nthe newest line');
    await pane.getByText('text · 40001 lines').waitFor();
    assert.equal(await s.page.evaluate(() => document.querySelector('[data-testid="code-viewer"] [data-line-index="0"]')?.dataset.kept ?? null), 'yes', 'the lines in view were kept');
  });

  it('frames a loopback address with the fixed sandbox, never this page, and sends other sites to the browser', async () => {
    const s = await session(FILES);
    await s.setCwd(s.folder.root);
    // A loopback port with no server yet: the pane says so, and Retry frames it once one listens.
    const server = http.createServer((req, res) => res.end('<p>dev server</p>'));
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const { port } = server.address();
    await new Promise((resolve) => server.close(resolve));
    const url = `http://127.0.0.1:${port}`;
    await s.ws((u) => window.__ws.openWebPreview(u), url);
    await s.page.getByText(`Cannot reach ${url}. Is the server running?`).waitFor();
    assert.equal(await s.page.locator('iframe[title="Web preview"]').count(), 0);
    await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
    after(() => server.close());
    await s.page.getByTestId('web-preview-unreachable').getByRole('button', { name: 'Retry' }).click();
    const frame = s.page.locator('iframe[title="Web preview"]');
    await frame.waitFor();
    assert.equal(await frame.getAttribute('sandbox'), 'allow-scripts allow-same-origin allow-forms allow-popups allow-modals');
    assert.equal(await frame.getAttribute('src'), url);

    const field = s.page.getByRole('textbox', { name: 'Enter URL...' });
    await field.fill('example.com/path');
    await field.press('Enter');
    await s.page.getByText('External sites can only be opened in the browser').waitFor();
    assert.equal(await s.page.locator('iframe[title="Web preview"]').count(), 0);

    await field.fill(s.origin);
    await field.press('Enter');
    await s.page.getByText('External sites can only be opened in the browser').waitFor();
    assert.equal(await s.page.locator('iframe').count(), 0);

    // A narrow window floats the panel over the chat; a wide one docks it again.
    await s.page.setViewportSize({ width: 1000, height: 800 });
    await s.page.getByTestId('preview-overlay').waitFor();
    assert.equal(await s.page.getByTestId('preview-pane').count(), 0);
    await s.page.setViewportSize({ width: 1300, height: 800 });
    await s.page.getByTestId('preview-pane').waitFor();
  });
});

describe('snapshots', () => {
  it('switches on, lists versions of the selected file, shows one over the preview and restores it', async () => {
    const s = await session(FILES);
    const root = s.folder.root;
    await s.setCwd(root);
    await s.page.getByRole('button', { name: 'Enable file snapshots' }).click();
    await s.page.getByTestId('snapshot-timeline').waitFor();
    const enable = await s.waitOwn({ dir: 'in', channel: 'snapshot.enable' });
    assert.deepEqual(enable.frame.params, { cwd: root, enabled: true });

    // The backend watches the folder from the moment it took the request.
    s.folder.write('README.md', '# Version one\n');
    const timeline = s.page.getByTestId('snapshot-timeline');
    await timeline.getByText('README.md').waitFor({ timeout: 5000 });
    await row(s, 'README.md').click();
    await s.page.getByTestId('preview-pane').getByText('Version one').waitFor();
    await timeline.getByText('just now').first().waitFor();
    await timeline.getByText('14 B').first().waitFor();

    s.folder.write('README.md', '# Version two\n');
    await s.page.waitForFunction(() => document.querySelectorAll('[data-snapshot-id]').length >= 2, null, { timeout: 5000 });
    const oldest = s.page.locator('[data-snapshot-id]').last();
    await oldest.click();
    const overlay = s.page.getByTestId('snapshot-overlay');
    await overlay.getByText('# Version one').waitFor();
    await overlay.getByRole('button', { name: 'Restore this version' }).click();
    await overlay.waitFor({ state: 'detached' });
    assert.equal(fs.readFileSync(path.join(root, 'README.md'), 'utf8'), '# Version one\n');
  });
});

describe('selection popover', () => {
  async function selectText(s, index, text) {
    await s.page.evaluate(({ index, text }) => {
      const p = document.querySelector(`[data-testid="message-${index}"]`);
      const node = p.firstChild;
      const start = node.textContent.indexOf(text);
      const range = document.createRange();
      range.setStart(node, start);
      range.setEnd(node, start + text.length);
      const sel = document.getSelection();
      sel.removeAllRanges();
      sel.addRange(range);
    }, { index, text });
  }

  it('offers Open for a path and Find for a bare name, and opens what it finds', async () => {
    const s = await session({ ...FILES, 'docs/notes.md': '# Notes\n', 'a/dup.md': '1', 'b/dup.md': '2', 'c/dup.md': '3' });
    await s.setCwd(s.folder.root);
    await s.ws(() => window.__ws.setMessages(['Look at src/app.ts now', 'and notes.md too', 'or dup.md', 'missing.md']));
    const popover = s.page.getByTestId('selection-popover');

    await selectText(s, 0, 'src/app.ts');
    await popover.getByText('Open "app.ts"').waitFor();
    await popover.getByRole('button').click();
    await s.page.getByTestId('preview-pane').getByText('export const a = 1').waitFor();
    await popover.waitFor({ state: 'detached' });

    await selectText(s, 1, 'notes.md');
    await popover.getByText('Find "notes.md"').waitFor();
    await popover.getByRole('button').click();
    await s.page.getByTestId('preview-pane').getByText('Notes').first().waitFor();

    await selectText(s, 2, 'dup.md');
    await popover.getByRole('button').click();
    const menu = s.page.getByTestId('selection-matches');
    await menu.waitFor();
    assert.equal(await menu.getByRole('menuitem').count(), 3);
    // The menu belongs to the workspace it was searched in.
    await s.setCwd(`${s.folder.root}/docs`);
    await popover.waitFor({ state: 'detached' });
    await s.setCwd(s.folder.root);
    await selectText(s, 1, 'notes.md');
    await popover.waitFor();
    await s.page.keyboard.press('Escape');
    await popover.waitFor({ state: 'detached' });

    await selectText(s, 3, 'missing.md');
    await popover.getByRole('button').click();
    await s.page.getByText('File not found: missing.md').waitFor();
  });

  it('shows nothing for code or across messages', async () => {
    const s = await session(FILES);
    await s.setCwd(s.folder.root);
    await s.ws(() => window.__ws.setMessages(['src/app.ts', 'src/lib/util.ts']));
    await s.page.evaluate(() => {
      const range = document.createRange();
      range.setStart(document.querySelector('[data-testid="message-0"]').firstChild, 0);
      range.setEnd(document.querySelector('[data-testid="message-1"]').firstChild, 3);
      document.getSelection().removeAllRanges();
      document.getSelection().addRange(range);
    });
    await sleep(200);
    assert.equal(await s.page.getByTestId('selection-popover').count(), 0);
  });

  it('typing in a text field closes a shown popover and reads no selection', async () => {
    const s = await session(FILES);
    await s.setCwd(s.folder.root);
    await s.ws(() => window.__ws.setMessages(['Look at src/app.ts now']));
    await s.page.evaluate(() => document.body.appendChild(Object.assign(document.createElement('input'), { id: 'typed' })));
    const popover = s.page.getByTestId('selection-popover');
    await selectText(s, 0, 'src/app.ts');
    await popover.waitFor();
    await s.page.evaluate(() => {
      window.__selectionReads = 0;
      const read = Document.prototype.getSelection;
      document.getSelection = function () {
        window.__selectionReads += 1;
        return read.call(this);
      };
    });
    const field = s.page.locator('#typed');
    await field.press('x');
    await popover.waitFor({ state: 'detached' });
    const closed = await s.eval(() => window.__selectionReads);
    await field.pressSequentially('src/app.ts', { delay: 20 });
    await sleep(300);
    assert.equal(await s.eval(() => window.__selectionReads), closed, 'keystrokes after the close read the selection');
    assert.equal(await popover.count(), 0);
  });
});
