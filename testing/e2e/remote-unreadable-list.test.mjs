// A paired-sidecars list the shell cannot read (a legacy "lan" entry) in the real app: the remote
// card says so and, once the user agrees, keeps the old file as a backup and starts a new list, after
// which pairing works again.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { appSkipReason, launchApp, until } from '../lib/index.js';
import { startFakeRemoteSidecar } from '../fake-remote/index.js';

const skip = appSkipReason();
const LIST = 'desktop-paired-sidecars.json';
const LAN_LIST = JSON.stringify({
  activeId: 'old',
  sidecars: [{ id: 'old', name: 'office', routeType: 'lan', endpoint: 'ws://192.0.2.1:19720', sidecarDeviceId: 'd', sidecarContentPubKey: 'k', pairedAt: 't' }],
}, null, 2);

// Clicks the first enabled element matching `css` whose trimmed text is `text`, once it is there.
const click = (driver, css, text) => until(async () => driver.execute(`
  const el = [...document.querySelectorAll(${JSON.stringify(css)})].find((e) => e.textContent.trim() === ${JSON.stringify(text)});
  if (!el || el.disabled) return false;
  el.click();
  return true;`), { timeoutMs: 15000, what: `${css} "${text}"` });
const text = (driver, css) => driver.execute('const e = document.querySelector(arguments[0]); return e ? e.textContent : null', [css]);

describe('an unreadable paired-sidecars list', { skip: skip ?? false }, () => {
  let app;
  let remote;
  before(async () => {
    remote = await startFakeRemoteSidecar({ backend: { script: { config: { who: 'remote', enabledAgents: ['claude'] } } } });
    app = await launchApp({ kovaFiles: { [LIST]: LAN_LIST } });
  });
  after(async () => {
    if (app) await app.stop();
    if (remote) await remote.close();
  });

  test('the card offers a new list, keeps the old one as a backup, and pairing works again', async () => {
    const { driver, backend } = app;
    const listPath = path.join(app.kovaDir, LIST);
    await backend.waitFor({ dir: 'in', channel: 'config.getAgentStatuses' }, { timeoutMs: 20000 });
    await click(driver, 'button', 'Settings');
    await click(driver, 'nav [data-tab=remote]', 'Phone Remote');
    const card = '[data-settings-tab="remote"]';
    const alert = await until(async () => text(driver, `${card} [role=alert]`), { timeoutMs: 15000, what: 'the read error' });
    assert.match(alert, /^failed to parse .*desktop-paired-sidecars\.json: unknown variant `lan`/);

    await click(driver, `${card} [data-unreadable-list] button`, 'Start a new list');
    // Nothing is replaced before the user agrees.
    assert.equal(fs.readFileSync(listPath, 'utf8'), LAN_LIST);
    await click(driver, `${card} [data-unreadable-list] button`, 'Keep a backup and start a new list');
    await until(async () => (await text(driver, '[data-unreadable-list]')) === null, { timeoutMs: 15000, what: 'the notice gone' });
    assert.equal(await text(driver, `${card} [role=alert]`), null);

    const baks = fs.readdirSync(app.kovaDir).filter((f) => f.startsWith(`${LIST}.bak-`));
    assert.equal(baks.length, 1);
    assert.match(baks[0], /\.bak-\d+$/);
    assert.equal(fs.readFileSync(path.join(app.kovaDir, baks[0]), 'utf8'), LAN_LIST);
    assert.deepEqual(JSON.parse(fs.readFileSync(listPath, 'utf8')), { activeId: null, sidecars: [] });

    const area = await until(async () => (await driver.findElements(`${card} textarea[placeholder^="Paste kova-pair://"]`))[0], { timeoutMs: 15000, what: 'the invite box' });
    await driver.sendKeys(area, remote.link(remote.invite('tailscale')));
    await click(driver, `${card} button`, 'Pair and connect');
    await until(() => remote.tokens.length > 0, { timeoutMs: 20000, what: 'the encrypted connection' });
    const stored = JSON.parse(fs.readFileSync(listPath, 'utf8'));
    assert.equal(stored.sidecars.length, 1);
    assert.equal(stored.activeId, stored.sidecars[0].id);
    assert.equal(stored.sidecars[0].sidecarDeviceId, remote.deviceId);
  });
});
