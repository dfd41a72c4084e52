// Crash reports of the real app: config.json decides, page errors travel through the shell's
// bridge and reach the (fake) crash-report endpoint scrubbed.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { appBinary, appSkipReason, launchApp, release, startCrashServer, until } from '../lib/index.js';

const INIT_LINE = `[telemetry] Sentry initialized (release=${release})`;

// Until the shell links the crash-report client, its binary does not hold the start-up line.
function skipReason() {
  const reason = appSkipReason();
  if (reason) return reason;
  return fs.readFileSync(appBinary()).includes('[telemetry] Sentry initialized')
    ? null : 'the app does not include crash reporting yet';
}
const skip = skipReason();

const config = (crashReports) => ({ 'config.json': { telemetry: { crash_reports: crashReports, anon_id: 'e2e-anon' } } });

// Throws outside any handler, so the page's global error handler sees it.
const throwLater = `(text) => { setTimeout(() => { throw new Error(text); }, 0); return true; }`;

describe('crash reports on', { skip: skip ?? false }, () => {
  let srv;
  let app;

  before(async () => {
    srv = await startCrashServer();
    app = await launchApp({
      kovaFiles: config(true), waitForBackend: false, env: { KOVA_TEST_SENTRY_DSN: srv.dsn('e2ekey', 7) },
    });
    await until(() => app.driver.execute('return typeof window.__KOVABOX__ === "object"'),
      { timeoutMs: 10000, what: 'the page global' });
  });

  after(async () => {
    if (app) await app.stop();
    if (srv) await srv.close();
  });

  test('the shell logs its start-up line once and turns the page bridge on', async () => {
    await until(() => app.logs().includes(INIT_LINE), { timeoutMs: 5000, what: 'the start-up line' });
    assert.equal(app.logs().split(INIT_LINE).length - 1, 1);
    assert.equal(await app.driver.execute('return window.__KOVABOX__.crashReports'), true);
  });

  test('the bridge commands take breadcrumbs and envelopes and refuse malformed ones', async () => {
    const call = (cmd, args) => app.driver.run(`(c, a) => window.__KOVABOX__.invoke(c, a)`, cmd, args);
    assert.equal(await call('plugin:sentry|breadcrumb', { breadcrumb: { message: 'from the test' } }), null);
    await assert.rejects(call('plugin:sentry|breadcrumb', { breadcrumb: 'text' }), /breadcrumb must be an object/);
    await assert.rejects(call('plugin:sentry|envelope', { envelope: 'not an envelope' }), /invalid envelope header/);
    await assert.rejects(call('plugin:sentry|envelope', {}));
  });

  test('a page error arrives masked, with its breadcrumbs masked too', async () => {
    await app.driver.run(`() => { console.log('note for user@example.com token=abcdefgh'); }`);
    await app.driver.run(throwLater, 'page failed: Bearer abc.def user@example.com');
    const env = await srv.waitForEnvelope((e) => e.items.some((i) => i.type === 'event'
      && JSON.stringify(i.payload?.exception ?? '').includes('page failed')));
    assert.equal(env.project, '7');
    assert.equal(env.auth.sentry_key, 'e2ekey');
    assert.ok(!env.rawText.includes('abc.def'), 'the bearer token is masked');
    assert.ok(!env.rawText.includes('user@example.com'), 'the e-mail address is masked');
    assert.ok(!env.rawText.includes('abcdefgh'), 'the token value is masked');

    const event = env.items.find((i) => i.type === 'event').payload;
    assert.equal(event.release, release);
    assert.equal(event.environment, 'production');
    const value = event.exception.values.at(-1).value;
    assert.match(value, /page failed: Bearer \*\*\* <email>/);
    const crumbs = Array.isArray(event.breadcrumbs) ? event.breadcrumbs : event.breadcrumbs?.values ?? [];
    assert.ok(crumbs.some((b) => b.message === 'note for <email> token=***'), JSON.stringify(crumbs));
    // Only our endpoint is told where the report came from.
    assert.equal(env.header.dsn, srv.dsn('e2ekey', 7));
  });
});

describe('crash reports off', { skip: skip ?? false }, () => {
  let srv;
  let app;

  before(async () => {
    srv = await startCrashServer();
    app = await launchApp({
      kovaFiles: config(false), waitForBackend: false, env: { KOVA_TEST_SENTRY_DSN: srv.dsn('e2ekey', 7) },
    });
    await until(() => app.driver.execute('return typeof window.__KOVABOX__ === "object"'),
      { timeoutMs: 10000, what: 'the page global' });
  });

  after(async () => {
    if (app) await app.stop();
    if (srv) await srv.close();
  });

  test('no start-up line, no page bridge, nothing sent', async () => {
    assert.equal(await app.driver.execute('return window.__KOVABOX__.crashReports'), false);
    await app.driver.run(throwLater, 'page failed: Bearer abc.def');
    await assert.rejects(
      app.driver.run(`() => window.__KOVABOX__.invoke('plugin:sentry|envelope', { envelope: '{}' })`));
    assert.ok(!app.logs().includes(INIT_LINE));
    assert.equal(srv.requests.length, 0);
  });
});
