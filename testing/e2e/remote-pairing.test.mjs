// Pairing with a remote sidecar in the real app: a kova-pair:// link handed over by a second launch
// opens the remote tab with the invitation in the card, nothing is paired until "Pair and
// connect" is clicked, and the pairing lands in ~/.kova/desktop-paired-sidecars.json through the
// shell's commands, with the page then working against the remote sidecar over the encrypted link.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { APP_ORIGIN, appSkipReason, portOpen, SIDECAR_PORT, sleep, until } from '../lib/index.js';
import { launchShellDriven, startDesktop, startShellDirect } from '../lib/shell-helpers.js';
import { startFakeRemoteSidecar } from '../fake-remote/index.js';

const skip = appSkipReason();

const text = (driver, css) => driver.execute('const e = document.querySelector(arguments[0]); return e ? e.textContent : null', [css]);
const value = (driver, css) => driver.execute('const e = document.querySelector(arguments[0]); return e ? e.value : null', [css]);

describe('remote sidecar pairing from a deep link', { skip: skip ?? false }, () => {
  let desk;
  let app;
  let remote;

  before(async () => {
    remote = await startFakeRemoteSidecar({ backend: { script: { config: { who: 'remote', enabledAgents: ['claude'] } } } });
    desk = await startDesktop();
    app = await launchShellDriven(desk);
  });
  after(async () => {
    if (app) await app.stop();
    if (desk) await desk.stop();
    if (remote) await remote.close();
  });

  test('the link fills the card, the click pairs, the list is stored and the page runs on the remote sidecar', async () => {
    const { driver } = app;
    const invite = remote.invite('tailscale');
    const link = remote.link(invite);
    const second = await startShellDirect(desk, { args: [link], name: 'second' });
    assert.equal((await second.waitExit(30000)).code, 0);

    const area = 'textarea[placeholder^="Paste kova-pair://"]';
    try {
      await until(async () => (await value(driver, area)) === link, { timeoutMs: 20000, what: 'the invitation in the card' });
    } catch (e) {
      e.message += `\n--- page ---\n${await driver.execute('return document.body.innerText.slice(0, 3000)')}`;
      e.message += `\n--- value ---\n${await value(driver, area)}`;
      throw e;
    }
    assert.equal(await text(driver, '[data-invite-summary]'), `Invitation from 127.0.0.1:${remote.port} (tailscale)`);
    await sleep(1500);
    assert.equal(remote.pairRequests.length, 0, 'nothing is paired before the click');
    const listPath = path.join(desk.sandbox.kovaDir, 'desktop-paired-sidecars.json');
    assert.equal(fs.existsSync(listPath), false);

    const buttons = await driver.findElements('[data-settings-tab="remote"] button');
    let pairButton = null;
    for (const id of buttons) if ((await driver.elementText(id)).trim() === 'Pair and connect') pairButton = id;
    assert.ok(pairButton, 'the pair button');
    await driver.click(pairButton);

    await until(() => remote.tokens.length > 0, { timeoutMs: 20000, what: 'the encrypted connection' });
    assert.equal(remote.pairRequests.length, 1);
    assert.match(JSON.parse(remote.pairRequests[0]).phoneName, /^Kova Desktop( \(.+\))?$/);
    const stored = JSON.parse(fs.readFileSync(listPath, 'utf8'));
    assert.equal(stored.sidecars.length, 1);
    assert.equal(stored.activeId, stored.sidecars[0].id);
    assert.deepEqual(
      { ...stored.sidecars[0], id: undefined, pairedAt: undefined, sessionKeyEstablishedAt: undefined },
      {
        id: undefined, name: `127.0.0.1:${remote.port}`, routeType: 'tailscale', endpoint: remote.endpoint,
        sidecarDeviceId: remote.deviceId, sidecarContentPubKey: remote.contentPubKey, pairedAt: undefined, sessionKeyEstablishedAt: undefined,
      },
    );
    assert.equal(fs.statSync(listPath).mode & 0o777, 0o600);
    const secret = fs.readFileSync(path.join(desk.sandbox.kovaDir, 'desktop-master-secret'), 'latin1');
    assert.match(secret, /^[0-9a-f]{64}$/);

    // The page's connect sequence went to the remote sidecar, inside envelopes.
    await until(() => remote.inner.some((f) => f.channel === 'mcp.list'), { timeoutMs: 20000, what: 'the first requests through the link' });
    await until(async () => (await text(driver, '[data-connection-state]')) === 'Connected', { timeoutMs: 20000, what: 'the card showing the connection' });
    assert.equal(await text(driver, '[data-backend-name]'), `127.0.0.1:${remote.port}`);
    assert.equal(await value(driver, area), '');
    for (const t of remote.received) assert.ok(t === '{"type":"heartbeat"}' || t.startsWith('{"t":"encrypted","c":"'), 'only envelopes and heartbeats');
    await until(() => JSON.parse(fs.readFileSync(listPath, 'utf8')).sidecars[0].sessionKeyEstablishedAt, { timeoutMs: 10000, what: 'the session time' });
  });

  // The page opens its local socket ahead of its start-up only when no remote sidecar is active.
  test('started again with the remote sidecar active, the page works on it and never connects to the local sidecar', async () => {
    await app.stop();
    app = null;
    await until(async () => !(await portOpen(SIDECAR_PORT)), { timeoutMs: 15000, what: 'the old sidecar gone' });
    const tokens = remote.tokens.length;
    const requests = remote.inner.length;
    const again = await startShellDirect(desk, { name: 'again' });
    try {
      await Promise.race([
        again.backend.waitUntilUp(),
        again.proc.exit.then((r) => { throw new Error(`the app exited (${r.code ?? r.signal}) before its sidecar was up\n${again.proc.stderr}`); }),
      ]);
      await until(() => remote.tokens.length > tokens, { timeoutMs: 20000, what: 'the encrypted connection after the restart' });
      await until(() => remote.inner.slice(requests).some((f) => f.channel === 'config.getAgentStatuses'),
        { timeoutMs: 20000, what: 'the connect sequence through the link' });
      await sleep(1000);
      const local = await again.backend.connections();
      assert.deepEqual(local.filter((c) => c.origin === APP_ORIGIN), [], 'page connections to the local sidecar');
    } finally {
      await again.stop();
    }
  });
});
