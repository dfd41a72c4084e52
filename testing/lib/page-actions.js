// Page actions the app tests share.
import fs from 'node:fs';
import { until } from './processes.js';

// Clicks the first element matching `css` whose text ends with `text` (after a badge), once it is there.
export const clickText = (driver, css, text, what = `${css} "${text}"`) => until(async () => driver.execute(`
  const el = [...document.querySelectorAll(${JSON.stringify(css)})].find((e) => e.textContent.trim().endsWith(${JSON.stringify(text)}));
  if (!el) return false;
  el.click();
  return true;`), { timeoutMs: 15000, what });

// From the welcome screen: a new chat in `project` (made if missing) with the Claude Code agent;
// resolves to the composer's input once it takes text.
export async function startChat(driver, project) {
  fs.mkdirSync(project, { recursive: true });
  await clickText(driver, '[data-testid=welcome] button', 'New Chat');
  const picker = await until(async () => (await driver.findElements('[data-testid=project-picker] input'))[0], { timeoutMs: 5000, what: 'the picker' });
  await driver.sendKeys(picker, `${project}\uE007`);
  await clickText(driver, '[data-testid=agent-selection] button', 'Claude Code');
  return until(async () => (await driver.findElements('[data-testid=composer-input]:not([disabled])'))[0], { timeoutMs: 15000, what: 'an enabled composer' });
}

// The mark the main page sets once the parts it loads behind its first screen are in (or failed).
export const BEHIND_FIRST_SCREEN_LOADED = 'kova:behind-first-screen-loaded';

// Loads the main page again, once the page's own mark says that the loads behind its first screen
// have ended: a navigation sooner stops them, and a page that answered the failed loads with a
// reload of its own replaced the navigation (it never ended, and every later WebDriver command
// timed out). The page no longer reloads then; waiting still gives each load a page that started.
export async function reloadMainPage(driver, url) {
  await until(async () => driver.execute(
    `return performance.getEntriesByName(${JSON.stringify(BEHIND_FIRST_SCREEN_LOADED)}, 'mark').length > 0`),
  { timeoutMs: 30000, what: 'the page to finish loading its parts' });
  await driver.navigate(url);
}
