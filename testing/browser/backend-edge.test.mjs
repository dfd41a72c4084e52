// The full main page in Chromium against the test backend, fed backend data of every wrong JSON
// type in every field: every event channel of the channel table and every result the connect
// sequence reads, and the answers the settings tabs ask for as they open. The page must show no error (neither the error page nor a failed part's
// notice), keep its window and keep answering.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { startBackend } from '../lib/index.js';
import { serveDir } from './static-server.mjs';
import { buildUi, CHROMIUM_ARGS, UI_DIR } from './ui-build.mjs';
import { brokenCases, CONNECT_RESULTS, CWD, EVENT_PAYLOADS, session, TAB_RESULTS } from './backend-payloads.mjs';

const MARKER = 'edge.marker';
const ERROR_PAGE = 'Kovabox failed to start';

// The page's socket, watched from inside: the last marker seen, so the test knows what arrived.
const WATCH_SOCKET = `(() => {
  const Native = window.WebSocket;
  window.__edgeMarker = -1;
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (e) => {
        if (typeof e.data === 'string' && e.data.length < 200 && e.data.includes('${MARKER}')) {
          try { window.__edgeMarker = JSON.parse(e.data).data; } catch {}
        }
      });
    }
  };
  window.__edgeSettle = (n) => new Promise((resolve) => {
    const frames = (k) => (k === 0 ? resolve(true) : requestAnimationFrame(() => frames(k - 1)));
    const wait = () => (window.__edgeMarker >= n ? frames(3) : setTimeout(wait, 5));
    wait();
  });
})()`;

function eventChannelsOfTable() {
  const text = fs.readFileSync(path.join(UI_DIR, 'src/lib/protocol/channels.ts'), 'utf8');
  return [...text.matchAll(/defineEvent\('([\w.]+)'\)/g)].map((m) => m[1]);
}

function portFree(port) {
  return new Promise((resolve) => {
    const probe = net.createServer();
    probe.once('error', () => resolve(false));
    probe.listen(port, '127.0.0.1', () => probe.close(() => resolve(true)));
  });
}

async function startBackendOnPagePort(script, timeoutMs = 90000) {
  const end = Date.now() + timeoutMs;
  while (!(await portFree(19720))) {
    if (Date.now() > end) throw new Error('port 19720 stays taken');
    await new Promise((r) => setTimeout(r, 500));
  }
  return startBackend({ port: 19720, quiet: true, script });
}

let build;
let server;
let browser;
let backend;
let page;
let errors = [];
let marker = 0;

async function openPage() {
  if (page) await page.context().close();
  const context = await browser.newContext();
  page = await context.newPage();
  errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.addInitScript(WATCH_SOCKET);
  marker = 0;
  const since = backend.frames().at(-1)?.seq ?? 0;
  await page.goto(server.url);
  await backend.waitFor({ dir: 'in', kind: 'request', channel: 'config.getAgentStatuses' }, { since, timeoutMs: 30000 });
  for (const [channel, samples] of Object.entries(EVENT_PAYLOADS)) for (const data of samples) backend.pushEvent(channel, data);
  restore();
  await settle();
}

// The samples leave the agent installing and the session failed; the composer waits for a ready one.
function restore() {
  backend.pushEvent('config.onStatus', { state: 'ready' });
  backend.pushEvent('config.onStatus', { state: 'ready', agent: 'claude' });
  backend.pushEvent('session.onListUpdated', { sessions: [{ ...session, initState: 'ready', initError: undefined }] });
}

// Waits until everything pushed so far arrived and was drawn, and the page still answers.
async function settle() {
  marker += 1;
  backend.pushEvent(MARKER, marker);
  const answered = await Promise.race([
    page.evaluate((n) => window.__edgeSettle(n), marker),
    new Promise((r) => setTimeout(() => r(false), 20000)),
  ]);
  return answered === true;
}

async function healthy() {
  const answered = await settle();
  const shown = answered
    ? await page.evaluate((t) => ({
      errorPage: document.body.innerText.includes(t),
      // A part of the window that failed shows its notice in place.
      failedParts: [...document.querySelectorAll('[data-region-failed]')].map((e) => e.getAttribute('data-region-failed')),
    }), ERROR_PAGE)
    : { errorPage: false, failedParts: [] };
  const ok = answered && !shown.errorPage && shown.failedParts.length === 0 && errors.length === 0;
  return { ok, answered, ...shown, errors: [...errors] };
}

// With the composer holding "/", the slash menu shows the session's commands as they change.
async function openSlashMenu() {
  const input = page.locator('[data-testid="composer-input"]').first();
  if (await input.count() === 0 || !(await input.isEnabled())) return false;
  await input.fill('/');
  return true;
}

before(async () => {
  build = buildUi();
  server = await serveDir(build.dir);
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
  fs.mkdirSync(CWD, { recursive: true });
  backend = await startBackendOnPagePort({ sessions: [session], messages: { s1: [] } });
  await openPage();
});

after(async () => {
  await page?.context().close();
  await browser?.close();
  await server?.close();
  await backend?.close();
  build?.remove();
  fs.rmSync(CWD, { recursive: true, force: true });
});

describe('backend data of the wrong kind', () => {
  test('the samples name every event channel of the table, and the page shows them', async () => {
    assert.deepEqual(Object.keys(EVENT_PAYLOADS).sort(), eventChannelsOfTable().sort());
    const state = await healthy();
    assert.ok(state.ok, JSON.stringify(state));
    await page.locator('[data-testid="composer-input"]:enabled').first().waitFor({ timeout: 10000 });
    assert.ok(await openSlashMenu(), 'the composer of the session shows');
    await page.locator('[data-testid="slash-menu"]').waitFor({ timeout: 10000 });
    await page.locator('[data-testid="model-selector"]').first().waitFor({ timeout: 10000 });
  });

  test('every field of every event, replaced by each wrong kind, leaves the page working', async () => {
    let cases = 0;
    const failures = [];
    for (const [channel, samples] of Object.entries(EVENT_PAYLOADS)) {
      const batch = samples.flatMap((sample) => brokenCases(sample).map((c) => ({ ...c, sample })));
      await openSlashMenu();
      for (const c of batch) backend.pushEvent(channel, c.value);
      cases += batch.length;
      let state = await healthy();
      console.log(`${channel}: ${batch.length} cases, ${state.ok ? 'fine' : 'broken'}`);
      if (!state.ok) {
        // Find the first case that breaks the page on its own, for the report.
        await openPage();
        await openSlashMenu();
        let culprit = null;
        for (const c of batch) {
          backend.pushEvent(channel, c.value);
          state = await healthy();
          if (!state.ok) {
            culprit = { path: c.path, kind: c.kind, errors: state.errors, errorPage: state.errorPage, failedParts: state.failedParts, answered: state.answered };
            break;
          }
        }
        failures.push({ channel, culprit: culprit ?? 'only the whole batch' });
        await openPage();
        continue;
      }
      // The good data again, so the next channel's views show what they normally show.
      for (const sample of samples) backend.pushEvent(channel, sample);
      restore();
      await settle();
    }
    console.log(`backend data of the wrong kind: ${cases} event cases over ${Object.keys(EVENT_PAYLOADS).length} channels`);
    assert.deepEqual(failures, []);
  });

  test('every field of every connect result, replaced by each wrong kind, leaves the page working', async () => {
    const byChannel = Object.fromEntries(Object.entries(CONNECT_RESULTS).map(([ch, sample]) => [ch, brokenCases(sample)]));
    const rounds = Math.max(...Object.values(byChannel).map((c) => c.length));
    // A fresh page, with its session active, so the connect asks for its history too.
    await openPage();
    let cases = 0;
    const failures = [];
    for (let round = 0; round < rounds; round++) {
      const sent = {};
      for (const [channel, list] of Object.entries(byChannel)) {
        const c = list[round];
        if (c) cases += 1;
        sent[channel] = c ? `${c.path} as ${c.kind}` : 'good';
        backend.setAnswer({ channel, result: c ? c.value : CONNECT_RESULTS[channel] });
      }
      // Without a greeting the status stays "connecting", so the connect also asks for it; that
      // costs two seconds, so only while its own cases last.
      const asksStatus = round < byChannel['config.getStatus'].length;
      backend.applyScript({ greeting: !asksStatus });
      const since = backend.frames().at(-1)?.seq ?? 0;
      backend.closeConnections();
      for (const channel of Object.keys(CONNECT_RESULTS).filter((c) => asksStatus || c !== 'config.getStatus')) {
        const request = await backend.waitFor({ dir: 'in', kind: 'request', channel }, { since, timeoutMs: 30000 });
        await backend.waitFor({ dir: 'out', kind: 'response', id: request.id }, { since, timeoutMs: 30000 });
      }
      const state = await healthy();
      if (round % 10 === 0) console.log(`connect round ${round} of ${rounds}`);
      if (!state.ok) {
        failures.push({ round, sent, errors: state.errors, errorPage: state.errorPage, failedParts: state.failedParts, answered: state.answered });
        await openPage();
      }
    }
    backend.clearAnswers();
    backend.applyScript({ greeting: true });
    console.log(`backend data of the wrong kind: ${cases} connect-result cases over ${Object.keys(CONNECT_RESULTS).length} results in ${rounds} connects`);
    assert.deepEqual(failures, []);
  });

  test('every field of every answer a settings tab asks for as it opens, replaced by each wrong kind, leaves the page working', async () => {
    const openSettings = () => page.getByTestId('sidebar').getByRole('button', { name: 'Settings' }).click();
    await openPage();
    await openSettings();
    let cases = 0;
    const failures = [];
    const seen = new Set();
    for (const [tab, results] of Object.entries(TAB_RESULTS)) {
      const byChannel = Object.fromEntries(Object.entries(results).map(([ch, sample]) => [ch, brokenCases(sample)]));
      const rounds = Math.max(...Object.values(byChannel).map((c) => c.length));
      for (let round = 0; round < rounds; round++) {
        const sent = {};
        for (const [channel, list] of Object.entries(byChannel)) {
          const c = list[round];
          sent[channel] = c ? `${c.path} as ${c.kind}` : 'good';
          backend.setAnswer({ channel, result: c ? c.value : results[channel] });
        }
        const since = backend.frames().at(-1)?.seq ?? 0;
        // A click on the tab shown mounts it afresh, so it asks again; the first answer is always
        // asked for, the others as the tab's state has it (the marker of healthy() follows them).
        await page.getByRole('dialog').locator(`[data-tab=${tab}]`).click();
        await backend.waitFor({ dir: 'in', kind: 'request', channel: Object.keys(results)[0] }, { since, timeoutMs: 30000 });
        const state = await healthy();
        const asked = new Set(backend.frames().filter((f) => f.seq > since && f.dir === 'in' && f.frame?.kind === 'request').map((f) => f.frame.channel));
        for (const [channel, list] of Object.entries(byChannel)) {
          if (!asked.has(channel)) continue;
          seen.add(channel);
          if (list[round]) cases += 1;
        }
        if (!state.ok) {
          failures.push({ tab, round, sent, errors: state.errors, errorPage: state.errorPage, failedParts: state.failedParts, answered: state.answered });
          await openPage();
          await openSettings();
        }
      }
      console.log(`settings tab ${tab}: ${rounds} openings`);
    }
    backend.clearAnswers();
    const channels = [...new Set(Object.values(TAB_RESULTS).flatMap((r) => Object.keys(r)))];
    console.log(`backend data of the wrong kind: ${cases} tab-answer cases over ${seen.size} results of ${Object.keys(TAB_RESULTS).length} settings tabs`);
    assert.deepEqual(failures, []);
    assert.deepEqual(channels.filter((c) => !seen.has(c)), [], 'every sampled answer was asked for');
  });
});
