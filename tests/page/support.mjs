// Shared helpers of the page tests: a plain static server over dist/ (the website), the real
// booth executable with its own temporary home (the Windows app's page), Debian's chromium
// driven by playwright-core, and an accessibility audit with axe-core.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, afterEach, before } from 'node:test';
import { chromium } from 'playwright-core';

const require = createRequire(import.meta.url);
const here = dirname(fileURLToPath(import.meta.url));
export const distDir = join(here, '..', '..', 'dist');

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.webp': 'image/webp',
  '.ttf': 'font/ttf',
  '.txt': 'text/plain; charset=utf-8',
};

// Serves dist/ the way any static web host would. `overrides` maps a path to a body (a
// string) or to null (answered 404), so a test can stand in for a missing or changed file.
// Every request is recorded as { method, path, headers, body }.
export async function startStaticServer(overrides = {}) {
  const requests = [];
  const server = createServer((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      const url = new URL(request.url, 'http://localhost');
      requests.push({
        method: request.method,
        path: url.pathname,
        search: url.search,
        headers: request.headers,
        body: Buffer.concat(chunks).toString('utf8'),
      });
      const path = url.pathname === '/' ? '/index.html' : url.pathname;
      if (Object.hasOwn(overrides, path)) {
        const body = overrides[path];
        if (body === null) {
          response.writeHead(404).end('not found');
        } else {
          response.writeHead(200, { 'Content-Type': contentTypes[extname(path)] || 'text/plain' }).end(body);
        }
        return;
      }
      const file = normalize(join(distDir, path));
      if (!file.startsWith(distDir + '/')) {
        response.writeHead(403).end();
        return;
      }
      try {
        const bytes = readFileSync(file);
        response.writeHead(200, { 'Content-Type': contentTypes[extname(file)] || 'application/octet-stream' });
        response.end(bytes);
      } catch {
        response.writeHead(404).end('not found');
      }
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// What Debian's chromium needs to run quietly as root in a test.
export const browserArgs = [
  '--no-sandbox',
  '--no-first-run',
  '--disable-gpu',
  '--disable-dev-shm-usage',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--password-store=basic',
  '--noerrdialogs',
];

// Debian's headless build of chromium (the engine without the browser's own windows), as
// playwright's headless mode uses; CHROMIUM names another.
export const browserExecutable = process.env.CHROMIUM || '/usr/bin/chromium-headless-shell';

export async function launchBrowser() {
  return chromium.launch({
    executablePath: browserExecutable,
    args: browserArgs,
  });
}

const openContexts = new Set();

// A fresh page with its own context (storage) at the given size; `permissions` are granted
// to it beforehand, as if the guest had allowed them once ("camera", say).
export async function openPage(browser, { width = 1280, height = 800, reducedMotion = 'reduce', permissions = [] } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, reducedMotion, permissions });
  // Waits for a state end as soon as it is reached; the limit only stops one that never does,
  // and a busy machine may be slow.
  context.setDefaultTimeout(60000);
  openContexts.add(context);
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  return page;
}

// Closes every page opened since the last call (run after each test).
export async function closePages() {
  const contexts = [...openContexts];
  openContexts.clear();
  await Promise.all(contexts.map((c) => c.close().catch(() => {})));
}

// Serious and critical accessibility violations of what the page shows now.
export async function seriousViolations(page) {
  const source = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  await page.addScriptTag({ content: source });
  const result = await page.evaluate(async () => {
    const outcome = await window.axe.run(document, { resultTypes: ['violations'] });
    return outcome.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      nodes: v.nodes.map((n) => n.target.join(' ')),
    }));
  });
  return result.filter((v) => v.impact === 'serious' || v.impact === 'critical');
}

// The real booth executable, headless, with a home of its own. `address` is the page address
// it printed ("http://127.0.0.1:41876/#" + token). The port is fixed, and booths of other
// test runs on the same machine may hold it for a while: a start that fails is tried again.
// `env` adds environment variables (CUPS_SERVER, say); `configFiles` maps file names to the text they hold in the
// booth's configuration folder before it starts.
export async function startBooth({ patienceMs = 90000, env = {}, configFiles = {} } = {}) {
  const end = Date.now() + patienceMs;
  for (;;) {
    try {
      return await startBoothOnce(env, configFiles);
    } catch (error) {
      if (Date.now() > end) throw error;
      await new Promise((resolve) => setTimeout(resolve, 1000));
    }
  }
}

async function startBoothOnce(env, configFiles) {
  const executable = process.env.Y4_BOOTH_EXECUTABLE;
  if (!executable) throw new Error('Y4_BOOTH_EXECUTABLE names the booth executable');
  const home = mkdtempSync(join(tmpdir(), 'y4-page-'));
  const folders = {
    HOME: home,
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_RUNTIME_DIR: join(home, 'runtime'),
    XDG_PICTURES_DIR: join(home, 'Pictures'),
    TMPDIR: join(home, 'tmp'),
  };
  for (const folder of Object.values(folders)) mkdirSync(folder, { recursive: true, mode: 0o700 });
  for (const [name, text] of Object.entries(configFiles)) {
    const configDir = join(folders.XDG_CONFIG_HOME, 'Y4 Ruzuvar');
    mkdirSync(configDir, { recursive: true, mode: 0o700 });
    writeFileSync(join(configDir, name), text);
  }
  const child = spawn(executable, [], {
    env: { PATH: process.env.PATH, ...folders, ...env, Y4_DISPLAY: 'none' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const address = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`no page address; stderr: ${stderr}`)), 15000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const line = out.split('\n').find((l) => l.startsWith('http://'));
      if (line) {
        clearTimeout(timer);
        resolve(line.trim());
      }
    });
    exited.then(({ code }) => {
      clearTimeout(timer);
      reject(new Error(`booth exited with ${code}: ${stderr}`));
    });
  }).catch((error) => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    rmSync(home, { recursive: true, force: true });
    throw error;
  });
  return {
    address,
    origin: new URL(address).origin,
    token: new URL(address).hash.slice(1),
    home,
    configDir: join(folders.XDG_CONFIG_HOME, 'Y4 Ruzuvar'),
    exited,
    stderr: () => stderr,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
      await exited;
      clearTimeout(timer);
      rmSync(home, { recursive: true, force: true });
    },
  };
}

// Starts the website's static server and a browser before a file's tests and ends both after;
// the returned object holds them as `server` and `browser`.
export function useWebsite() {
  const site = {};
  before(async () => {
    site.server = await startStaticServer();
    site.browser = await launchBrowser();
  });
  afterEach(closePages);
  after(async () => {
    await site.browser?.close();
    await site.server?.close();
  });
  return site;
}

// Starts a browser before a file's tests and ends it after them; after each test it closes the
// pages and stops the booth that `startBooth(options)` (see startBooth above) started for that
// test. The returned object holds them as `browser` and `booth`. A file's own afterEach hooks,
// added after this call, run after this one.
export function useNativeBooth() {
  const native = {
    async startBooth(options) {
      native.booth = await startBooth(options);
      return native.booth;
    },
  };
  before(async () => {
    native.browser = await launchBrowser();
  });
  afterEach(async () => {
    await closePages();
    await native.booth?.stop();
    native.booth = undefined;
  });
  after(async () => {
    await native.browser?.close();
  });
  return native;
}

// Records each full-screen request in window.steps as "fullscreen:<inside a user action>", so a
// test can tell whether it was asked for inside the click and before what came next.
export function recordFullscreenRequests(page) {
  return page.evaluate(() => {
    window.steps = [];
    const request = Element.prototype.requestFullscreen;
    Element.prototype.requestFullscreen = function (...args) {
      window.steps.push(`fullscreen:${navigator.userActivation.isActive}`);
      return request.apply(this, args);
    };
  });
}
