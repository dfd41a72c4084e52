// How the main window looks to a new user, in Chromium against the test backend: line colours in
// both themes, the usage bars on their tooltip, what floats above what, and narrow windows.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, describe, it } from 'node:test';
import { harnessPerTest } from './store-harness/session.mjs';

const session = harnessPerTest(after);
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kova-look-'));
after(() => fs.rmSync(folder, { recursive: true, force: true }));
fs.writeFileSync(path.join(folder, 'notes.md'), `# Notes\n\n${'a line of the notes\n\n'.repeat(80)}`);

const chat = (sessionId, title) => ({ sessionId, cwd: folder, agentType: 'claude', title, initState: 'ready', updatedAt: new Date().toISOString() });
const open = (opts = {}) => session({
  script: { config: { enabledAgents: ['claude'] }, sessions: [chat('s1', 'First chat'), chat('s2', 'Second chat')] },
  storage: { 'kova-chat-tabs': JSON.stringify({ [folder]: opts.tabs ?? ['s1'] }), 'kova-active-session-id': 's1' },
  ...opts,
});

async function ready(s) {
  await s.page.getByTestId('chat-pane').waitFor();
  await s.page.waitForFunction(() => !document.querySelector('[data-testid=composer-input]')?.disabled);
}

// The element drawn topmost at the centre of the given rectangle.
const topmostAt = (s, x, y) => s.page.evaluate(([px, py]) => {
  const el = document.elementFromPoint(px, py);
  return el ? { testid: el.closest('[data-testid]')?.dataset.testid ?? null, dialog: el.closest('[role=dialog]')?.textContent.slice(0, 40) ?? null, overlay: !!el.matches('[data-state][class*="fixed"][class*="inset-0"]') } : null;
}, [x, y]);

describe('line colours', () => {
  it('the tree column and the sidebar draw their lines in the same border colour, light and dark', async () => {
    const s = await open();
    await ready(s);
    await s.page.getByTestId('workspace-panel').waitFor();
    const colours = () => s.page.evaluate(() => ({
      tree: getComputedStyle(document.querySelector('[data-testid=workspace-panel]')).borderLeftColor,
      sidebar: getComputedStyle(document.querySelector('[data-testid=sidebar]')).borderRightColor,
      text: getComputedStyle(document.querySelector('[data-testid=workspace-panel]')).color,
    }));
    const light = await colours();
    assert.equal(light.tree, light.sidebar);
    assert.notEqual(light.tree, light.text);
    await s.page.evaluate(() => document.documentElement.classList.add('dark'));
    const dark = await colours();
    assert.equal(dark.tree, dark.sidebar);
    assert.notEqual(dark.tree, dark.text);
    assert.notEqual(dark.tree, light.tree);
  });
});

// Relative luminance contrast of two computed colours ("rgb(r, g, b)").
function contrast(a, b) {
  const lum = (c) => {
    const [r, g, bl] = c.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const x = Number(v) / 255;
      return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

describe('lines inside an answer', () => {
  it('the table grid, code-block frame and quote bar stand out from the answer bubble, light and dark', async () => {
    const answer = '| a | b |\n|---|---|\n| 1 | 2 |\n\n```js\nconst a = 1\n```\n\n> quoted';
    const s = await session({
      script: {
        config: { enabledAgents: ['claude'] },
        sessions: [chat('s1', 'First chat')],
        messages: { s1: [{ id: 'a1', role: 'assistant', content: [{ type: 'text', text: answer }], timestamp: 1000, isStreaming: false }] },
      },
      storage: { 'kova-chat-tabs': JSON.stringify({ [folder]: ['s1'] }), 'kova-active-session-id': 's1' },
    });
    await ready(s);
    await s.page.locator('[data-role=assistant] .markdown-body td').first().waitFor();
    const lines = () => s.page.evaluate(() => {
      const body = document.querySelector('[data-role=assistant] .markdown-body');
      let bubble = body;
      while (bubble && getComputedStyle(bubble).backgroundColor.match(/[\d.]+/g)?.[3] === '0') bubble = bubble.parentElement;
      return {
        bubble: getComputedStyle(bubble).backgroundColor,
        grid: getComputedStyle(body.querySelector('td')).borderTopColor,
        frame: getComputedStyle(body.querySelector('[data-code-block]')).borderTopColor,
        bar: getComputedStyle(body.querySelector('blockquote')).borderLeftColor,
      };
    });
    for (const theme of ['light', 'dark']) {
      if (theme === 'dark') await s.page.evaluate(() => document.documentElement.classList.add('dark'));
      const seen = await lines();
      for (const line of ['grid', 'frame', 'bar']) {
        assert.ok(contrast(seen[line], seen.bubble) >= 1.3, `${theme}: the ${line} ${seen[line]} on the bubble ${seen.bubble}`);
      }
    }
  });
});

describe('usage tooltip', () => {
  it('fills its bar with a colour that differs from the tooltip and from the track', async () => {
    const s = await open();
    await ready(s);
    await s.backend.pushEvent('chat.onUsageUpdate', { sessionId: 's1', used: 48000, size: 200000 });
    await s.page.waitForFunction(() => document.querySelector('[data-testid=usage-ring]')?.dataset.pct === '24.0');
    await s.page.getByTestId('usage-ring').hover();
    await s.page.getByTestId('usage-tooltip').waitFor();
    const look = await s.page.evaluate(() => {
      const tip = document.querySelector('[data-testid=usage-tooltip]');
      const fill = tip.querySelector('div[style*="width"]');
      let surface = tip;
      while (surface && ['rgba(0, 0, 0, 0)', 'transparent'].includes(getComputedStyle(surface).backgroundColor)) surface = surface.parentElement;
      return { fill: getComputedStyle(fill).backgroundColor, track: getComputedStyle(fill.parentElement).backgroundColor, surface: getComputedStyle(surface).backgroundColor, width: fill.style.width };
    });
    assert.equal(look.width, '24%');
    assert.notEqual(look.fill, look.surface);
    assert.notEqual(look.fill, look.track);
  });
});

describe('stacking', () => {
  it('the slash menu opens above the floating preview; a nested dialog dims the dialog under it', async () => {
    const s = await open({ viewport: { width: 1100, height: 760 } });
    await ready(s);
    await s.page.locator('[data-testid=workspace-panel] [data-tree-path="notes.md"]').click();
    const overlay = s.page.getByTestId('preview-overlay');
    await overlay.getByText('Notes').first().waitFor();
    await s.backend.pushEvent('modes.onSlashCommands', { sessionId: 's1', commands: [{ name: 'help', description: 'Show help' }, { name: 'hooks', hint: 'cfg' }] });
    await s.page.getByTestId('composer-input').fill('/');
    const menu = await s.page.getByTestId('slash-menu').boundingBox();
    const pane = await overlay.boundingBox();
    // A point of the menu that the preview covers too.
    const x = Math.round(Math.max(menu.x, pane.x) + 20);
    const y = Math.round(menu.y + 10);
    assert.ok(x < pane.x + pane.width && y > pane.y && y < pane.y + pane.height, 'the menu and the preview overlap');
    assert.equal((await topmostAt(s, x, y))?.testid, 'slash-menu');
    await s.page.getByTestId('composer-input').fill('');

    await s.page.getByTestId('sidebar').getByRole('button', { name: 'Settings' }).click();
    const settings = s.page.getByRole('dialog');
    await settings.getByRole('button', { name: 'About' }).click();
    await settings.getByRole('button', { name: 'Report an Issue' }).click();
    await s.page.getByRole('dialog', { name: 'Report an Issue' }).waitFor();
    const box = await s.page.locator('[role=dialog]').first().boundingBox();
    const corner = await topmostAt(s, Math.round(box.x + 12), Math.round(box.y + 12));
    assert.deepEqual(corner, { testid: null, dialog: null, overlay: true });
  });
});

describe('keyboard', () => {
  it('at 960 px, Tab from the message list reaches the composer before the floating preview', async () => {
    const s = await open({ viewport: { width: 960, height: 700 } });
    await ready(s);
    await s.page.locator('[data-testid=workspace-panel] [data-tree-path="notes.md"]').click();
    await s.page.getByTestId('preview-overlay').getByText('a line of the notes').first().waitFor();
    // Focus in the message list, then along with Tab.
    await s.page.evaluate(() => {
      const list = document.querySelector('[data-testid=message-list]');
      const first = list.querySelector('button, a[href], [tabindex]:not([tabindex="-1"]), input, textarea');
      (first ?? list).setAttribute('tabindex', first ? first.getAttribute('tabindex') ?? '0' : '-1');
      (first ?? list).focus();
    });
    const order = [];
    for (let i = 0; i < 25 && !order.includes('composer'); i++) {
      await s.page.keyboard.press('Tab');
      order.push(await s.page.evaluate(() => {
        const a = document.activeElement;
        if (a?.closest('[data-testid=preview-overlay]')) return 'preview';
        if (a?.matches('[data-testid=composer-input]')) return 'composer';
        if (a?.closest('[data-testid=message-list]')) return 'list';
        return 'other';
      }));
    }
    assert.ok(order.includes('composer'), `Tab went ${order.join(', ')}`);
    assert.ok(!order.slice(0, order.indexOf('composer')).includes('preview'), `Tab went ${order.join(', ')}`);
  });
});

describe('dialog motion', () => {
  // Where the dialog stands, from the centre of the window, at a moment of its animation held still.
  const offset = (dialog, at) => dialog.evaluate((el, at) => {
    const animations = el.getAnimations();
    for (const a of animations) a.currentTime = at === 'end' ? a.effect.getComputedTiming().endTime - 1 : 0;
    const r = el.getBoundingClientRect();
    return { animations: animations.length, dx: r.left + r.width / 2 - innerWidth / 2, dy: r.top + r.height / 2 - innerHeight / 2, height: r.height };
  }, at);
  const inPlace = (o, what) => {
    assert.ok(o.animations > 0, `${what}: no animation held`);
    assert.ok(Math.abs(o.dx) < 1, `${what}: ${o.dx} px across from the centre`);
    // It grows from a little below its place: 2 % of its height.
    assert.ok(o.dy >= 0 && o.dy <= o.height * 0.02 + 1, `${what}: ${o.dy} px down from the centre`);
  };

  it('a dialog grows and shrinks at its own place in the middle of the window', async () => {
    const s = await open();
    await ready(s);
    await s.page.getByTestId('sidebar').getByRole('button', { name: 'Settings' }).click();
    const settings = s.page.getByRole('dialog');
    await settings.getByRole('button', { name: 'About' }).click();
    // Every animation from here waits at its start until the test moves it.
    await s.page.addStyleTag({ content: '*, *::before, *::after { animation-play-state: paused !important; }' });
    await settings.getByRole('button', { name: 'Report an Issue' }).click();
    const dialog = s.page.getByRole('dialog', { name: 'Report an Issue' });
    await dialog.waitFor();
    inPlace(await offset(dialog, 'start'), 'opening');
    await s.page.keyboard.press('Escape');
    const closing = s.page.locator('[role=dialog][data-feedback-dialog][data-state=closed]');
    await closing.waitFor();
    inPlace(await offset(closing, 'end'), 'closing');
  });
});

describe('narrow windows', () => {
  // Every pane of the main view lies inside the window, and no text of the tab bar is cut.
  const layout = (s) => s.page.evaluate(() => {
    const view = document.querySelector('[data-testid=main-chat-view]');
    const right = (css) => document.querySelector(css)?.getBoundingClientRect().right ?? null;
    const status = document.querySelector('[data-testid=agent-status] span:last-child');
    return {
      width: innerWidth,
      overflow: view.scrollWidth - view.clientWidth,
      sidebar: document.querySelector('[data-testid=sidebar]')?.dataset.collapsed ?? null,
      tree: document.querySelector('[data-testid=workspace-panel]') ? 'open' : 'folded',
      rights: [right('[data-testid=sidebar]'), right('[data-testid=chat-pane]'), right('[data-testid=workspace-panel]'), right('[data-testid=agent-status]')].filter((r) => r !== null),
      status: status.textContent,
      statusCut: status.scrollWidth > status.clientWidth,
    };
  });
  const fits = (l) => {
    assert.ok(l.overflow <= 1, `the panes overflow by ${l.overflow} px at ${l.width} px`);
    for (const r of l.rights) assert.ok(r <= l.width + 0.5, `a pane ends at ${r} px, past ${l.width} px`);
    assert.equal(l.status, 'Ready');
    assert.equal(l.statusCut, false);
  };

  it('fold the side panes to fit 620 px, open again on demand, and keep the status whole', async () => {
    const s = await open({ tabs: ['s1', 's2'], viewport: { width: 960, height: 700 } });
    await ready(s);
    await s.page.getByTestId('workspace-panel').waitFor();
    const wide = await layout(s);
    fits(wide);
    assert.deepEqual([wide.sidebar, wide.tree], ['false', 'open']);

    await s.page.setViewportSize({ width: 620, height: 700 });
    await s.page.waitForFunction(() => document.querySelector('[data-testid=sidebar]')?.dataset.collapsed === 'true');
    const narrow = await layout(s);
    fits(narrow);
    assert.deepEqual([narrow.sidebar, narrow.tree], ['true', 'open']);

    // The sidebar opened again folds the tree, not the pane the user asked for.
    await s.page.getByTestId('sidebar').getByRole('button', { name: /Expand sidebar/ }).click();
    await s.page.getByTestId('workspace-panel-collapsed').waitFor();
    const sidebarOpen = await layout(s);
    fits(sidebarOpen);
    assert.deepEqual([sidebarOpen.sidebar, sidebarOpen.tree], ['false', 'folded']);

    // And the tree opened again folds the sidebar.
    await s.page.getByTitle('Open file tree').click();
    await s.page.getByTestId('workspace-panel').waitFor();
    await s.page.waitForFunction(() => document.querySelector('[data-testid=sidebar]')?.dataset.collapsed === 'true');
    const treeOpen = await layout(s);
    fits(treeOpen);
    assert.deepEqual([treeOpen.sidebar, treeOpen.tree], ['true', 'open']);
  });
  it('an opened tree stays open at 760 and 600 px; what was folded for room opens again when the window widens', async () => {
    const s = await open({
      viewport: { width: 760, height: 700 },
      storage: { 'kova-chat-tabs': JSON.stringify({ [folder]: ['s1'] }), 'kova-active-session-id': 's1', 'kova-workspace-width': '500' },
    });
    await ready(s);
    const settled = async () => {
      await s.page.waitForFunction(() => {
        const view = document.querySelector('[data-testid=main-chat-view]');
        return view.scrollWidth - view.clientWidth <= 1;
      });
      // A few frames for a fold that would follow an open.
      await s.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 200)))));
      return layout(s);
    };
    await settled();
    // The tree the user dragged wide and opens again stays open, narrower.
    if ((await layout(s)).tree === 'folded') await s.page.getByTitle('Open file tree').click();
    await s.page.getByTestId('workspace-panel').waitFor();
    const opened = await settled();
    fits(opened);
    assert.equal(opened.tree, 'open');
    assert.ok(await s.page.evaluate(() => document.querySelector('[data-testid=workspace-panel]').getBoundingClientRect().width < 500));

    // The user folds the tree; the sidebar was folded for room: only the sidebar opens in a wide window.
    await s.page.getByTitle('Collapse file tree').click();
    await s.page.getByTestId('workspace-panel-collapsed').waitFor();
    await s.page.setViewportSize({ width: 1440, height: 700 });
    await s.page.waitForFunction(() => document.querySelector('[data-testid=sidebar]')?.dataset.collapsed === 'false');
    const wide = await settled();
    assert.deepEqual([wide.sidebar, wide.tree], ['false', 'folded']);

    // At the window's minimum the tree opened again stays open too: the sidebar makes room.
    await s.page.setViewportSize({ width: 600, height: 700 });
    await settled();
    await s.page.getByTitle('Open file tree').click();
    await s.page.getByTestId('workspace-panel').waitFor();
    const narrow = await settled();
    fits(narrow);
    assert.deepEqual([narrow.sidebar, narrow.tree], ['true', 'open']);
  });
});

describe('sidebar', () => {
  const rowTitles = (s) => s.page.locator('[data-testid=sidebar] [data-testid=sidebar-row]').evaluateAll((rows) => rows.map((r) => r.querySelector('[data-row-title]')?.textContent));
  const tooltipText = (s) => s.page.evaluate(() => [...document.querySelectorAll('[role=tooltip]')].map((t) => t.textContent).join('|'));

  it('the tooltip follows the row under a still pointer when the list reorders, and closes when Settings opens', async () => {
    const three = [chat('s1', 'First chat'), chat('s2', 'Second chat'), chat('s3', 'Third chat')];
    const s = await open({ script: { config: { enabledAgents: ['claude'] }, sessions: three } });
    await ready(s);
    // The open chat stays first; the others follow newest first.
    const before = await rowTitles(s);
    assert.equal(before.length, 3);
    const box = await s.page.locator('[data-testid=sidebar] [data-testid=sidebar-row] [data-row-title]').nth(1).boundingBox();
    await s.page.mouse.move(box.x + 10, box.y + box.height / 2);
    await s.page.waitForFunction((t) => [...document.querySelectorAll('[role=tooltip]')].some((e) => e.textContent === t), before[1]);
    // The chat below becomes the newest and moves up, under the pointer.
    const newer = new Date(Date.now() + 60000).toISOString();
    const lower = three.find((c) => c.title === before[2]).sessionId;
    await s.backend.pushEvent('session.onListUpdated', { sessions: three.map((c) => (c.sessionId === lower ? { ...c, updatedAt: newer } : c)) });
    await s.page.waitForFunction((t) => document.querySelectorAll('[data-testid=sidebar] [data-row-title]')[1]?.textContent === t, before[2]);
    await s.page.waitForFunction((t) => [...document.querySelectorAll('[role=tooltip]')].map((e) => e.textContent).join('|') === t, before[2]);
    // Settings opened from the keyboard's shortcut or a click elsewhere: the pointer has not moved.
    await s.page.evaluate(() => [...document.querySelectorAll('[data-testid=sidebar] button')].find((b) => b.textContent.trim() === 'Settings').click());
    await s.page.getByRole('dialog').waitFor();
    await s.page.waitForFunction(() => document.querySelectorAll('[role=tooltip]').length === 0);
    assert.equal(await tooltipText(s), '');
  });

  it('deleting a chat with Tab and Enter in its question leaves focus on the next chat', async () => {
    const s = await open({ script: { config: { enabledAgents: ['claude'] }, sessions: [chat('s1', 'First chat'), chat('s2', 'Second chat'), chat('s3', 'Third chat')] } });
    await ready(s);
    const titles = await rowTitles(s);
    const first = s.page.locator('[data-testid=sidebar] [data-testid=sidebar-row]').first();
    await first.hover();
    await first.getByRole('button', { name: 'Delete chat' }).click();
    const dialog = s.page.getByRole('dialog');
    await dialog.waitFor();
    for (let i = 0; i < 5 && !(await s.page.evaluate(() => !!document.activeElement?.closest('[role=dialog]') && document.activeElement.textContent === 'Delete chat')); i++) await s.page.keyboard.press('Tab');
    await s.page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await s.page.waitForFunction((n) => document.querySelectorAll('[data-testid=sidebar] [data-testid=sidebar-row]').length === n, titles.length - 1);
    await s.page.waitForFunction((t) => document.activeElement?.dataset.testid === 'sidebar-row' && document.activeElement.querySelector('[data-row-title]')?.textContent === t, titles[1]);
    assert.equal(await s.page.evaluate(() => document.activeElement?.dataset.testid), 'sidebar-row');
  });
});

describe('empty states', () => {
  it('an empty sidebar says how to start, no reload without a chat, an empty folder says so', async () => {
    const s = await session({ script: { config: { enabledAgents: ['claude'] }, sessions: [] } });
    await s.page.getByTestId('welcome').waitFor();
    await s.page.getByTestId('sidebar-empty').getByText('No chats yet. Click New Chat and choose a project folder to start one.').waitFor();
    assert.equal(await s.page.getByRole('button', { name: 'Reload session' }).count(), 0);

    const empty = fs.mkdtempSync(path.join(os.tmpdir(), 'kova-look-empty-'));
    after(() => fs.rmSync(empty, { recursive: true, force: true }));
    const t = await session({
      script: { config: { enabledAgents: ['claude'] }, sessions: [{ ...chat('s1', 'First chat'), cwd: empty }] },
      storage: { 'kova-chat-tabs': JSON.stringify({ [empty]: ['s1'] }), 'kova-active-session-id': 's1' },
    });
    await ready(t);
    await t.page.getByTestId('workspace-empty').getByText('This folder is empty.').waitFor();
    // In view at the top of the tree, not under the tree's drop area.
    const shown = await t.page.evaluate(() => {
      const text = document.querySelector('[data-testid=workspace-empty]').getBoundingClientRect();
      const area = document.querySelector('[data-testid=file-tree-scroll]').getBoundingClientRect();
      return text.top >= area.top && text.bottom <= area.bottom;
    });
    assert.equal(shown, true);
    assert.equal(await t.page.getByTestId('sidebar-empty').count(), 0);
    assert.equal(await t.page.getByRole('button', { name: 'Reload session' }).count(), 1);
  });
});

describe('style sheets', () => {
  // A rule wrapped whole in :where() escapes the engine's ancestor filter, so its test runs for
  // every element; a structural test there (last child, first child ...) marks every parent as
  // depending on its children's order, and then any element added or removed restyles the whole
  // subtree of a sibling: with a long answer on the page, a button shown held it for 90-160 ms.
  it('no rule tests the order of children for every element, and the space between children still holds', async () => {
    const s = await open();
    await ready(s);
    const found = await s.page.evaluate(() => {
      const out = [];
      const walk = (rules) => {
        for (const rule of rules) {
          if (rule.selectorText) {
            for (const part of rule.selectorText.split(/,(?![^(]*\))/)) {
              if (/^\s*:where\(.*:(last-child|first-child|nth-|only-child|first-of-type|last-of-type)/.test(part)) out.push(part.trim());
            }
          }
          if (rule.cssRules) walk(rule.cssRules);
        }
      };
      for (const sheet of document.styleSheets) walk(sheet.cssRules);
      return out;
    });
    assert.deepEqual(found, []);
    const margins = await s.page.evaluate(() => {
      const box = document.createElement('div');
      box.className = 'space-below-2';
      box.innerHTML = '<p>a</p><p class="my-1">b</p><p>c</p>';
      document.body.appendChild(box);
      const [a, b, c] = [...box.children].map((p) => getComputedStyle(p).marginBottom);
      box.remove();
      return { a, b, c };
    });
    // A child's own margin wins, as it did over the framework's zero-specificity rule.
    assert.deepEqual(margins, { a: '8px', b: '4px', c: '0px' });
  });
});
