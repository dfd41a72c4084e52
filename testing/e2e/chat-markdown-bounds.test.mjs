// Markdown answers in the real app: pathological ones are drawn within their bounds (plain text
// past a limit, a slice at a time), everyday long answers are drawn whole as Markdown over several
// frames (a long list and table, a loose list, 100 KB of prose, lists, a table and code; past
// 400,000 characters where they come into view, the rest standing as its text), and the
// web process grows by no more than a small multiple of the text. Without the bounds, 10,000 nested
// quotes took the web process past 3.8 GB and the others held the page for tens of seconds to minutes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { appSkipReason, launchApp, pidsWithMarker, startChat, until } from '../lib/index.js';

const skip = appSkipReason();

const fileList = Array.from({ length: 250 }, (_, i) => `- \`src/module_${i}.ts\`: **Updated** the handler`).join('\n');
const tableRows = (n) => Array.from({ length: n }, (_, i) => `| \`src/module_${i}.ts\` | **Updated** the handler | ${i * 7} |`).join('\n');
const fileTable = `| File | Change | Lines |\n|---|---|---|\n${tableRows(220)}`;
let longAnswer = '';
for (let i = 0; longAnswer.length < 100_000; i++) {
  longAnswer += `## Part ${i}\n\nSome **text** with \`code\` and a [link](https://example.com/${i}).\n\n- a\n- b\n\n\`\`\`js\nconsole.log(${i})\n\`\`\`\n\n`;
  if (i === 5) longAnswer += `${fileTable}\n\n`;
}
longAnswer += 'The end.';
const CASES = [
  { name: '10,000 nested quotes', text: `${'>'.repeat(10_000)} end`, plain: true },
  { name: 'a 1 MB paragraph', text: 'lorem ipsum dolor sit amet '.repeat(40_000), plain: true },
  { name: '100 KB of backticks', text: '`'.repeat(100_000), plain: true },
  { name: '115 KB of nested link brackets', text: `${'['.repeat(57_500)}x${']'.repeat(57_500)}`, plain: true },
  { name: 'a 350 KB list', text: '- item with some words\n'.repeat(15_000), plain: false, start: 'item with', items: 15_000 },
  { name: 'a list of 250 files', text: fileList, plain: false, start: 'src/module_0', items: 250, code: 250, bold: 250 },
  { name: 'a table of 220 files', text: fileTable, plain: false, start: 'File', rows: 220, heads: 1, code: 220, bold: 220 },
  { name: 'a loose numbered list', text: 'Steps:\n\n1. Install\n\n1. Build\n\n1. Test', plain: false, start: 'Steps', items: 3, lists: 1 },
  {
    name: 'a 100 KB answer', text: longAnswer, plain: false, start: 'Part 0', end: 'The end.', rows: 220,
    headings: longAnswer.match(/^## /gm).length, codeBlocks: longAnswer.match(/^```js$/gm).length,
  },
];

function rssOf(pids) {
  let total = 0;
  for (const pid of pids) {
    try { total += Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0) * 1024; } catch { /* gone */ }
  }
  return total;
}

// What the latest assistant bubble shows once it is complete and drawn to its end (the list draws
// only the bubbles in view, and keeps the latest in view).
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
    items: body.querySelectorAll('li').length,
    lists: body.querySelectorAll('ul, ol').length,
    rows: body.querySelectorAll('tbody tr').length,
    heads: body.querySelectorAll('thead').length,
    code: body.querySelectorAll('code').length,
    bold: body.querySelectorAll('strong').length,
    literal: /[*][*]|\u0060/.test(body.textContent),
    start: body.textContent.replace(/\u200b/g, '').trimStart().slice(0, 40),
    end: body.textContent.replace(/\u200b/g, '').trimEnd().slice(-40),
  };`);

describe('long and pathological Markdown in the app', { skip: skip ?? false }, () => {
  let app;
  before(async () => {
    app = await launchApp();
    await app.backend.setAgent({ replies: CASES.map((c) => c.text), chunkSize: 200_000, intervalMs: 5 });
  });
  after(async () => {
    if (app) await app.stop();
  });

  test('each answer is drawn whole, within its bounds, and the web process stays small', async () => {
    const { driver } = app;
    const project = path.join(app.home, 'project');
    await startChat(driver, project);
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
      // Its own answer: the first characters as written, or the first words it draws.
      const start = c.plain ? c.text.slice(0, 10) : c.start;
      const shown = await until(async () => {
        const now = await latest(driver);
        return now?.start.startsWith(start) ? now : null;
      }, { timeoutMs: 60000, what: `the answer "${c.name}" drawn` });
      textSize += c.text.length;
      assert.equal(shown.plain, c.plain, `${c.name}: drawn as plain text past the limits`);
      assert.equal(shown.more, false, `${c.name}: nothing behind "show more"`);
      assert.equal(shown.quotes, 0, `${c.name}: no nested quotes`);
      if (c.plain) {
        // Drawn whole, as written.
        assert.equal(shown.text, c.text.length, `${c.name}: ${shown.text} characters on the page`);
        assert.ok(shown.nodes < c.text.length / 1000 + 100, `${c.name}: ${shown.nodes} elements`);
      } else {
        assert.equal(shown.literal, false, `${c.name}: no markup shown as written`);
        for (const key of ['items', 'lists', 'rows', 'heads', 'code', 'bold', 'headings', 'codeBlocks']) {
          if (c[key] !== undefined) assert.equal(shown[key], c[key], `${c.name}: ${key}`);
        }
        if (c.end) assert.ok(shown.end.endsWith(c.end), `${c.name}: ends in "${shown.end}"`);
      }
      console.log(`${c.name}: ${shown.nodes} elements, the web process ${((rssOf(web()) - before) / 1048576).toFixed(0)} MB over its start`);
    }
    // What it keeps: the least of a few samples, as the engine gives the drawing's garbage back in
    // its own time (right after a 350 KB list it holds some 150 MB more for a few seconds).
    let kept = Infinity;
    for (let i = 0; i < 8; i++) {
      kept = Math.min(kept, rssOf(web()));
      await new Promise((resolve) => setTimeout(resolve, 1000));
    }
    const growth = kept - before;
    console.log(`the web process grew by ${(growth / 1048576).toFixed(0)} MB for ${(textSize / 1048576).toFixed(1)} MB of text`);
    // Every answer is drawn whole now: some 40,000 elements in all (the 350 KB list and the 100 KB
    // answer hold most). Without the bounds one answer took gigabytes.
    assert.ok(growth < Math.max(400 * 1048576, textSize * 40),
      `the web process grew by ${(growth / 1048576).toFixed(0)} MB for ${(textSize / 1048576).toFixed(1)} MB of text`);
  });

  // Past 400,000 characters an answer is on the page as its text at once, and drawn as Markdown a
  // group at a time as it comes into view; drawing all of a 1 MB answer took over a minute and most
  // of a gigabyte. Scrolling up into text not drawn yet draws it.
  test('a 1 MB answer is on the page whole and drawn as Markdown where it is seen, also as the chat is scrolled up', async () => {
    const { driver } = app;
    let huge = '';
    for (let i = 0; huge.length < 1_000_000; i++) {
      huge += `## Part ${i}\n\nSome **text** with \`code\` and a [link](https://example.com/${i}).\n\n- a\n- b\n\n`;
    }
    huge += 'The end.';
    const sections = huge.match(/^## /gm).length;
    await app.backend.setAgent({ replies: [huge], chunkSize: 2_000_000, intervalMs: 5 });
    const input = await until(async () => (await driver.findElements('[data-testid=composer-input]:not([disabled])'))[0],
      { timeoutMs: 15000, what: 'an enabled composer' });
    await driver.sendKeys(input, 'the 1 MB case\uE007');
    // Every section's heading on the page, in order, and its last words; the end, in view, drawn.
    const shown = await until(async () => driver.execute(`
      const b = [...document.querySelectorAll('[data-role=assistant]')].pop();
      if (!b || b.querySelector('[data-streaming-cursor], [data-drawing]')) return null;
      const body = b.querySelector('.markdown-body');
      const text = body.textContent;
      if (!text.trimEnd().endsWith('The end.')) return null;
      const headings = [...body.querySelectorAll('h2')].map((h) => h.textContent);
      if (!headings.includes('Part ' + (arguments[0] - 1))) return null;
      let at = 0;
      let inOrder = 0;
      for (let i = 0; i < arguments[0]; i++) {
        const found = text.indexOf('Part ' + i, at);
        if (found < 0) break;
        inOrder++;
        at = found + 1;
      }
      return { inOrder, headings: headings.length, waiting: body.querySelectorAll('.markdown-waiting').length };`, [sections]),
    { timeoutMs: 60000, what: 'the 1 MB answer on the page, its end drawn' });
    assert.equal(shown.inOrder, sections, 'every section on the page, in order');
    assert.ok(shown.headings < sections / 10, `${shown.headings} of ${sections} headings drawn`);
    assert.ok(shown.waiting > 0, 'the rest waits as its text');
    // Far up into text not drawn yet, then up a little at a time: what comes into view is drawn.
    const moves = await driver.run(`async () => {
      const scroller = document.querySelector('[data-testid=message-list] [data-virtuoso-scroller]');
      const body = [...document.querySelectorAll('[data-role=assistant] .markdown-body')].pop();
      const frames = (n) => new Promise((r) => { const f = () => (n-- > 0 ? requestAnimationFrame(f) : r()); f(); });
      const settled = async () => {
        // Until no group has been drawn for a few frames.
        for (let left = body.querySelectorAll('.markdown-waiting').length, still = 0; still < 5; ) {
          await frames(1);
          const now = body.querySelectorAll('.markdown-waiting').length;
          still = now === left ? still + 1 : 0;
          left = now;
        }
      };
      scroller.scrollTop = scroller.scrollTop / 2;
      await settled();
      const moves = [];
      for (let step = 0; step < 6; step++) {
        const top = scroller.getBoundingClientRect().top;
        const seen = [...body.querySelectorAll('h2')].find((h) => h.getBoundingClientRect().top > top + 100);
        const before = seen.getBoundingClientRect().top;
        const waitingBefore = body.querySelectorAll('.markdown-waiting').length;
        scroller.scrollTop -= 400;
        await settled();
        const inView = [...body.querySelectorAll('.markdown-waiting')].some((el) => {
          const r = el.getBoundingClientRect();
          return r.bottom > top && r.top < scroller.getBoundingClientRect().bottom;
        });
        moves.push({ moved: Math.round(seen.getBoundingClientRect().top - before), drawn: waitingBefore - body.querySelectorAll('.markdown-waiting').length, inView });
      }
      return moves;
    }`);
    assert.ok(moves.some((m) => m.drawn > 0), `groups drawn while scrolling up: ${JSON.stringify(moves)}`);
    assert.ok(moves.every((m) => !m.inView), `nothing in view waits: ${JSON.stringify(moves)}`);
  });
});
