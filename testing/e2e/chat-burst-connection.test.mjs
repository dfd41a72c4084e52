// A burst of answers that the page takes longer to draw than the pong limit, started just before
// the page's ping, so the pong waits behind thousands of frames: the page keeps its one socket and
// the chat ends with every answer drawn (it once took its own backlog for a silent backend,
// reconnected and lost the rest of the stream).
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { appSkipReason, launchApp, ProtocolClient, sleep, startChat, until } from '../lib/index.js';

const skip = appSkipReason();
const ANSWERS = 2_000;
const PING_INTERVAL_MS = 20_000;
// How long before the page's first ping the burst starts.
const LEAD_MS = 5_000;

describe('a burst of answers longer than the pong limit', { skip: skip ?? false }, () => {
  let app;
  before(async () => {
    app = await launchApp();
  });
  after(async () => {
    if (app) await app.stop();
  });

  test('keeps the connection and ends with every answer drawn', async () => {
    const { driver, backend } = app;
    const steps = [{ awaitPermission: 'burst' }];
    const delta = (d) => steps.push({ event: { channel: 'chat.onDelta', data: { delta: d } } });
    for (let m = 0; m < ANSWERS; m++) {
      const messageId = `burst${m}`;
      delta({ op: 'start_message', messageId, timestamp: Date.now() + m });
      delta({ op: 'append_text', messageId, text: `Answer ${m}: ${'some **words** and `code` '.repeat(15)}` });
      delta({ op: 'complete', messageId });
    }
    await backend.setAgent({ steps, intervalMs: 0 });
    const input = await startChat(driver, path.join(app.home, 'project'));
    await driver.sendKeys(input, 'go\uE007');
    await backend.waitFor({ dir: 'in', channel: 'chat.send' }, { timeoutMs: 10000 });

    const [page] = await backend.connections();
    const sinceOpen = Date.now() - page.openedAt;
    await sleep(Math.max(0, PING_INTERVAL_MS - (sinceOpen % PING_INTERVAL_MS) - LEAD_MS));
    // The answer to the prompt comes from a client of its own, as from another window.
    const client = await new ProtocolClient('ws://127.0.0.1:19720').open();
    const helperId = (await backend.connections()).at(-1).id;
    try {
      await client.request('permissions.respond', { requestId: 'burst', optionId: 'go' });
    } finally {
      client.close();
    }
    await until(async () => driver.execute(`const last = document.querySelector('[data-message-id=burst${ANSWERS - 1}]');
      return !!last && last.textContent.includes('code') && !last.querySelector('[data-streaming-cursor]')`),
    { timeoutMs: 120000, intervalMs: 1000, what: 'the last answer drawn' });
    const sockets = (await backend.connections()).filter((c) => c.id !== helperId);
    assert.deepEqual(sockets.map((c) => [c.id, c.closedAt]), [[page.id, null]], 'the page kept its one socket');
    const pings = await backend.frames({ dir: 'in', kind: 'ping', conn: page.id });
    assert.ok(pings.length >= 1, 'the page pinged during the burst');
  });
});
