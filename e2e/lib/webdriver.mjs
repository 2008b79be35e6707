// A small W3C WebDriver client over fetch, enough to drive the real app through WebKitWebDriver.
export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`${method} ${path} -> ${status}: ${value?.error ?? ''} ${value?.message ?? JSON.stringify(value)}`);
    this.status = status;
    this.value = value;
  }
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  async #call(method, path, body) {
    const url = `${this.base}/session/${this.id}${path}`;
    const res = await fetch(url, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json().catch(() => ({}));
    if (!res.ok) throw new WebDriverError(method, path, res.status, json.value);
    return json.value;
  }

  handles() {
    return this.#call('GET', '/window/handles');
  }
  switchTo(handle) {
    return this.#call('POST', '/window', { handle });
  }
  url() {
    return this.#call('GET', '/url');
  }
  title() {
    return this.#call('GET', '/title');
  }
  async findElement(css) {
    const value = await this.#call('POST', '/element', { using: 'css selector', value: css });
    return Object.values(value)[0];
  }
  // Types text into an element the way a user's keyboard would.
  sendKeys(element, text) {
    return this.#call('POST', `/element/${element}/value`, { text });
  }
  // Runs W3C input action sequences (keys, pointer) and lets go of everything afterwards.
  async perform(actions) {
    await this.#call('POST', '/actions', { actions });
    await this.#call('DELETE', '/actions');
  }
  // The page as a PNG (base64), the size of the window's content.
  screenshot() {
    return this.#call('GET', '/screenshot');
  }
  setWindowRect(rect) {
    return this.#call('POST', '/window/rect', rect);
  }
  click(element) {
    return this.#call('POST', `/element/${element}/click`, {});
  }
  newWindow() {
    return this.#call('POST', '/window/new', { type: 'window' });
  }
  closeWindow() {
    return this.#call('DELETE', '/window');
  }
  // Runs `fn` (source text of a function body) in the current window's page and returns its value.
  execute(script, args = []) {
    return this.#call('POST', '/execute/sync', { script, args });
  }
  // The last argument is the callback that ends the script.
  executeAsync(script, args = []) {
    return this.#call('POST', '/execute/async', { script, args });
  }
  // The text of the browser's own dialog (alert, confirm, prompt) open over the page, or null.
  async alertText() {
    try {
      return await this.#call('GET', '/alert/text');
    } catch (error) {
      if (error instanceof WebDriverError && error.value?.error === 'no such alert') return null;
      throw error;
    }
  }
  setTimeouts(t) {
    return this.#call('POST', '/timeouts', t);
  }
  delete() {
    return this.#call('DELETE', '');
  }
}

export async function newSession(base, capabilities) {
  const res = await fetch(`${base}/session`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ capabilities: { alwaysMatch: capabilities } }),
  });
  const json = await res.json().catch(() => ({}));
  if (!res.ok) throw new WebDriverError('POST', '/session', res.status, json.value);
  return new Session(base, json.value.sessionId);
}

/**
 * The ceiling of the waits for the app's start (WebKitWebDriver, the two windows, the stores' first
 * read): with a quarter of a two-core machine the windows came after 20-28 s and the stores were
 * read some 8-12 s later; a loaded CI machine can be slower still.
 */
export const START_TIMEOUT_MS = 90_000;

// Polls `probe` until it returns a truthy value or `timeoutMs` passes; returns that value.
export async function waitFor(probe, { timeoutMs = 30000, intervalMs = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}; last: ${last}`);
    await new Promise((r) => setTimeout(r, intervalMs));
  }
}
