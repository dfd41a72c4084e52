// The voice and local model tabs in Chromium against the test backend: the speech and llm
// sections they write, model downloads with progress and errors, the hotkey recorder, and the
// heal notice's retry.
import assert from 'node:assert/strict';
import { after, describe, it } from 'node:test';
import { harnessPerTest } from './store-harness/session.mjs';

const session = harnessPerTest(after);

const sets = (s, key, since = 0) => s.backend.frames({ dir: 'in', kind: 'request', channel: 'config.set', since })
  .map((f) => f.frame.params).filter((p) => p.key === key);
const requests = (s, channel, since = 0) => s.backend.frames({ dir: 'in', kind: 'request', channel, since }).map((f) => f.frame.params);
const lastSet = async (s, key, since = 0) => {
  await s.backend.waitFor((f) => f.dir === 'in' && f.kind === 'request' && f.channel === 'config.set' && f.frame.params?.key === key, { since })
    .catch(() => assert.fail(`no config.set of ${key}`));
  return sets(s, key, since).at(-1);
};

async function openTab(script, tab = 'voice') {
  const s = await session({ script });
  await s.settled();
  await s.eval((t) => window.__storeTest.openSettings(t), tab);
  await s.page.locator(`[data-tab-body="${tab}"]`).waitFor();
  return s;
}

async function choose(s, trigger, option) {
  await s.page.locator(trigger).click();
  await s.page.getByRole('option', { name: option, exact: true }).click();
}

describe('voice settings', () => {
  it('a provider choice writes the speech section; Disabled with global voice off drops it', async () => {
    const s = await openTab({ config: { speech: { languageHint: 'en' } } });
    const since = s.backend.seq;
    await choose(s, '[data-voice-provider]', 'Soniox (International)');
    assert.deepEqual(await lastSet(s, 'speech', since), { key: 'speech', value: { languageHint: 'en', provider: 'soniox', sendMode: 'direct' } });
    // A typed key is sent only by Save & Connect, trimmed.
    const key = s.page.getByLabel('Soniox API Key');
    await key.fill('sk-123');
    const before = s.backend.seq;
    await s.page.getByRole('button', { name: 'Save & Connect' }).click();
    await s.page.getByRole('button', { name: 'Connected' }).waitFor();
    assert.deepEqual((await lastSet(s, 'speech', before)).value,
      { languageHint: 'en', provider: 'soniox', sendMode: 'direct', sonioxApiKey: 'sk-123' });

    const off = s.backend.seq;
    await choose(s, '[data-voice-provider]', 'Disabled');
    assert.deepEqual(await lastSet(s, 'speech', off), { key: 'speech' });
    await s.settled();
    assert.equal(s.backend.state.config.speech, undefined);
    assert.deepEqual(s.errors, []);
  });

  it('local models: the default shows alone, a download shows progress, then the engine starts', async () => {
    // Slow progress steps, so the bar stays long enough to be seen on a loaded machine.
    const s = await openTab({ config: { speech: { provider: 'local' } }, localModels: { progressMs: 1500 } });
    const list = s.page.locator('[data-local-speech-models]');
    await list.locator('[data-speech-model="sense-voice-int8"]').waitFor();
    assert.equal(await list.locator('[data-speech-model]').count(), 1);
    assert.equal(await list.locator('[data-show-models]').textContent(), 'Show available models (2)');
    const card = list.locator('[data-speech-model="sense-voice-int8"]');
    assert.match(await card.textContent(), /Compact model for lightweight voice input · 228 MB/);
    const since = s.backend.seq;
    await card.getByRole('button', { name: 'Download' }).click();
    await card.locator('[data-download-progress]').waitFor();
    await card.locator('[data-badge="running"]').waitFor({ timeout: 30000 });
    assert.deepEqual(requests(s, 'speech.whisperDownloadModel', since), [{ modelId: 'sense-voice-int8' }]);
    assert.equal(requests(s, 'speech.whisperStart', since).length, 1);
    assert.match(await card.locator('[data-runtime-line]').textContent(), /Runtime: speech-server · Loaded model: sense-voice-int8/);

    // A failed download ends the mark and shows the backend's text.
    s.backend.state.localModels.progressMs = 30;
    await list.locator('[data-show-models]').click();
    await s.backend.setAnswer({ channel: 'speech.whisperDownloadModel', error: 'disk full', once: true });
    const tiny = list.locator('[data-speech-model="tiny"]');
    await tiny.getByRole('button', { name: 'Download' }).click();
    await list.locator('[data-engine-error="whisper"]', { hasText: 'disk full' }).waitFor();
    assert.equal(await tiny.getByRole('button', { name: 'Download' }).isEnabled(), true);

    // Leaving Local stops both engines.
    const leave = s.backend.seq;
    await choose(s, '[data-voice-provider]', 'ElevenLabs Scribe (International)');
    await s.backend.waitFor({ dir: 'in', channel: 'speech.qwenAsrStop', since: leave });
    assert.equal(requests(s, 'speech.whisperStop', leave).length, 1);
    assert.deepEqual(s.errors, []);
  });

  it('model lists and statuses of the wrong shape show nothing and break nothing', async () => {
    const s = await openTab({
      config: { speech: { provider: 'local' } },
      answers: [
        { channel: 'speech.whisperModels', result: { models: 'many' } },
        { channel: 'speech.whisperStatus', result: 7 },
        { channel: 'speech.qwenAsrStatus', result: [1, 2] },
      ],
    });
    await s.page.locator('[data-local-speech-models]').waitFor({ state: 'attached' });
    await s.settled();
    assert.equal(await s.page.locator('[data-speech-model]').count(), 0);
    assert.equal(await s.page.locator('[data-global-voice-switch]').count(), 1);
    assert.deepEqual(s.errors, []);
  });

  it('global voice writes its switch, a recorded hotkey and the mode; a broken stored hotkey shows the default', async () => {
    const s = await openTab({ config: { speech: { provider: 'local', globalVoiceHotkey: 'shift+', globalVoiceMode: 'push-to-talk' } } });
    const since = s.backend.seq;
    await s.page.locator('[data-global-voice-switch]').click();
    assert.deepEqual((await lastSet(s, 'speech', since)).value,
      { provider: 'local', globalVoiceHotkey: 'shift+', globalVoiceMode: 'push-to-talk', globalVoiceEnabled: true });
    const recorder = s.page.locator('[data-hotkey-recorder]');
    await recorder.waitFor();
    // "shift+" has no key: the caps show the default, and a line says why.
    assert.equal(await recorder.textContent(), 'AltShiftv');
    assert.match(await s.page.getByRole('alert').textContent(), /The saved hotkey "shift\+" cannot be used/);

    await recorder.click();
    await s.page.locator('[data-hotkey-recorder="recording"]').waitFor();
    const rec = s.backend.seq;
    await s.page.keyboard.down('Alt');
    await s.page.keyboard.down('Shift');
    await s.page.keyboard.press('KeyV');
    await s.page.keyboard.up('Shift');
    await s.page.keyboard.up('Alt');
    assert.equal((await lastSet(s, 'speech', rec)).value.globalVoiceHotkey, 'shift+alt+KeyV');
    await s.page.locator('[data-hotkey-value="shift+alt+KeyV"][data-hotkey-recorder="idle"]').waitFor();
    assert.equal(await s.page.getByRole('alert').count(), 0);

    const mode = s.backend.seq;
    await s.page.locator('[data-voice-mode="toggle"]').click();
    assert.deepEqual((await lastSet(s, 'speech', mode)).value,
      { provider: 'local', globalVoiceHotkey: 'shift+alt+KeyV', globalVoiceMode: 'toggle', globalVoiceEnabled: true });
    const preset = s.backend.seq;
    await s.page.locator('[data-hotkey-preset="rightcontrol"]').click();
    assert.equal((await lastSet(s, 'speech', preset)).value.globalVoiceHotkey, 'rightcontrol');
    // Escape ends recording without a change, and the dialog stays open.
    const esc = s.backend.seq;
    await recorder.click();
    await s.page.locator('[data-hotkey-recorder="recording"]').waitFor();
    await s.page.keyboard.press('KeyV');
    await s.page.keyboard.press('Escape');
    await s.page.locator('[data-hotkey-value="rightcontrol"][data-hotkey-recorder="idle"]').waitFor();
    assert.equal(await s.page.locator('[data-tab-body="voice"]').count(), 1);
    assert.deepEqual(sets(s, 'speech', esc), []);
    const offAt = s.backend.seq;
    await s.page.locator('[data-global-voice-switch]').click();
    assert.deepEqual((await lastSet(s, 'speech', offAt)).value,
      { provider: 'local', globalVoiceHotkey: 'rightcontrol', globalVoiceMode: 'toggle', globalVoiceEnabled: false });
    assert.deepEqual(s.errors, []);
  });

  it('post-processing leads to the local model tab, whose download and features write the llm section', async () => {
    const s = await openTab({ config: { speech: { provider: 'soniox' } }, localModels: { progressMs: 1500 } });
    await s.page.getByRole('button', { name: 'Download local model to enable →' }).click();
    const tab = s.page.locator('[data-tab-body="llm"]');
    await tab.waitFor();
    assert.match(await tab.textContent(), /Qwen3 0\.6B \(Q8_0\)610 MB/);
    const since = s.backend.seq;
    await tab.locator('[data-llm-download]').click();
    await tab.locator('[data-llm-progress]').waitFor();
    await tab.getByText('Downloaded', { exact: true }).waitFor({ timeout: 30000 });
    assert.deepEqual(requests(s, 'llm.downloadModel', since), [{ modelId: 'qwen3-0.6b-q8_0' }]);
    await tab.locator('[data-llm-state="stopped"]').waitFor();

    const feature = s.backend.seq;
    await tab.locator('[data-llm-feature="asrPostProcess"]').click();
    assert.deepEqual(await lastSet(s, 'llm', feature), { key: 'llm', value: { enabled: true, modelId: 'qwen3-0.6b-q8_0', asrPostProcess: true } });
    await s.page.locator('[data-llm-feature="asrPostProcess"][data-state="checked"]').waitFor();

    // Deleting the model turns both features off.
    const del = s.backend.seq;
    await tab.getByRole('button', { name: 'Delete' }).click();
    assert.deepEqual((await lastSet(s, 'llm', del)).value, { enabled: false, modelId: 'qwen3-0.6b-q8_0', asrPostProcess: false, autoTitle: false });
    await tab.locator('[data-llm-download]').waitFor();
    assert.deepEqual(s.errors, []);
  });

  it('the heal notice asks again after a failure and shows once', async () => {
    const notice = { oldModelId: 'qwen3-asr-1.7b-8bit', newModelId: 'sense-voice-int8' };
    const s = await session({
      script: {
        answers: [
          { channel: 'speech.localModelHealNotice', error: 'not ready', once: true },
          { channel: 'speech.localModelHealNotice', result: notice },
        ],
      },
    });
    await s.waitState(() => window.__storeTest.toastTitles().includes('Local model switched'));
    const asked = s.backend.frames({ dir: 'in', channel: 'speech.localModelHealNotice' });
    assert.equal(asked.length, 2);
    assert.ok(asked[1].time - asked[0].time >= 240, `asked again after ${asked[1].time - asked[0].time} ms`);
    await s.backend.pushEvent('speech.onLocalModelHealed', notice);
    await s.settled();
    assert.equal((await s.eval(() => window.__storeTest.toastTitles())).filter((t) => t === 'Local model switched').length, 1);
  });
});
