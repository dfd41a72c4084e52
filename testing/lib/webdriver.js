// Minimal W3C WebDriver client for WebKitWebDriver (plain fetch, no dependencies).

export class WebDriverError extends Error {
  constructor(method, route, status, value) {
    super(`${method} ${route}: ${status} ${value?.error ?? ''}: ${value?.message ?? JSON.stringify(value)}`);
    this.status = status;
    this.error = value?.error;
    this.value = value;
  }
}

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriver {
  constructor(driverUrl) {
    this.base = driverUrl.replace(/\/$/, '');
    this.sessionId = null;
    this.capabilities = null;
  }

  async request(method, route, body, { timeoutMs = 60000 } = {}) {
    const res = await fetch(this.base + route, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
    const text = await res.text();
    let data;
    try { data = JSON.parse(text); } catch { data = { value: { error: 'bad response', message: text } }; }
    if (!res.ok) throw new WebDriverError(method, route, res.status, data?.value);
    return data?.value;
  }

  s(route) {
    if (!this.sessionId) throw new Error('no WebDriver session');
    return `/session/${this.sessionId}${route}`;
  }

  status() { return this.request('GET', '/status', undefined, { timeoutMs: 2000 }); }

  // binary: the app; args: its arguments ("--automation" first). targetAddress: instead, attach to
  // an app already running with "--automation" and the remote inspector (WEBKIT_INSPECTOR_SERVER)
  // at that host:port.
  async newSession({ binary, args = ['--automation'], targetAddress, timeouts } = {}) {
    const browserOptions = targetAddress ? { targetAddress } : { binary, args };
    const value = await this.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': browserOptions } },
    }, { timeoutMs: 90000 });
    this.sessionId = value.sessionId;
    this.capabilities = value.capabilities;
    await this.setTimeouts(timeouts ?? { script: 30000, pageLoad: 30000, implicit: 0 });
    return value;
  }

  setTimeouts(t) { return this.request('POST', this.s('/timeouts'), t); }

  async deleteSession() {
    if (!this.sessionId) return;
    const id = this.sessionId;
    this.sessionId = null;
    await this.request('DELETE', `/session/${id}`, undefined, { timeoutMs: 15000 });
  }

  navigate(url) { return this.request('POST', this.s('/url'), { url }); }
  url() { return this.request('GET', this.s('/url')); }
  title() { return this.request('GET', this.s('/title')); }
  pageSource() { return this.request('GET', this.s('/source')); }
  windowRect() { return this.request('GET', this.s('/window/rect')); }
  windowHandles() { return this.request('GET', this.s('/window/handles')); }

  // script: a function body; `arguments` holds args.
  execute(script, args = []) {
    return this.request('POST', this.s('/execute/sync'), { script, args });
  }

  // script: a function body whose last argument is the callback.
  executeAsync(script, args = []) {
    return this.request('POST', this.s('/execute/async'), { script, args });
  }

  // Runs an async function given as source text, e.g. "async (a) => fetch(a).then(r => r.status)".
  // Resolves with its value; rejects with a PageError holding what the page rejected with
  // (kept as it is, so a rejection with a plain string stays a string).
  async run(fnSource, ...args) {
    const out = await this.executeAsync(`
      const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      let p;
      try { p = Promise.resolve((${fnSource}).apply(null, args)); } catch (e) { p = Promise.reject(e); }
      p.then(
        (value) => done({ ok: true, value: value === undefined ? null : value }),
        (e) => done({ ok: false, type: e instanceof Error ? 'Error' : typeof e,
                      value: e instanceof Error ? String(e.message) : e }));
    `, args);
    if (out?.ok) return out.value;
    throw new PageError(out);
  }

  async findElement(css) {
    const v = await this.request('POST', this.s('/element'), { using: 'css selector', value: css });
    return v[ELEMENT];
  }
  async findElements(css) {
    const v = await this.request('POST', this.s('/elements'), { using: 'css selector', value: css });
    return v.map((e) => e[ELEMENT]);
  }
  click(elementId) { return this.request('POST', this.s(`/element/${elementId}/click`), {}); }
  sendKeys(elementId, text) { return this.request('POST', this.s(`/element/${elementId}/value`), { text }); }
  elementText(elementId) { return this.request('GET', this.s(`/element/${elementId}/text`)); }

  // Frame by element id (an iframe found with findElement), by index, or null for the top document.
  switchToFrame(frame) {
    const id = typeof frame === 'string' ? { [ELEMENT]: frame } : frame;
    return this.request('POST', this.s('/frame'), { id });
  }
  switchToParentFrame() { return this.request('POST', this.s('/frame/parent'), {}); }

  async screenshot() {
    return Buffer.from(await this.request('GET', this.s('/screenshot')), 'base64');
  }
}

export class PageError extends Error {
  constructor(out) {
    super(`page rejected with ${out?.type}: ${typeof out?.value === 'string' ? out.value : JSON.stringify(out?.value)}`);
    this.type = out?.type;
    this.value = out?.value;
  }
}
