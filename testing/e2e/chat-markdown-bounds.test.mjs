// Pathological Markdown answers in the real app: each is drawn within its bounds (plain text past a
// limit, a page at a time behind "show more"), a long ordinary answer is drawn to its end over
// several frames, and the web process grows by no more than a small multiple of the text. Without
// the bounds, 10,000 nested quotes took the web process past 3.8 GB and the others held the page
// for tens of seconds to minutes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { appSkipReason, launchApp, pidsWithMarker, until } from '../lib/index.js';

const skip = appSkipReason();

const ordinary = Array.from({ length: 200 }, (_, i) => `## Part ${i}\n\nSome **text** with \`code\` and a [link](https://example.com/${i}).\n\n- a\n- b\n\n\`\`\`js\nconsole.log(${i})\n\`\`\`\n`).join('\n').slice(0, 19_000);
const CASES = [
  { name: '10,000 nested quotes', text: `${'>'.repeat(10_000)} end`, plain: true },
  { name: 'a 1 MB paragraph', text: 'lorem ipsum dolor sit amet '.repeat(40_000), plain: true, more: true },
  { name: '100 KB of backticks', text: '`'.repeat(100_000), plain: true, more: true },
  { name: '115 KB of nested link brackets', text: `${'['.repeat(57_500)}x${']'.repeat(57_500)}`, plain: true, more: true },
  { name: 'a 350 KB list', text: '- item with some words\n'.repeat(15_000), plain: true, more: true },
  { name: 'a 19 KB ordinary document', text: ordinary, plain: false, headings: ordinary.match(/^## /gm).length, codeBlocks: ordinary.match(/^```js$/gm).length },
];

function rssOf(pids) {
  let total = 0;
  for (const pid of pids) {
    try { total += Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0) * 1024; } catch { /* gone */ }
  }
  return total;
}

const clickText = (driver, css, text) => until(async () => driver.execute(`
  const el = [...document.querySelectorAll(${JSON.stringify(css)})].find((e) => e.textContent.trim().endsWith(${JSON.stringify(text)}));
  if (!el) return false;
  el.click();
  return true;`), { timeoutMs: 15000, what: `${css} "${text}"` });

// What the latest assistant bubble shows once it is complete and drawn to the end of its page (the
// list draws only the bubbles in view, and keeps the latest in view).
const latest = (driver) => driver.execute(`
  const b = [...document.querySelectorAll('[data-role=assistant]')].pop();
  if (!b || b.querySelector('[data-streaming-cursor], [data-drawing]')) return null;
  const body = b.querySelector('.markdown-body');
  return body && {
    nodes: body.getElementsByTagName('*').length,
    text: body.textContent.length,
    plain: !!body.querySelector('.markdown-plain'),
    more: !!body.querySelector('.markdown-more'),
    quotes: body.querySelectorAll('blockquote').length,
    headings: body.querySelectorAll('h2').length,
    codeBlocks: body.querySelectorAll('[data-code-block]').length,
    start: body.textContent.slice(0, 40),
  };`);

describe('pathological Markdown in the app', { skip: skip ?? false }, () => {
  let app;
  before(async () => {
    app = await launchApp();
    await app.backend.setAgent({ replies: CASES.map((c) => c.text), chunkSize: 200_000, intervalMs: 5 });
  });
  after(async () => {
    if (app) await app.stop();
  });

  test('each answer is drawn within its bounds and the web process stays small', async () => {
    const { driver } = app;
    const project = path.join(app.home, 'project');
    fs.mkdirSync(project, { recursive: true });
    await clickText(driver, '[data-testid=welcome] button', 'New Chat');
    const picker = await until(async () => (await driver.findElements('[data-testid=project-picker] input'))[0], { timeoutMs: 5000, what: 'the picker' });
    await driver.sendKeys(picker, `${project}\uE007`);
    await clickText(driver, '[data-testid=agent-selection] button', 'Claude Code');
    const web = () => pidsWithMarker(app.sandbox.marker).filter((pid) => {
      try { return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'WebKitWebProces'; } catch { return false; }
    });
    const before = rssOf(web());
    assert.ok(before > 0, 'the web process is found');
    let textSize = 0;
    for (const [n, c] of CASES.entries()) {
      const input = await until(async () => (await driver.findElements('[data-testid=composer-input]:not([disabled])'))[0],
        { timeoutMs: 15000, what: 'an enabled composer' });
      await driver.sendKeys(input, `case ${n}\uE007`);
      // Its own answer: the first characters as written, or the first heading.
      const start = c.plain ? c.text.slice(0, 10) : 'Part 0';
      const shown = await until(async () => {
        const now = await latest(driver);
        return now?.start.startsWith(start) ? now : null;
      }, { timeoutMs: 60000, what: `the answer "${c.name}" drawn` });
      textSize += c.text.length;
      assert.equal(shown.plain, c.plain, `${c.name}: drawn as plain text past the limits`);
      assert.equal(shown.more, !!c.more, `${c.name}: the rest behind "show more"`);
      assert.ok(shown.nodes < (c.plain ? 100 : 10_000), `${c.name}: ${shown.nodes} elements`);
      assert.ok(shown.text <= 20_100, `${c.name}: ${shown.text} characters on the page`);
      assert.equal(shown.quotes, 0, `${c.name}: no nested quotes`);
      if (c.headings) {
        assert.equal(shown.headings, c.headings, `${c.name}: every heading drawn`);
        assert.equal(shown.codeBlocks, c.codeBlocks, `${c.name}: every code block drawn`);
      }
    }
    const growth = rssOf(web()) - before;
    console.log(`the web process grew by ${(growth / 1048576).toFixed(0)} MB for ${(textSize / 1048576).toFixed(1)} MB of text`);
    assert.ok(growth < Math.max(200 * 1048576, textSize * 40),
      `the web process grew by ${(growth / 1048576).toFixed(0)} MB for ${(textSize / 1048576).toFixed(1)} MB of text`);
  });
});
