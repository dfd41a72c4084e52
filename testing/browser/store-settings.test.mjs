// The settings dialog in Chromium: its eleven tabs in order in both languages, its size and layout,
// checked on a screenshot of each language (written to KOVA_SCREENSHOT_DIR when set).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { openHarness } from './store-harness/session.mjs';

const TABS = ['general', 'agents', 'integrations', 'voice', 'llm', 'shortcuts', 'remote', 'assistants', 'privacy', 'advanced', 'about'];
const LABELS = {
  'en-US': ['General', 'Agents', 'Integrations', 'Voice', 'Local LLM', 'Shortcuts', 'Phone Remote', 'Assistants', 'Privacy', 'Advanced', 'About'],
  'zh-CN': ['通用', '智能体', '集成', '语音', '本地模型', '快捷键', '手机远程', '助手', '隐私', '高级', '关于'],
};
const TITLES = { 'en-US': 'Settings', 'zh-CN': '设置' };
const VIEWPORT = { width: 1280, height: 800 };
const shotDir = process.env.KOVA_SCREENSHOT_DIR || null;
if (shotDir) fs.mkdirSync(shotDir, { recursive: true });

let s;
before(async () => {
  s = await openHarness({ viewport: VIEWPORT });
});
after(async () => {
  await s?.close();
});

// Geometry of the dialog, its navigation and the tab buttons, read from the page.
function layout() {
  const box = (el) => {
    const r = el.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  };
  const dialog = document.querySelector('[role="dialog"]');
  const nav = dialog.querySelector('nav');
  return {
    dialog: box(dialog),
    nav: box(nav),
    title: dialog.querySelector('header h2').textContent,
    accessibleTitle: document.getElementById(dialog.getAttribute('aria-labelledby'))?.textContent,
    tabs: [...nav.querySelectorAll('button[data-tab]')].map((b) => ({
      id: b.dataset.tab,
      label: b.textContent,
      current: b.getAttribute('aria-current') === 'page',
      icon: b.querySelector('svg') !== null,
      ...box(b),
    })),
    body: box(dialog.querySelector('[data-tab-body]')),
    bodyTab: dialog.querySelector('[data-tab-body]').dataset.tabBody,
  };
}

describe('settings dialog', () => {
  for (const language of ['en-US', 'zh-CN']) {
    it(`shows the eleven tabs in order in ${language}`, async () => {
      await s.eval(async (lang) => {
        window.__storeTest.closeSettings();
        await window.__storeTest.setLanguage(lang);
        window.__storeTest.openSettings();
      }, language);
      await s.page.locator('[role="dialog"] nav button[data-tab="about"]').waitFor();
      // The dialog animates in; measure once it stands still.
      await s.page.waitForFunction(() => document.querySelector('[role="dialog"]').getAnimations().length === 0);
      const png = await s.page.screenshot(shotDir ? { path: path.join(shotDir, `settings-${language}.png`) } : {});
      assert.ok(png.length > 10_000, 'a screenshot with content');

      const l = await s.eval(layout);
      assert.deepEqual(l.tabs.map((t) => t.id), TABS);
      assert.deepEqual(l.tabs.map((t) => t.label), LABELS[language]);
      assert.equal(l.title, TITLES[language]);
      assert.equal(l.accessibleTitle, TITLES[language]);
      assert.ok(l.tabs.every((t) => t.icon));
      assert.deepEqual(l.tabs.filter((t) => t.current).map((t) => t.id), ['general']);
      assert.equal(l.bodyTab, 'general');

      // 90 % of the width up to 56 rem, 85 % of the height, centred.
      assert.equal(Math.round(l.dialog.width), Math.min(Math.round(VIEWPORT.width * 0.9), 56 * 16));
      assert.equal(Math.round(l.dialog.height), Math.round(VIEWPORT.height * 0.85));
      assert.ok(Math.abs(l.dialog.x + l.dialog.width / 2 - VIEWPORT.width / 2) <= 1);
      assert.ok(Math.abs(l.dialog.y + l.dialog.height / 2 - VIEWPORT.height / 2) <= 1);
      // A 180 px navigation on the left, the buttons stacked in order, the body beside it.
      assert.equal(Math.round(l.nav.width), 180);
      assert.ok(Math.abs(l.nav.x - l.dialog.x) <= 1);
      for (let i = 1; i < l.tabs.length; i++) assert.ok(l.tabs[i].y >= l.tabs[i - 1].y + l.tabs[i - 1].height - 1);
      assert.ok(l.body.x >= l.nav.x + l.nav.width - 1);
      assert.ok(l.tabs.at(-1).y + l.tabs.at(-1).height <= l.dialog.y + l.dialog.height);
    });
  }

  it('switches tabs by click, restarts on a requested tab and closes with Escape', async () => {
    await s.page.locator('nav button[data-tab="privacy"]').click();
    assert.equal(await s.page.getAttribute('[data-tab-body]', 'data-tab-body'), 'privacy');
    await s.eval(() => window.__storeTest.openSettings());
    assert.equal(await s.page.getAttribute('[data-tab-body]', 'data-tab-body'), 'privacy');
    await s.eval(() => window.__storeTest.openSettings('remote'));
    await s.page.locator('[data-tab-body="remote"]').waitFor();
    await s.page.keyboard.press('Escape');
    await s.page.locator('[role="dialog"]').waitFor({ state: 'detached' });
    assert.deepEqual(s.errors, []);
    if (shotDir) console.log(`settings screenshots in ${shotDir}`);
  });

  it('opens each tab at its top, wherever the previous one was scrolled to', async () => {
    const scrolledDown = async (tab) => {
      const body = s.page.locator(`[data-tab-body="${tab}"]`);
      await body.waitFor();
      await body.evaluate((el) => { el.scrollTop = el.scrollHeight; });
      assert.ok(await body.evaluate((el) => el.scrollTop) > 100, `${tab} is taller than the dialog`);
    };
    const opened = async (tab) => {
      await s.page.locator(`nav button[data-tab="${tab}"]`).click();
      await s.page.locator(`[data-tab-body="${tab}"]`).waitFor();
      return s.eval(() => {
        const el = document.querySelector('[data-tab-body]');
        const first = el.querySelector('h1, h2, h3, h4, p, button, label');
        return { scrollTop: el.scrollTop, headerShown: first.getBoundingClientRect().top >= el.getBoundingClientRect().top };
      });
    };
    // Both are taller than the dialog: the shortcut list, and the phone remote's cards.
    await s.eval(() => window.__storeTest.openSettings('shortcuts'));
    await scrolledDown('shortcuts');
    assert.deepEqual(await opened('remote'), { scrollTop: 0, headerShown: true });
    await scrolledDown('remote');
    assert.deepEqual(await opened('shortcuts'), { scrollTop: 0, headerShown: true });
    // The tab already shown, clicked again, also starts over at its top.
    await scrolledDown('shortcuts');
    assert.deepEqual(await opened('shortcuts'), { scrollTop: 0, headerShown: true });
    await s.eval(() => window.__storeTest.closeSettings());
  });
});
