#!/usr/bin/env node
// The long session in the real app (WebKitGTK under Xvfb, the test backend): 2,000 answers in
// 30,000 text deltas streamed into one chat, then the session is deleted and the chat closed.
// Prints the web process's resident memory before, at the end of the stream and after closing
// (the least of ten samples a second apart, as the engine gives freed memory back in its own
// time), and the growth against the session's text. Prints figures; asserts nothing. The number of
// answers may be given; on a loaded machine 100 answers and more were not drawn within the ten
// minutes the stream is waited for (the app drew a few deltas a second), 5 answers were.
//   KOVABOX_BIN=build/kovabox unshare --net bash -c 'ip link set lo up && node bench/long_session_app_bench.mjs [answers]'
import fs from 'node:fs';
import path from 'node:path';
import { launchApp, pidsWithMarker, until } from '../testing/lib/index.js';

// The number of answers may be given on the command line.
const MESSAGES = Number(process.argv[2] ?? 2_000);
const DELTAS_PER_MESSAGE = 15;

const app = await launchApp();
const { driver, backend } = app;
const webRss = () => pidsWithMarker(app.sandbox.marker).reduce((sum, pid) => {
  try {
    if (fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim() !== 'WebKitWebProces') return sum;
    return sum + Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0) * 1024;
  } catch {
    return sum;
  }
}, 0);
const settled = async () => {
  let least = Infinity;
  for (let i = 0; i < 10; i++) {
    least = Math.min(least, webRss());
    await new Promise((r) => setTimeout(r, 1000));
  }
  return least;
};
const clickText = (css, text) => until(async () => driver.execute(`
  const el = [...document.querySelectorAll(${JSON.stringify(css)})].find((e) => e.textContent.trim().endsWith(${JSON.stringify(text)}));
  if (!el) return false;
  el.click();
  return true;`), { timeoutMs: 15000, what: `${css} "${text}"` });

// Every answer of the session as deltas of one turn, which then ends with a short answer of its own.
let textChars = 0;
const steps = [];
const delta = (d) => steps.push({ event: { channel: 'chat.onDelta', data: { delta: d } } });
for (let m = 0; m < MESSAGES; m++) {
  const messageId = `long_${m}`;
  delta({ op: 'start_message', messageId, timestamp: Date.now() + m });
  for (let d = 0; d < DELTAS_PER_MESSAGE; d++) {
    const text = d === 0 ? `Answer ${m}: ` : `some **words** and \`code\` ${d} `;
    textChars += text.length;
    delta({ op: 'append_text', messageId, text });
  }
  delta({ op: 'complete', messageId });
}
steps.push({ op: 'append_text', text: 'Done.' });
await backend.setAgent({ steps, intervalMs: 0 });

const project = path.join(app.home, 'project');
fs.mkdirSync(project, { recursive: true });
await clickText('[data-testid=welcome] button', 'New Chat');
const picker = await until(async () => (await driver.findElements('[data-testid=project-picker] input'))[0], { timeoutMs: 5000, what: 'the picker' });
await driver.sendKeys(picker, `${project}\uE007`);
await clickText('[data-testid=agent-selection] button', 'Claude Code');
const input = await until(async () => (await driver.findElements('[data-testid=composer-input]:not([disabled])'))[0],
  { timeoutMs: 15000, what: 'an enabled composer' });
const before = await settled();

const started = Date.now();
await driver.sendKeys(input, 'go\uE007');
const { sessionId } = (await backend.waitFor({ dir: 'in', channel: 'chat.send' }, { timeoutMs: 10000 })).frame.params;
// The list draws the bubbles in view and keeps the latest there: the last answer, complete.
const last = `Answer ${MESSAGES - 1}: `;
await until(async () => driver.execute(`const b = [...document.querySelectorAll('[data-role=assistant]')].pop();
  return !!b && b.textContent.startsWith(arguments[0]) && b.textContent.includes(arguments[1]) && !b.querySelector('[data-streaming-cursor]')`,
[last, `code ${DELTAS_PER_MESSAGE - 1}`]), { timeoutMs: 600000, intervalMs: 1000, what: 'the end of the stream' });
const streamMs = Date.now() - started;
const end = await settled();

// Deleted by the backend, as another window or the sidebar would; the chat's tab goes with it.
await backend.pushEvent('session.onDeleted', { sessionId });
await until(async () => !(await driver.execute(`return [...document.querySelectorAll('[data-role=assistant]')].length`)),
  { timeoutMs: 30000, what: 'the session closed' });
const after = await settled();
await app.stop();

const mb = (bytes) => `${(bytes / 1048576).toFixed(1)} MB`;
console.log(`long session in the app: ${MESSAGES} answers, ${MESSAGES * DELTAS_PER_MESSAGE} deltas, ${mb(textChars)} of text, streamed and drawn in ${(streamMs / 1000).toFixed(0)} s`);
console.log(`  web process RSS: before ${mb(before)}, end of stream ${mb(end)} (+${mb(end - before)}, ${((end - before) / textChars).toFixed(1)}x the text), after closing ${mb(after)} (${mb(after - before)} held; goal <= 20 MB)`);
