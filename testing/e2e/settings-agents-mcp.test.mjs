// The settings dialog in the real app against the test backend the shell starts: a second agent
// switched on and given an API key, and a new MCP server, each reaching the backend; fields that
// save when left are saved when the dialog is closed with Escape while they have the focus.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { appSkipReason, launchApp, until } from '../lib/index.js';

const skip = appSkipReason();

// Clicks the first element matching `css` (and, when given, whose text is `text`) once it is there.
const click = (driver, css, text) => until(async () => driver.execute(`
  const el = [...document.querySelectorAll(${JSON.stringify(css)})]
    .find((e) => ${JSON.stringify(text ?? null)} === null || e.textContent.trim() === ${JSON.stringify(text ?? '')});
  if (!el || el.disabled) return false;
  el.click();
  return true;`), { timeoutMs: 15000, what: `${css} ${text ?? ''}` });

const typeInto = async (driver, css, text) => {
  const el = await until(async () => (await driver.findElements(css))[0], { timeoutMs: 15000, what: css });
  await driver.sendKeys(el, text);
};

describe('settings dialog in the app', { skip: skip ?? false }, () => {
  let app;
  before(async () => {
    app = await launchApp();
  });
  after(async () => {
    if (app) await app.stop();
  });

  test('a second agent gets an API key and a new MCP server is added', async () => {
    const { driver, backend } = app;
    // The page's connect sequence has run, so the Bridge is attached.
    await backend.waitFor({ dir: 'in', channel: 'config.getAgentStatuses' }, { timeoutMs: 20000 });
    await click(driver, 'button', 'Settings');
    await click(driver, 'nav [data-tab=agents]');

    await click(driver, '[role=switch][aria-label="Qwen Code"]');
    await until(async () => driver.execute('return !!document.querySelector(\'[data-agent-page="qwen"]\')'), { timeoutMs: 10000, what: 'the Qwen page' });
    await click(driver, '[data-method=api]');
    await typeInto(driver, '#agent-key', ' sk-qwen-123\u200b');
    const masked = await driver.execute("return document.querySelector('#agent-key').type");
    assert.equal(masked, 'password');
    await click(driver, 'button', 'Save & Connect');
    const config = await until(async () => {
      const state = await backend.state();
      return state.config.apiKeys?.qwen ? state.config : null;
    }, { timeoutMs: 15000, what: 'the saved key' });
    assert.deepEqual(config.enabledAgents, ['claude', 'codex', 'qwen']);
    assert.deepEqual(config.authMethods, { qwen: 'api' });
    assert.deepEqual(config.apiKeys, { qwen: 'sk-qwen-123' });

    await click(driver, '[data-agent-page] button[aria-label=Back]');
    await click(driver, 'nav [data-tab=integrations]');
    await click(driver, 'button', 'Add MCP Server');
    await typeInto(driver, '#mcp-name', 'files');
    await typeInto(driver, '#mcp-command', 'npx');
    await typeInto(driver, '#mcp-args', '-y  @modelcontextprotocol/server-filesystem /tmp');
    await click(driver, 'button', '+ Add');
    await typeInto(driver, '[data-env-row="0"] input:not([type=password])', 'TOKEN');
    await typeInto(driver, '[data-env-row="0"] input[type=password]', ' secret ');
    await click(driver, 'button', 'Save');
    await until(async () => driver.execute('return !!document.querySelector(\'[data-mcp-row="files"]\')'), { timeoutMs: 10000, what: 'the new row' });
    const { mcpServers } = await backend.state();
    assert.deepEqual(mcpServers, [
      { name: 'files', transport: 'stdio', enabled: true, command: 'npx', args: ['-y', '@modelcontextprotocol/server-filesystem', '/tmp'], env: { TOKEN: ' secret ' } },
    ]);
  });

  test('Escape in a field that saves when left closes the dialog and saves what was typed', async () => {
    const { driver, backend } = app;
    const ESCAPE = '\uE00C';
    const dialogGone = () => until(async () => driver.execute('return !document.querySelector(\'[data-settings-view]\')'), { timeoutMs: 10000, what: 'the dialog closed' });
    const stored = (read, what) => until(async () => read((await backend.state()).config), { timeoutMs: 15000, what });

    // The dialog the test before left open (on its MCP list) is closed first.
    await click(driver, '[data-settings-view] header button');
    await dialogGone();
    await click(driver, 'button', 'Settings');
    await typeInto(driver, 'input[aria-label="Default working directory"]', ' /srv/e2e ');
    await driver.sendKeys(await driver.findElement('input[aria-label="Default working directory"]'), ESCAPE);
    await dialogGone();
    assert.equal(await stored((c) => c.defaultCronCwd, 'the working directory'), '/srv/e2e');

    await click(driver, 'button', 'Settings');
    await click(driver, 'nav [data-tab=agents]');
    await click(driver, '[data-agent-card=opencode] [role=switch]');
    await until(async () => driver.execute('return !!document.querySelector(\'[data-opencode-page]\')'), { timeoutMs: 10000, what: 'the OpenCode page' });
    await typeInto(driver, '#opencode-key-openai', 'sk-open-e2e');
    await driver.sendKeys(await driver.findElement('#opencode-key-openai'), ESCAPE);
    await dialogGone();
    assert.equal(await stored((c) => c.apiKeys?.opencode?.openai, 'the OpenCode key'), 'sk-open-e2e');
  });
});
