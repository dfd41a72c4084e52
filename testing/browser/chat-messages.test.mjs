// The chat's message area in Chromium against the test backend: sending and retry, the streamed
// Markdown answer, and the list's scroll rules over a long history.
import assert from 'node:assert/strict';
import { after, describe, it } from 'node:test';
import { chatPages } from './chat-harness/dir.mjs';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

const pages = chatPages();
after(() => pages.close());
const chat = (script) => pages.open(script);

function history(n, start = 0) {
  return Array.from({ length: n }, (_, i) => ({
    id: `h${start + i}`,
    role: (start + i) % 2 ? 'assistant' : 'user',
    content: [{ type: 'text', text: `message ${start + i}\n\n${'words '.repeat(((start + i) % 7) * 12)}` }],
    timestamp: 1000 + start + i,
    isStreaming: false,
  }));
}

// The scroller's position once it has held still for three frames (the wheel's and the keys' scrolls
// are animated).
const settledTop = (scroller) => scroller.evaluate((el) => new Promise((resolve) => {
  let last = null;
  let still = 0;
  const look = () => {
    still = el.scrollTop === last ? still + 1 : 0;
    last = el.scrollTop;
    if (still >= 3) resolve(last);
    else requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}));

// From now on, the farthest down the scroller goes (read with farthestDown).
const watchDown = (scroller) => scroller.evaluate((el) => {
  window.__farthestDown = el.scrollTop;
  el.addEventListener('scroll', () => { window.__farthestDown = Math.max(window.__farthestDown, el.scrollTop); }, { passive: true });
});
const farthestDown = (s) => s.page.evaluate(() => window.__farthestDown);

const send = async (s, text) => {
  await s.page.locator('[data-testid=composer]').fill(text);
  await s.page.locator('[data-testid=composer]').press('Enter');
};

describe('sending', () => {
  it('shows the user bubble at once, sends the untrimmed text under a UUID and streams Markdown', async () => {
    // The answer streams in pieces of four characters and holds after the first until the test has
    // seen it streaming.
    let release;
    const seenStreaming = new Promise((resolve) => { release = resolve; });
    const [head, ...rest] = 'Here is **bold** and `code`.\n\n- one\n- two'.match(/[\s\S]{1,4}/g).map((text) => ({ op: 'append_text', text }));
    const s = await chat({ agent: { steps: [head, { after: seenStreaming }, ...rest], intervalMs: 150 } });
    await send(s, ' hello ');
    await s.page.locator('[data-role=user]', { hasText: 'hello' }).waitFor();
    const frame = await s.waitOwn({ dir: 'in', channel: 'chat.send' });
    assert.equal(frame.frame.params.message, ' hello ');
    assert.match(frame.frame.params.messageId, UUID);
    const bubble = s.page.locator('[data-role=assistant]').last();
    await bubble.locator('[data-streaming-cursor]').waitFor();
    release();
    await bubble.locator('li', { hasText: 'two' }).waitFor();
    await bubble.locator('[data-streaming-cursor]').waitFor({ state: 'detached' });
    // The bold markers carry zero-width spaces inside, so bold next to CJK punctuation still parses.
    assert.equal((await bubble.locator('strong').innerText()).replace(/\u200b/g, ''), 'bold');
    assert.equal(await bubble.locator('code').innerText(), 'code');
    assert.deepEqual(s.errors, []);
  });

  it('marks a failed send, retries it under the same id and keeps it over a reconnect', async () => {
    const s = await chat();
    s.backend.setAnswer({ channel: 'chat.send', error: 'agent unavailable', once: true });
    await send(s, 'hello');
    const retry = s.page.getByText('Failed to send, tap to retry');
    await retry.waitFor();
    const first = await s.waitOwn({ dir: 'in', channel: 'chat.send' });

    // The backend's history does not hold the failed message; the merge after a reconnect keeps it.
    const since = s.backend.seq;
    s.backend.closeConnections();
    await s.waitOwn({ dir: 'in', channel: 'session.history' }, since);
    await s.settled();
    await retry.waitFor();

    const again = s.backend.seq;
    await retry.click();
    const second = await s.waitOwn({ dir: 'in', channel: 'chat.send' }, again);
    assert.equal(second.frame.params.messageId, first.frame.params.messageId);
    await s.page.locator('[data-role=assistant]').last().getByText('You wrote').waitFor();
    assert.equal(await retry.count(), 0);
  });
});

describe('fonts', () => {
  // The engine looks up a font the first time it lays out text in it (20-45 ms each in the app):
  // the page draws one sample of each font an answer uses while it is idle. The fonts of an answer
  // with every kind of Markdown must all be among them, at a message's size and at the preview's
  // (the samples were once drawn at the page's size only, and had no heading, italic, list or code
  // block).
  it('every font of a drawn answer was laid out beforehand by the warm-up', async () => {
    const text = '# One\n\n## Two with **bold** and `code`\n\n### Three\n\n#### Four\n\n' +
      'Text with *italic*, **bold**, ***both*** and `code`.\n\n- one\n- two\n\n1. first\n2. second\n\n```js\nconst a = 1\n```\n';
    const s = await chat({ agent: { reply: text, chunkSize: 10_000, intervalMs: 0 } });
    // The fonts of every sample box the page lays out and takes away again.
    await s.page.addInitScript(() => {
      const warmed = (window.__warmedFonts = new Set());
      const fontOf = (el) => {
        const style = getComputedStyle(el);
        return [style.fontFamily, style.fontSize, style.fontWeight, style.fontStyle].join('|');
      };
      window.__fontsOf = (root) => {
        const fonts = new Set();
        for (const el of root.querySelectorAll('*')) {
          if ([...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim())) fonts.add(fontOf(el));
          const style = getComputedStyle(el);
          if (style.display === 'list-item') fonts.add(`marker ${style.listStyleType}|${fontOf(el)}`);
        }
        return fonts;
      };
      const remove = Element.prototype.remove;
      Element.prototype.remove = function () {
        if (this.parentNode === document.body && this.getAttribute('aria-hidden') === 'true') for (const f of window.__fontsOf(this)) warmed.add(f);
        return remove.call(this);
      };
    });
    await s.page.reload();
    await s.waitState(() => window.__storeTest.transportState() === 'connected');
    await send(s, 'fonts');
    const bubble = s.page.locator('[data-role=assistant]').last();
    await bubble.locator('[data-code-block] [data-highlight=done]').waitFor();
    await bubble.locator('[data-streaming-cursor]').waitFor({ state: 'detached' });
    const missing = () => s.eval(() => [...window.__fontsOf(document.querySelector('[data-role=assistant] .markdown-body'))].filter((f) => !window.__warmedFonts.has(f)));
    await s.page.waitForFunction(() => [...window.__fontsOf(document.querySelector('[data-role=assistant] .markdown-body'))].every((f) => window.__warmedFonts.has(f)), null, { timeout: 30_000, polling: 100 })
      .catch(async () => assert.fail(`fonts never warmed up: ${(await missing()).join(', ')}`));
    // The workspace's preview draws the same Markdown at the page's size: the answer's elements
    // there must find their fonts warmed up too.
    await s.eval(() => {
      const preview = document.createElement('div');
      preview.className = 'h-full min-h-0 overflow-auto p-4';
      preview.appendChild(document.querySelector('[data-role=assistant] .markdown-body').cloneNode(true));
      window.__previewFonts = [...window.__fontsOf(document.body.appendChild(preview))];
      preview.remove();
    });
    const missingInPreview = () => s.eval(() => window.__previewFonts.filter((f) => !window.__warmedFonts.has(f)));
    await s.page.waitForFunction(() => window.__previewFonts.every((f) => window.__warmedFonts.has(f)), null, { timeout: 30_000, polling: 100 })
      .catch(async () => assert.fail(`fonts of the preview never warmed up: ${(await missingInPreview()).join(', ')}`));
    assert.deepEqual(s.errors, []);
  });
});

describe('the list', () => {
  // The list's own following of an answer that has just started tries again by itself a second
  // later while rows change size; it once took the user back down then.
  it('opens at the end, stops following when scrolled up, and jumps back for a sent message', async () => {
    let watching;
    const watched = new Promise((resolve) => { watching = resolve; });
    const chunks = 'streamed '.repeat(200).match(/[\s\S]{1,30}/g).map((text) => ({ op: 'append_text', text }));
    const s = await chat({ messages: { s1: history(50) }, agent: { steps: [...chunks.slice(0, 40), { after: watched }, ...chunks.slice(40)], intervalMs: 30 } });
    const scroller = s.page.locator('[data-testid=message-list] [data-virtuoso-scroller]');
    await s.page.locator('[data-message-id=h49]').waitFor();
    const atEnd = () => scroller.evaluate((el) => el.scrollHeight - el.clientHeight - el.scrollTop);
    assert.ok((await atEnd()) < 48, 'starts at the end');
    // Only the visible part is in the DOM.
    assert.ok((await s.page.locator('[data-message-id]').count()) < 50);

    await send(s, 'go');
    await s.page.locator('[data-streaming-cursor]').waitFor();
    // The user turns the wheel up over the list while the answer streams, until the list lets go
    // (the button alone does not tell: it also shows while the list lags behind a fast answer).
    const box = await scroller.boundingBox();
    await s.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    for (let i = 0; i < 100 && (await atEnd()) < 300; i++) {
      await s.page.mouse.wheel(0, -600);
      await s.page.waitForTimeout(100);
    }
    const held = await settledTop(scroller);
    assert.ok((await atEnd()) > 300, 'left the end');
    // The rest of the answer streams once the watch is on.
    await watchDown(scroller);
    watching();
    await s.page.locator('[data-streaming-cursor]').waitFor({ state: 'detached', timeout: 20000 });
    const farthest = await farthestDown(s);
    assert.ok(farthest - held < 2, `stays where the user went (at ${held}, then down to ${farthest})`);
    const button = s.page.getByText('↓ Scroll to bottom');
    await button.waitFor();

    await send(s, 'back to the end');
    await button.waitFor({ state: 'detached' });
    await s.page.waitForFunction(() => {
      const el = document.querySelector('[data-virtuoso-scroller]');
      return el.scrollHeight - el.clientHeight - el.scrollTop < 48;
    });
  });

  // The same at the pace of a fast machine, which the test cannot reach from outside the page: the
  // wheel turns, and the list goes up, the moment the answer's first words are drawn (the list moved
  // itself to the end for the sent message a few milliseconds before, and its following of the new
  // answer is still to come).
  it('a user who scrolls up the moment an answer starts stays there', async () => {
    let watching;
    const watched = new Promise((resolve) => { watching = resolve; });
    const chunks = 'streamed '.repeat(200).match(/[\s\S]{1,30}/g).map((text) => ({ op: 'append_text', text }));
    const s = await chat({ messages: { s1: history(50) }, agent: { steps: [chunks[0], { after: watched }, ...chunks.slice(1)], intervalMs: 30 } });
    const scroller = s.page.locator('[data-testid=message-list] [data-virtuoso-scroller]');
    await s.page.locator('[data-message-id=h49]').waitFor();
    const left = scroller.evaluate((el) => new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (!el.querySelector('[data-streaming-cursor]')) return;
        observer.disconnect();
        el.dispatchEvent(new WheelEvent('wheel', { deltaY: -1200, bubbles: true }));
        el.scrollBy(0, -1200);
        resolve();
      });
      observer.observe(el, { childList: true, subtree: true });
    }));
    await send(s, 'go');
    await left;
    const held = await settledTop(scroller);
    await watchDown(scroller);
    watching();
    await s.page.locator('[data-streaming-cursor]').waitFor({ state: 'detached', timeout: 20000 });
    const farthest = await farthestDown(s);
    assert.ok(farthest - held < 2, `stays where the user went (at ${held}, then down to ${farthest})`);
    await s.page.getByText('↓ Scroll to bottom').waitFor();
  });

  // On a loaded machine the list lays its rows out after its own timers have run: the page clock
  // runs the sent message's jump and every timer after it before the browser lays anything out. The
  // answer above had grown while it was not drawn, so the end moves once it is drawn again; the list
  // must still end at its end, following the next answer, with no "Scroll to bottom" left.
  it('a sent message brings the list to its end even when the rows there are laid out late', async () => {
    let scrolledUp;
    const up = new Promise((resolve) => { scrolledUp = resolve; });
    const chunks = (text, size) => text.match(new RegExp(`[\\s\\S]{1,${size}}`, 'g')).map((t) => ({ op: 'append_text', text: t }));
    const [head, ...rest] = chunks('streamed '.repeat(200), 30);
    const s = await chat({ messages: { s1: history(50) }, agent: { steps: [head, { after: up }, ...rest], intervalMs: 30 } }, { clock: true });
    const scroller = s.page.locator('[data-testid=message-list] [data-virtuoso-scroller]');
    await s.page.locator('[data-message-id=h49]').waitFor();
    await send(s, 'go');
    await s.page.locator('[data-streaming-cursor]').waitFor();
    // The user takes the list to its top with the keyboard (again where the list's measuring of the
    // rows it passes cut the keys' scroll short); the answer streams on there, out of sight.
    for (let i = 0; i < 20 && (i === 0 || (await settledTop(scroller)) > 0); i++) await scroller.press('Home');
    assert.equal(await settledTop(scroller), 0, 'at the top');
    await watchDown(scroller);
    scrolledUp();
    await s.page.waitForFunction(() => !window.__storeTest.state().messages.s1.some((m) => m.isStreaming), null, { polling: 50, timeout: 20000 });
    assert.equal(await farthestDown(s), 0, 'still at the top');

    let answer;
    const answered = new Promise((resolve) => { answer = resolve; });
    s.backend.setAgent({ steps: [{ after: answered }, ...chunks('the answer, in a few lines of text '.repeat(12), 24)], intervalMs: 30 });
    await s.page.clock.pauseAt(Date.now() + 60_000);
    await send(s, 'back to the end');
    await s.page.waitForFunction(() => window.__storeTest.state().messages.s1.some((m) => m.role === 'user' && JSON.stringify(m.content).includes('back to the end')), null, { polling: 50 });
    await s.page.clock.runFor(1000);
    await s.page.clock.resume();
    answer();
    await s.page.waitForFunction(() => window.__storeTest.state().messages.s1.at(-1)?.role === 'assistant', null, { polling: 50 });
    await s.page.waitForFunction(() => !window.__storeTest.state().messages.s1.some((m) => m.isStreaming), null, { polling: 50, timeout: 20000 });
    await s.page.getByText('↓ Scroll to bottom').waitFor({ state: 'detached' });
    await s.page.waitForFunction(() => {
      const el = document.querySelector('[data-virtuoso-scroller]');
      return el.scrollHeight - el.clientHeight - el.scrollTop < 1;
    });
  });

  // An answer after another in one turn: the end is reached with the first one complete, which ends
  // the hold there, and the next one grows long after the list's own following has stopped looking
  // (the page clock runs its timers first). The list must still follow it to its end.
  it('follows an answer that grows after another one ended in the same turn', async () => {
    let grow;
    let next;
    const growing = new Promise((resolve) => { grow = resolve; });
    const second = new Promise((resolve) => { next = resolve; });
    const event = (delta) => ({ event: { channel: 'chat.onDelta', data: { delta } } });
    const answer = (id, text) => [event({ op: 'start_message', messageId: id, timestamp: 5000 }), event({ op: 'append_text', messageId: id, text })];
    const steps = [
      ...answer('a1', 'the first answer'), event({ op: 'complete', messageId: 'a1' }),
      { after: second },
      ...answer('a2', 'the second answer'),
      { after: growing },
      ...Array.from({ length: 40 }, (_, i) => event({ op: 'append_text', messageId: 'a2', text: `\n\nline ${i} of the second answer` })),
      event({ op: 'complete', messageId: 'a2' }),
    ];
    const s = await chat({ messages: { s1: history(50) }, agent: { steps, intervalMs: 0 } }, { clock: true });
    const scroller = s.page.locator('[data-testid=message-list] [data-virtuoso-scroller]');
    await s.page.locator('[data-message-id=h49]').waitFor();
    await send(s, 'go');
    const atRest = () => s.page.waitForFunction(() => {
      const el = document.querySelector('[data-virtuoso-scroller]');
      return el.scrollHeight - el.clientHeight - el.scrollTop < 48 && !!document.querySelector('[data-message-id=a1]') && !document.querySelector('[data-message-id=a1] [data-streaming-cursor]');
    }, null, { polling: 50 });
    // The first answer complete at the end, where the hold lets go; then the second drawn there.
    await s.page.locator('[data-message-id=a1]').waitFor();
    await atRest();
    // Frames enough for the hold to see the end laid out and let go.
    await s.page.clock.runFor(1000);
    next();
    await s.page.locator('[data-message-id=a2] [data-streaming-cursor]').waitFor();
    await s.page.waitForFunction(() => {
      const el = document.querySelector('[data-virtuoso-scroller]');
      return el.scrollHeight - el.clientHeight - el.scrollTop < 48;
    }, null, { polling: 50 });
    // Past the list's own window for following a grown last row.
    await s.page.clock.runFor(2000);
    grow();
    await s.page.waitForFunction(() => !window.__storeTest.state().messages.s1.some((m) => m.isStreaming), null, { polling: 50, timeout: 20000 });
    await s.page.waitForFunction(() => {
      const el = document.querySelector('[data-virtuoso-scroller]');
      return el.scrollHeight - el.clientHeight - el.scrollTop < 48 && document.body.innerText.includes('line 39 of the second answer');
    }, null, { polling: 100, timeout: 20000 });
    assert.ok((await scroller.evaluate((el) => el.scrollHeight - el.clientHeight - el.scrollTop)) < 48);
  });

  // The page's crash reporting takes every error event on the window; the list measuring itself
  // must raise none (a resize observer that changes what it observes within one frame does).
  it('opens a long session without an error on the window', async () => {
    const sessions = ['s1', 's2'].map((sessionId) => ({ sessionId, cwd: '/work/project', agentType: 'claude', title: sessionId }));
    // Rows of unlike heights (Markdown, tool calls, code blocks), so that measuring them moves the
    // list more than once.
    const mixed = history(3000).map((m, i) => i % 2 === 0 ? m : { ...m, content: [
      { type: 'text', text: `Answer ${i}.\n\n${'Some **markdown** text with `code`. '.repeat(i % 6 + 1)}` },
      ...(i % 3 === 0 ? [{ type: 'tool_use', id: `t${i}`, name: 'Bash', kind: 'execute', status: 'completed', rawInput: '{"command":"ls"}', inputComplete: true, content: [], locations: [] }] : []),
      ...(i % 10 === 1 ? [{ type: 'text', text: '```js\nconsole.log(1)\n```' }] : []),
    ] });
    // The history is put in the store before the switch, so the list mounts with all of it; the
    // backend's answer would replace it.
    const s = await chat({ sessions, answers: [{ channel: 'session.history', match: { sessionId: 's2' }, noAnswer: true }] });
    await s.eval(async ([list]) => {
      window.__storeTest.actions.mergeHistoryIntoSession('s2', list);
      await new Promise((r) => setTimeout(r, 300));
      window.__errorsSeen = [];
      window.addEventListener('error', (e) => window.__errorsSeen.push(String(e.message ?? e)));
      window.__storeTest.actions.setActiveSession('s2');
    }, [mixed]);
    await s.page.locator('[data-message-id=h2999]').waitFor();
    // Ten frames more, for the measurements that follow the first drawing.
    const seen = await s.eval(async () => {
      for (let i = 0; i < 10; i++) await new Promise((r) => requestAnimationFrame(r));
      return window.__errorsSeen;
    });
    assert.deepEqual(seen, []);
  });

  // Reaching the top must leave the user there while the page loads (the list once jumped back to the
  // end as the loading row appeared), and the page lands without moving what is shown.
  it('keeps the top message in place when older history is put in front', async () => {
    const s = await chat({ messages: { s1: history(200) } });
    await s.page.locator('[data-message-id=h199]').waitFor();
    const scroller = s.page.locator('[data-virtuoso-scroller]');
    // Hold the older page back until the position is measured, then let it land at once: a page
    // that lands within frames of the loading row showing once left the content lower.
    let release;
    const measured = new Promise((resolve) => { release = resolve; });
    s.backend.setAnswer({ channel: 'session.history', match: { before: 1150 }, after: measured, result: { messages: history(50, 100), hasMore: true } });
    // Opening at the end asks for nothing older; reaching the top does.
    await s.page.waitForTimeout(500);
    assert.equal(s.backend.frames({ dir: 'in', channel: 'session.history' }).filter((f) => f.frame.params.before).length, 0);
    const since = s.backend.seq;
    // On a loaded machine the list may still be moving itself to the end: go up until it asks.
    const asked = () => s.backend.frames({ dir: 'in', channel: 'session.history', since }).length > 0;
    for (let i = 0; i < 60 && !asked(); i++) {
      await scroller.evaluate((el) => { el.scrollTop = 0; });
      await s.page.waitForTimeout(300);
    }
    assert.ok(asked(), 'reaching the top asks for older history');
    // Where h150 stands in the first frame that shows the loading row; the page is let go at once.
    const before = await s.page.evaluate(() => new Promise((resolve) => {
      const look = () => {
        if ([...document.querySelectorAll('[data-virtuoso-scroller] div')].some((el) => el.textContent === 'Loading earlier messages…')) {
          resolve(document.querySelector('[data-message-id=h150]')?.getBoundingClientRect().top ?? null);
        } else requestAnimationFrame(look);
      };
      look();
    }));
    release();
    // Where h150 stands once the list has held still for two frames: on a loaded machine the list
    // may still be placing itself when the older page first shows.
    const top = () => s.page.evaluate(() => new Promise((resolve) => {
      let last = null;
      let still = 0;
      const look = () => {
        const now = document.querySelector('[data-message-id=h150]')?.getBoundingClientRect().top ?? null;
        still = now !== null && now === last ? still + 1 : 0;
        last = now;
        if (still >= 2) resolve(now);
        else requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    }));
    await s.page.locator('[data-message-id=h149]').waitFor({ state: 'attached' });
    await s.page.getByText('Loading earlier messages…').waitFor({ state: 'detached' });
    const moved = Math.abs((await top()) - before);
    // Held in place whatever the header does as loading ends (it shrinks from 32 px to 16 px); the
    // rows' fractional heights against a whole-pixel scroll position leave under a pixel.
    assert.ok(moved < 1, `moved by ${moved}px`);
  });
});
