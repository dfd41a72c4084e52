// The updater in the real app, built against the test update server (build/kovabox-updater-test:
// its trusted key, CA and loopback servers come from the test build). A user sees the sidebar's
// update entry, opens the About tab, checks, downloads with progress, and installs: the executable
// is replaced byte for byte and the process carries on as the new image. A package that will not
// run leaves the old image running and back on disk, with its sidecar started again and the reason
// on the page; the app then starts again from that file.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startUpdateServer } from '../fake-update-server.js';
import { appBinary, appSkipReason, launchApp, portOpen, SIDECAR_PORT, startAppDirect, until } from '../lib/index.js';

const skip = appSkipReason();
const BUILD = appBinary() ? path.dirname(appBinary()) : '';
const TEST_BIN = path.join(BUILD, 'kovabox-updater-test');
const FIXTURES = path.join(BUILD, 'updater-test');
const SIGNER = path.join(BUILD, 'src', 'updater', 'update_test_sign');
const PORT = 19744;  // the test build's update server
const MANIFEST = '/downloads/kovabox/update/stable.json';
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// The version the build gave the app (CMakeLists.txt's project version) and the next patch release.
function builtVersions() {
  const header = fs.readFileSync(path.join(BUILD, 'generated', 'kova_version.h'), 'utf8');
  const [, major, minor, patch] = /kVersion = "(\d+)\.(\d+)\.(\d+)"/.exec(header) ?? [];
  assert.ok(major !== undefined, 'the generated version header names the version');
  return { current: `${major}.${minor}.${patch}`, next: `${major}.${minor}.${Number(patch) + 1}` };
}

// The process running this file, or 0.
function runningPid(exe) {
  return Number(fs.readdirSync('/proc').find((p) => /^\d+$/.test(p) && (() => {
    try { return fs.readlinkSync(`/proc/${p}/exe`) === exe; } catch { return false; }
  })()) ?? 0);
}

// Waits for a visible, enabled button with exactly this text.
function findButton(driver, text, { timeoutMs = 20000 } = {}) {
  return until(async () => {
    const found = await driver.execute(
      `return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0]
         && !b.disabled && b.offsetParent !== null) || null`, [text]);
    return found && found[ELEMENT] ? found[ELEMENT] : null;
  }, { timeoutMs, what: `button "${text}"` });
}

// Waits for the button and clicks it as a user would.
async function clickButton(driver, text, options) {
  const el = await findButton(driver, text, options);
  // WebKitWebDriver refuses pointer clicks in this headless window ("not interactable"); the
  // element's own click reaches the same React handler.
  await driver.click(el).catch(() => driver.execute('arguments[0].click()', [{ [ELEMENT]: el }]));
}

const updateLabel = (driver) => driver.execute(
  "return document.querySelector('[data-update-label]')?.textContent ?? null");
async function waitForLabel(driver, text, timeoutMs = 20000) {
  await until(async () => (await updateLabel(driver)) === text, { timeoutMs, what: `the update row "${text}"` });
}

describe('updater in the real app', { skip: skip ?? false }, () => {
  let server;
  let work;
  let pkg;
  let CURRENT;
  let NEXT;
  before(async () => {
    assert.ok(fs.existsSync(TEST_BIN), `${TEST_BIN} is built with the app`);
    ({ current: CURRENT, next: NEXT } = builtVersions());
    work = fs.mkdtempSync(path.join(os.tmpdir(), 'kova-update-e2e-'));
    // The new version: the same executable with a marker behind it, so the bytes tell them apart.
    pkg = Buffer.concat([fs.readFileSync(TEST_BIN), Buffer.from(`\n#kova-update-e2e ${NEXT}\n`)]);
    fs.writeFileSync(path.join(work, 'package'), pkg);
    server = await startUpdateServer({ port: PORT, certDir: FIXTURES });
  });
  after(async () => {
    await server?.close();
    if (work) fs.rmSync(work, { recursive: true, force: true });
  });

  test('sidebar entry, About tab check, download with progress, Install & Restart', async (t) => {
    const signature = execFileSync(SIGNER, ['sign', path.join(FIXTURES, 'minisign.key'), path.join(work, 'package')])
      .toString().trim();
    const manifest = {
      version: NEXT, notes: 'Test release', pub_date: '2026-01-01T00:00:00Z',
      platforms: { 'linux-x86_64': { url: `${server.url}/packages/kovabox`, signature } },
    };
    server.route(MANIFEST, { json: manifest });
    // Slow enough for the page to show its progress.
    server.route('/packages/kovabox', { file: path.join(work, 'package'), chunkSize: 1 << 20, chunkDelayMs: 300 });

    const app = await launchApp({ bin: TEST_BIN });
    t.after(() => app.stop());
    const exe = app.sandbox.exe;
    const pid = runningPid(exe);
    assert.ok(pid > 0, 'the app process is found');

    // The background check (30 s after start) finds the next version: the sidebar offers it.
    const sidebar = () => app.driver.execute(
      "return document.querySelector('[data-sidebar-update]')?.textContent ?? null");
    await until(async () => (await sidebar()) === `Update v${NEXT}`, { timeoutMs: 60000, what: 'the sidebar entry' });
    const manifestAsks = () => server.requests.filter((r) => r.path === MANIFEST).length;
    const asked = manifestAsks();
    await clickButton(app.driver, `Update v${NEXT}`);

    // The About tab opens and confirms the candidate with its own check.
    await until(async () => app.driver.execute("return !!document.querySelector('[data-about-tab]')"),
      { what: 'the About tab' });
    await waitForLabel(app.driver, `New version available: v${NEXT}`);
    const version = await app.driver.execute("return document.querySelector('[data-app-version]')?.textContent");
    assert.equal(version, CURRENT);

    // That check has its answer before the server's changes, or it gets the new one (it asks a
    // few hundred ms after the tab opens, and later on a loaded machine): it has asked, and
    // "Check Again", disabled while it runs, is enabled again.
    await until(() => manifestAsks() > asked, { what: "the About tab's own check" });
    await findButton(app.driver, 'Check Again');
    // Nothing newer for a moment: "Check Again" finds the app up to date.
    server.route(MANIFEST, { status: 204 });
    await clickButton(app.driver, 'Check Again');
    await waitForLabel(app.driver, "You're up to date");

    server.route(MANIFEST, { json: manifest });
    await clickButton(app.driver, 'Check for Updates');
    await waitForLabel(app.driver, `New version available: v${NEXT}`);
    await clickButton(app.driver, 'Download');
    await waitForLabel(app.driver, 'Downloading...');
    const progress = await until(async () => {
      const text = await app.driver.execute("return document.querySelector('[data-update-progress]')?.textContent ?? ''");
      return /^\d+% \(.+ \/ .+ MB\)$/.test(text) ? text : null;
    }, { what: 'the progress text' });
    assert.match(progress, /MB\)$/);
    await until(async () => (await sidebar()) === 'Downloading…', { what: 'the busy sidebar entry' });
    await waitForLabel(app.driver, `Update downloaded: v${NEXT}`, 60000);
    assert.equal(await sidebar(), 'Install & Restart');
    assert.notDeepEqual(fs.readFileSync(exe), pkg, 'a download writes nothing');

    const sidecarBefore = (await app.backend.call('GET', '/health')).pid;
    await clickButton(app.driver, 'Install & Restart');

    // The file is the package, byte for byte, and the same process now runs it.
    await until(() => fs.readFileSync(exe).equals(pkg), { timeoutMs: 30000, what: 'the replaced executable' });
    await until(() => {
      try { return fs.readlinkSync(`/proc/${pid}/exe`) === exe; } catch { return false; }
    }, { timeoutMs: 30000, what: 'the process to run the new image' });
    assert.equal((fs.statSync(exe).mode & 0o777).toString(8), '755');
    // The new image starts its sidecar and its page connects to it.
    await until(async () => {
      const health = await app.backend.call('GET', '/health').catch(() => null);
      if (!health || health.pid === sidecarBefore) return false;
      const conns = await app.backend.connections().catch(() => []);
      return conns.some((c) => c.origin === 'kovabox://localhost' && !c.closedAt);
    }, { timeoutMs: 30000, what: 'a new sidecar and the new page connected to it' });
    // The new image has started: the copy of the old one kept in case it would not is gone.
    assert.deepEqual(fs.readdirSync(path.dirname(exe)).filter((n) => n.includes('previous')), []);
    // And it answers a second launch over its single-instance socket.
    const second = spawnSync(exe, [], { env: app.env, timeout: 60000 });
    assert.equal(second.status, 0, `second launch: ${second.error ?? ''} ${second.stderr?.toString()}`);
  });

  test('a package that will not start: the app runs on, its backend comes back, and the page says why', async (t) => {
    // Signed and installed like any other, but no program: the kernel refuses to run it.
    const broken = path.join(work, 'broken');
    fs.writeFileSync(broken, `not a program ${NEXT}\n`);
    const signature = execFileSync(SIGNER, ['sign', path.join(FIXTURES, 'minisign.key'), broken]).toString().trim();
    server.route(MANIFEST, { json: {
      version: NEXT, notes: 'Broken release', pub_date: '2026-01-01T00:00:00Z',
      platforms: { 'linux-x86_64': { url: `${server.url}/packages/broken`, signature } },
    } });
    server.route('/packages/broken', { file: broken });

    const app = await launchApp({ bin: TEST_BIN });
    t.after(() => app.stop());
    const exe = app.sandbox.exe;
    await until(async () => app.driver.execute("return !!document.querySelector('[data-testid=main-chat-view]')"), { what: 'the main view' });
    await clickButton(app.driver, 'Settings');
    await until(async () => app.driver.execute("return !!document.querySelector('[data-tab=about]')"), { what: 'the settings' });
    await app.driver.execute("document.querySelector('[data-tab=about]').click()");
    await waitForLabel(app.driver, `New version available: v${NEXT}`);
    await clickButton(app.driver, 'Download');
    await waitForLabel(app.driver, `Update downloaded: v${NEXT}`, 60000);

    const sidecarBefore = (await app.backend.call('GET', '/health')).pid;
    await clickButton(app.driver, 'Install & Restart');
    await waitForLabel(app.driver, 'Update install failed', 60000);
    const hint = await app.driver.execute(`
      const line = [...document.querySelectorAll('[data-software-update] span[title]')].find((s) => s.title);
      return line ? [line.textContent, line.title] : null`);
    assert.deepEqual(hint, ['The app recovered. Check again before retrying.', 'restart failed: Exec format error']);
    // The file that would not run gave way to the one that ran before; no copy is left beside it.
    assert.ok(fs.readFileSync(exe).equals(fs.readFileSync(TEST_BIN)), 'the previous executable is back in place');
    assert.equal((fs.statSync(exe).mode & 0o777).toString(8), '755');
    assert.deepEqual(fs.readdirSync(path.dirname(exe)).filter((n) => n.includes('previous')), []);

    // The same page goes on, against a sidecar started again.
    await until(async () => {
      const health = await app.backend.call('GET', '/health').catch(() => null);
      if (!health || health.pid === sidecarBefore) return false;
      const conns = await app.backend.connections().catch(() => []);
      return conns.some((c) => c.origin === 'kovabox://localhost' && !c.closedAt);
    }, { timeoutMs: 30000, what: 'a new sidecar and the page connected to it' });
    assert.equal(await app.driver.execute("return document.querySelector('[data-update-label]')?.textContent"), 'Update install failed');

    // Quit, and the executable on disk starts again: its sidecar comes up. (The running image was
    // put back under another name, so the kernel shows the name it started from as deleted.)
    const pid = runningPid(exe) || runningPid(`${exe} (deleted)`);
    assert.ok(pid > 0, 'the app process is found');
    process.kill(pid, 'SIGTERM');
    await until(() => !runningPid(exe) && !runningPid(`${exe} (deleted)`), { timeoutMs: 30000, what: 'the app to end' });
    await until(async () => !(await portOpen(SIDECAR_PORT)), { timeoutMs: 30000, what: 'the sidecar port to be free' });
    const again = await startAppDirect({ sandbox: app.sandbox });
    t.after(() => again.stop());
    await again.backend.waitUntilUp();
    assert.ok(runningPid(exe) > 0, 'the app runs from the same file');
  });
});
