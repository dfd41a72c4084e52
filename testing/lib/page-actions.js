// Page actions the app tests share.
import { until } from './processes.js';

// Clicks the first element matching `css` whose text ends with `text` (after a badge), once it is there.
export const clickText = (driver, css, text, what = `${css} "${text}"`) => until(async () => driver.execute(`
  const el = [...document.querySelectorAll(${JSON.stringify(css)})].find((e) => e.textContent.trim().endsWith(${JSON.stringify(text)}));
  if (!el) return false;
  el.click();
  return true;`), { timeoutMs: 15000, what });
