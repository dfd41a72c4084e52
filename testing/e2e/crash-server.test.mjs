// The fake crash-report endpoint stores what a Sentry client sends and misbehaves on request.
import assert from 'node:assert/strict';
import zlib from 'node:zlib';
import { after, before, beforeEach, test } from 'node:test';
import { startCrashServer } from '../lib/index.js';

let srv;
before(async () => { srv = await startCrashServer(); });
after(() => srv.close());
beforeEach(() => srv.reset());

const event = { event_id: 'a'.repeat(32), level: 'error', message: 'boom', user: { id: 'anon' } };
const attachment = 'line one\nline two';
const envelopeText = [
  JSON.stringify({ event_id: event.event_id, dsn: 'http://k@127.0.0.1/1', sent_at: '2026-01-01T00:00:00Z' }),
  JSON.stringify({ type: 'event' }), JSON.stringify(event),
  JSON.stringify({ type: 'attachment', length: Buffer.byteLength(attachment), filename: 'log.txt' }), attachment,
  JSON.stringify({ type: 'session' }), JSON.stringify({ sid: 's1', status: 'ok' }),
].join('\n');

const post = (body, headers = {}, project = 42) => fetch(`${srv.url}/api/${project}/envelope/`, {
  method: 'POST',
  headers: { 'content-type': 'application/x-sentry-envelope', 'x-sentry-auth': 'Sentry sentry_version=7, sentry_key=pub123, sentry_client=kova/1.0', ...headers },
  body,
});

test('stores envelopes with their items, project and auth, plain and gzip-compressed', async () => {
  for (const [body, headers] of [[envelopeText, {}], [zlib.gzipSync(envelopeText), { 'content-encoding': 'gzip' }]]) {
    const res = await post(body, headers);
    assert.equal(res.status, 200);
    assert.deepEqual(await res.json(), { id: event.event_id });
  }
  assert.equal(srv.envelopes.length, 2);
  for (const e of srv.envelopes) {
    assert.equal(e.project, '42');
    assert.equal(e.auth.sentry_key, 'pub123');
    assert.equal(e.header.event_id, event.event_id);
    assert.deepEqual(e.items.map((i) => i.type), ['event', 'attachment', 'session']);
    assert.deepEqual(e.items[0].payload, event);
    assert.equal(e.items[1].raw, attachment);
  }
  assert.deepEqual(srv.events(), [event, event]);
  assert.equal(srv.dsn('pub123', 42), `http://pub123@127.0.0.1:${srv.port}/42`);

  const listed = await (await fetch(`${srv.url}/__test/envelopes?project=42`)).json();
  assert.equal(listed.length, 2);
  assert.equal(listed[1].contentEncoding, 'gzip');
});

test('answers 500, garbage or never, as told', async () => {
  srv.setMode('500');
  assert.equal((await post(envelopeText)).status, 500);

  await fetch(`${srv.url}/__test/mode`, { method: 'POST', body: JSON.stringify({ mode: 'garbage' }) });
  const garbage = await post(envelopeText);
  assert.equal(garbage.status, 200);
  assert.throws(() => JSON.parse('\u0000<<not json>>'));
  assert.equal(await garbage.text(), '\u0000<<not json>>');

  srv.setMode('hang');
  const hanging = post(envelopeText);
  await srv.waitForEnvelope((e) => e.index === 2);
  srv.releaseHanging();
  await assert.rejects(hanging);
  assert.equal(srv.envelopes.length, 3, 'each request is stored whatever the answer');
});

test('refuses what is not an envelope and paths that are not the envelope endpoint', async () => {
  assert.equal((await post('not json\n')).status, 400);
  assert.equal((await fetch(`${srv.url}/api/42/store/`, { method: 'POST', body: '{}' })).status, 404);
  assert.equal(srv.envelopes.length, 0);
});
