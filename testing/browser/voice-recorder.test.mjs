// The in-page voice recorder in Chromium with its fake microphone: the media type it asks for,
// the 180 s limit that counts recording time only (on Playwright's clock), cancel, and its errors.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { chromium } from 'playwright-core';
import { CHROMIUM_ARGS } from './ui-build.mjs';
import { serveDir, throttleCpu } from './store-harness/session.mjs';
import { voiceHarnessDir } from './voice-harness/dir.mjs';

const FAKE_MIC = ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'];

let site;
const browsers = new Map();
before(async () => {
  site = await serveDir(await voiceHarnessDir());
});
after(async () => {
  for (const b of browsers.values()) await (await b).close().catch(() => {});
  await site?.close();
});

async function openPage({ args = FAKE_MIC, clock = false } = {}) {
  // One browser per set of flags, a fresh context per page.
  const key = args.join(' ');
  if (!browsers.has(key)) browsers.set(key, chromium.launch({ executablePath: '/usr/bin/chromium', args: [...CHROMIUM_ARGS, ...args] }));
  const page = await (await (await browsers.get(key)).newContext()).newPage();
  await throttleCpu(page);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  const logs = [];
  page.on('console', (m) => logs.push(m.text()));
  if (clock) await page.clock.install();
  await page.goto(site.url);
  await page.waitForFunction(() => window.__voiceTest?.recorder !== null);
  // Stop the clock once the page is up, so a slow machine's real seconds never count as recorded time.
  if (clock) await page.clock.pauseAt(Date.now() + 1000);
  const call = (name) => page.evaluate((n) => { void window.__voiceTest.recorder[n](); }, name);
  const attr = (name) => page.locator('[data-recorder-state]').getAttribute(name);
  const waitState = (state) => page.waitForSelector(`[data-recorder-state="${state}"]`, { timeout: 15000 });
  const delivered = () => page.evaluate(() => window.__voiceTest.delivered);
  return { page, errors, logs, call, attr, waitState, delivered };
}

describe('in-page voice recorder', () => {
  it('records Opus in WebM from the microphone and delivers it on stop', async () => {
    const p = await openPage();
    await p.call('start');
    await p.waitState('recording');
    await p.page.waitForSelector('[data-duration="1"]', { timeout: 15000 });
    await p.call('stop');
    await p.page.waitForFunction(() => window.__voiceTest.delivered.length === 1);
    const [result] = await p.delivered();
    assert.equal(result.mimeType, 'audio/webm;codecs=opus');
    assert.equal(result.head, '1a45dfa3', 'an EBML (WebM) file');
    assert.ok(result.bytes > 1000, `${result.bytes} bytes`);
    assert.equal(await p.attr('data-recorder-state'), 'idle');
    for (const line of ['[voice] start called', '[voice] stream acquired', '[voice] recorder started', '[voice] ondataavailable']) {
      assert.ok(p.logs.some((l) => l.startsWith(line)), `${line} logged`);
    }
    assert.deepEqual(p.errors, []);
  });

  it('paused time does not count towards the 180 s limit, which stops and delivers', async () => {
    const p = await openPage({ clock: true });
    await p.call('start');
    await p.waitState('recording');
    await p.page.clock.fastForward(100_000);
    await p.page.waitForSelector('[data-duration="100"]');
    await p.call('pause');
    await p.waitState('paused');
    await p.page.clock.fastForward(500_000);
    assert.equal(await p.attr('data-recorder-state'), 'paused');
    await p.call('resume');
    await p.waitState('recording');
    await p.page.clock.fastForward(79_000);
    await p.page.waitForSelector('[data-duration="179"]');
    assert.equal(await p.attr('data-recorder-state'), 'recording');
    await p.page.clock.fastForward(1_500);
    await p.waitState('idle');
    await p.page.waitForFunction(() => window.__voiceTest.delivered.length === 1);
    assert.equal((await p.delivered())[0].mimeType, 'audio/webm;codecs=opus');
  });

  it('cancel delivers nothing and the next recording starts at once', async () => {
    const p = await openPage();
    await p.call('start');
    await p.waitState('recording');
    await p.call('cancel');
    await p.waitState('idle');
    assert.equal(await p.attr('data-duration'), '0');
    await p.call('start');
    await p.waitState('recording');
    await p.call('stop');
    await p.page.waitForFunction(() => window.__voiceTest.delivered.length === 1);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal((await p.delivered()).length, 1);
  });

  it('shows its error texts: no provider, a denied microphone', async () => {
    const p = await openPage();
    await p.page.evaluate(() => window.__voiceTest.setConfigured(false));
    await p.page.waitForSelector('[data-configured="false"]');
    await p.call('start');
    await p.page.waitForSelector('[data-error="NO_SPEECH_PROVIDER"]');
    assert.equal(await p.attr('data-recorder-state'), 'idle');

    // Without the fake permission prompt a headless browser refuses the microphone.
    const denied = await openPage({ args: ['--use-fake-device-for-media-stream', '--deny-permission-prompts'] });
    await denied.call('start');
    await denied.page.waitForSelector('[data-error="Microphone access denied"]');
    assert.equal(await denied.attr('data-recorder-state'), 'idle');
    assert.deepEqual([...p.errors, ...denied.errors], []);
  });
});
