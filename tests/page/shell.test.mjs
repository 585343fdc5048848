// The Windows app's page against a stand-in service: the readiness report to the booth
// window, the token intake, and how the lock and the preferences react to every kind of
// answer. The pages come from a static server whose booth-config.js says "native"; the
// service routes are answered by the test (page.route), so each answer can be chosen.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';
import { defaultScenes } from './lights_support.mjs';
import { closePages, launchBrowser, openPage, startStaticServer } from './support.mjs';

const nativeConfig = 'window.Y4Native=true;window.Y4SavedSettings=null;';

const lights = defaultScenes;

// Small stand-ins for the modules the readiness check asks for.
const standIns = {
  '/app.js': `'use strict';
    window.Y4Capture = { reset: () => true, prepare: () => Promise.resolve(), busy: () => false };
    document.getElementById('snap').onclick = () => {};
    window.printerCalls = 0;
    window.printers = () => window.printerCalls++;
    document.getElementById('refreshPrint').addEventListener('click', () => window.printers());`,
  '/gallery.js': `'use strict'; window.Y4Gallery = { show() {}, hide() {} };`,
  '/scenes.js': `'use strict';
    window.testLights = ${JSON.stringify(lights)};
    window.Y4Scenes = { beginPhoto() {}, endPhoto() {}, settings: () => JSON.parse(JSON.stringify(window.testLights)) };`,
};

async function until(condition, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > end) throw new Error('condition not reached in time');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

let browser;
const servers = [];

before(async () => {
  browser = await launchBrowser();
});

afterEach(closePages);

after(async () => {
  await browser?.close();
  await Promise.all(servers.map((s) => s.close()));
});

async function serve(overrides = {}) {
  const server = await startStaticServer({ '/booth-config.js': nativeConfig, ...standIns, ...overrides });
  servers.push(server);
  return server;
}

function withHost(page) {
  return page.addInitScript(() => {
    window.posted = [];
    window.chrome = window.chrome || {};
    window.chrome.webview = { postMessage: (message) => window.posted.push(message) };
  });
}

describe('readiness report', () => {
  const cases = [
    { name: 'a ready page tells the window once', host: true, posted: ['y4-booth-ready'], edge: 0 },
    { name: 'missing styles are a load error', host: true, overrides: { '/studio.css': null }, posted: ['y4-booth-load-error'], edge: 0 },
    { name: 'a missing module is a load error', host: true, overrides: { '/scenes.js': null }, posted: ['y4-booth-load-error'], edge: 0 },
    { name: 'a shutter without its handler is a load error', host: true, overrides: { '/app.js': standIns['/app.js'].replace("document.getElementById('snap').onclick = () => {};", '') }, posted: ['y4-booth-load-error'], edge: 0 },
    { name: 'the website reports nothing', host: true, overrides: { '/booth-config.js': 'window.Y4Native=false;' }, posted: [], edge: 0 },
    { name: 'the kiosk start-up id is confirmed once', host: false, query: '?y4edge=a%20b%2F1', posted: null, edge: 1 },
    { name: 'window and kiosk both hear of it once', host: true, query: '?y4edge=7', posted: ['y4-booth-ready'], edge: 1 },
    { name: 'a kiosk page that failed confirms nothing', host: false, query: '?y4edge=7', overrides: { '/studio.css': null }, posted: null, edge: 0 },
    { name: 'an ordinary browser posts nothing', host: false, posted: null, edge: 0 },
  ];

  for (const { name, host, overrides, query = '', posted, edge } of cases) {
    test(name, async () => {
      const server = await serve(overrides);
      const page = await openPage(browser);
      if (host) await withHost(page);
      await page.goto(`${server.url}${query}#token-1`);
      // Wait for what should come, then a while longer for anything that should not.
      if (posted?.length) await page.waitForFunction(() => window.posted.length > 0);
      if (edge) await until(() => server.requests.some((r) => r.path === '/api/edge-ready'));
      await page.waitForTimeout(700);
      assert.deepEqual(await page.evaluate(() => window.posted ?? null), posted);
      const confirmations = server.requests.filter((r) => r.path === '/api/edge-ready');
      assert.equal(confirmations.length, edge);
      if (edge) {
        const [request] = confirmations;
        assert.equal(request.method, 'POST');
        assert.equal(request.search, query);
        assert.equal(request.headers['x-y4-token'], 'token-1');
        assert.equal(request.body, '');
      }
      assert.deepEqual(page.errors, []);
    });
  }
});

describe('token intake', () => {
  test('takes the token out of the address and keeps it across a reload', async () => {
    const server = await serve();
    // How many history entries one navigation leaves in a fresh tab.
    const website = await serve({ '/booth-config.js': 'window.Y4Native=false;' });
    const plain = await openPage(browser);
    await plain.goto(`${website.url}#x`);
    const entries = await plain.evaluate(() => history.length);

    const page = await openPage(browser);
    await page.goto(`${server.url}?keep=1#first-token`);
    const seen = () =>
      page.evaluate(() => ({ token: sessionStorage.getItem('token'), address: location.href, entries: history.length }));
    assert.deepEqual(await seen(), { token: 'first-token', address: `${server.url}?keep=1`, entries });
    await page.reload();
    assert.deepEqual(await seen(), { token: 'first-token', address: `${server.url}?keep=1`, entries });

    // Requests carry the kept token.
    let header;
    await page.route('**/api/admin/unlock', (route) => {
      header = route.request().headers()['x-y4-token'];
      return route.fulfill({ status: 401, body: 'Fel kod. Försök igen.\n' });
    });
    await page.evaluate(() => window.Y4Admin.open());
    await page.fill('#admin-pin', '1111');
    await page.click('#admin-unlock');
    await page.waitForFunction(() => document.getElementById('admin-error').textContent !== '');
    assert.equal(header, 'first-token');

    // A new fragment replaces the token.
    await page.goto(`${server.url}#second-token`);
    assert.equal((await seen()).token, 'second-token');
  });
});

// A stand-in for the administrator routes: answers[command] is a list of answers taken in
// turn (the last one repeats); an answer is { status, body } or 'abort'.
async function fakeService(page, answers) {
  const calls = [];
  await page.route('**/api/**', async (route) => {
    const request = route.request();
    const path = new URL(request.url()).pathname;
    const command = path.replace('/api/admin/', '').replace('/api/', '');
    calls.push({ path, method: request.method(), headers: request.headers(), body: request.postData() });
    const list = answers[command] || [{ status: 404, body: 'not found\n' }];
    const answer = list.length > 1 ? list.shift() : list[0];
    if (answer.hold) await answer.hold;
    if (answer === 'abort' || answer.abort) return route.abort();
    return route.fulfill({ status: answer.status, body: answer.body ?? '', contentType: 'text/plain; charset=utf-8' });
  });
  return calls;
}

async function nativePage(answers, overrides) {
  const server = await serve(overrides);
  const page = await openPage(browser);
  const calls = await fakeService(page, answers);
  await page.goto(`${server.url}#tok`);
  return { page, calls };
}

async function unlock(page) {
  await page.evaluate(() => window.Y4Admin.open('settings'));
  await page.fill('#admin-pin', '9274');
  await page.click('#admin-unlock');
  await page.waitForFunction(() => window.Y4Admin.unlocked());
}

const ok = { status: 204 };


describe('administrator lock', () => {
  const failures = [
    { name: 'wrong code', answer: { status: 401, body: 'Fel kod. Försök igen.\n' }, shown: 'Fel kod. Försök igen.' },
    { name: 'lockout', answer: { status: 429, body: 'För många försök. Vänta 30 sekunder.\n' }, shown: 'För många försök. Vänta 30 sekunder.' },
    { name: 'bad form', answer: { status: 400, body: 'Ange en fyrsiffrig kod.\n' }, shown: 'Ange en fyrsiffrig kod.' },
    { name: 'empty answer', answer: { status: 500, body: ' \n' }, shown: 'Kunde inte öppna administrationen.' },
    { name: 'no service', answer: 'abort', shown: 'Failed to fetch' },
  ];

  test('shows why an unlock failed and sends the code as the service expects', async () => {
    for (const { name, answer, shown } of failures) {
      const { page, calls } = await nativePage({ 'unlock': [answer] });
      await page.evaluate(() => window.Y4Admin.open());
      await page.fill('#admin-pin', '1234');
      await page.click('#admin-unlock');
      await page.waitForFunction(() => document.getElementById('admin-error').textContent !== '');
      assert.equal(await page.textContent('#admin-error'), shown, name);
      assert.equal(await page.inputValue('#admin-pin'), '', name);
      assert.equal(await page.evaluate(() => window.Y4Admin.unlocked()), false, name);
      assert.equal(await page.evaluate(() => document.getElementById('admin-unlock').disabled), false, name);
      const call = calls.find((c) => c.path === '/api/admin/unlock');
      assert.equal(call.method, 'POST');
      assert.equal(call.path, '/api/admin/unlock');
      assert.equal(call.headers['content-type'], 'application/json');
      assert.equal(call.headers['x-y4-token'], 'tok');
      assert.deepEqual(JSON.parse(call.body), { pin: '1234' });
    }
  });

  test('ignores the dialog buttons and Escape while a request is on its way', async () => {
    let release;
    const hold = new Promise((resolve) => (release = resolve));
    const { page, calls } = await nativePage({ unlock: [{ status: 204, hold }] });
    await page.evaluate(() => window.Y4Admin.open());
    await page.fill('#admin-pin', '9274');
    await page.press('#admin-pin', 'Enter');
    await page.waitForFunction(() => document.getElementById('admin-unlock').disabled);
    await page.evaluate(() => document.getElementById('admin-form').requestSubmit());
    await page.keyboard.press('Escape');
    await page.click('#admin-cancel');
    await page.click('#admin-keypad button >> nth=0');
    assert.equal(await page.evaluate(() => document.getElementById('admin-dialog').open), true);
    release();
    await page.waitForFunction(() => window.Y4Admin.unlocked());
    assert.equal(calls.filter((c) => c.path === '/api/admin/unlock').length, 1);
    assert.equal(await page.evaluate(() => sessionStorage.getItem('y4-admin-open')), '1');
  });

  test('locks on success or 401, and stays open when the service refuses', async () => {
    const cases = [
      { answer: ok, locked: true, message: '' },
      { answer: { status: 401, body: 'Ange administratörskoden.\n' }, locked: true, message: '' },
      { answer: { status: 500, body: 'fel\n' }, locked: false, message: 'Kunde inte låsa administrationen. Försök igen.' },
      { answer: 'abort', locked: false, message: 'Kunde inte låsa administrationen. Försök igen.' },
    ];
    for (const { answer, locked, message } of cases) {
      const { page, calls } = await nativePage({ unlock: [ok], lock: [answer] });
      await unlock(page);
      const result = await page.evaluate(() => window.Y4Admin.lock());
      assert.equal(result, locked, JSON.stringify(answer));
      assert.equal(await page.evaluate(() => window.Y4Admin.unlocked()), !locked);
      assert.equal(await page.textContent('#admin-panel-error'), message);
      assert.equal(await page.evaluate(() => sessionStorage.getItem('y4-admin-open')), locked ? null : '1');
      const lockCall = calls.find((c) => c.path === '/api/admin/lock');
      assert.equal(lockCall.body, '{}');
      assert.equal(lockCall.headers['x-y4-token'], 'tok');
    }
  });

  test('does not start the guest view when locking fails', async () => {
    const { page } = await nativePage({ unlock: [ok], lock: [{ status: 500, body: 'x' }] });
    await unlock(page);
    await page.click('#tab-test');
    await page.click('#startGuest');
    await page.waitForFunction(() => !document.getElementById('studioNotice').hidden);
    const seen = await page.evaluate(() => ({
      notice: document.getElementById('studioNotice').textContent,
      view: document.body.dataset.view,
      fullscreen: document.fullscreenElement,
      unlocked: window.Y4Admin.unlocked(),
      enabled: !document.getElementById('startGuest').disabled,
    }));
    assert.deepEqual(seen, { notice: 'Kunde inte låsa arbetsytan. Försök igen.', view: 'studio', fullscreen: null, unlocked: true, enabled: true });
  });

  test('leaving the booth: refused, session gone, and done', async () => {
    const cases = [
      { answer: { status: 500, body: 'x' }, expect: { error: 'Kunde inte avsluta. Försök igen.', unlocked: true, codeDialog: false, exitDialog: true, panel: true, status: '' } },
      { answer: { status: 401, body: 'Ange administratörskoden.\n' }, expect: { error: '', unlocked: false, codeDialog: true, exitDialog: false, panel: false, status: '' } },
      { answer: ok, expect: { error: '', unlocked: true, codeDialog: false, exitDialog: false, panel: false, status: 'Fotobåset avslutas.' } },
    ];
    for (const { answer, expect } of cases) {
      const { page, calls } = await nativePage({ unlock: [ok], exit: [answer] });
      await unlock(page);
      assert.equal(await page.evaluate(() => document.getElementById('admin-exit').hidden), false);
      await page.click('#admin-exit');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'admin-stay');
      await page.click('#admin-confirm-exit');
      await page.waitForFunction(() => !document.getElementById('admin-confirm-exit').disabled);
      const seen = await page.evaluate(() => ({
        error: document.getElementById('admin-exit-error').textContent,
        unlocked: window.Y4Admin.unlocked(),
        codeDialog: document.getElementById('admin-dialog').open,
        exitDialog: document.getElementById('admin-exit-dialog').open,
        panel: !document.getElementById('panel').hidden,
        status: document.getElementById('status').textContent,
      }));
      assert.deepEqual(seen, expect, JSON.stringify(answer));
      assert.equal(calls.filter((c) => c.path === '/api/admin/exit').length, 1);
    }
  });

  test('a reload while unlocked ends the session and reads the printers again', async () => {
    const cases = [
      { answer: { status: 401, body: 'Ange administratörskoden.\n' }, key: null },
      { answer: 'abort', key: '1' },
    ];
    for (const { answer, key } of cases) {
      let release;
      const hold = new Promise((resolve) => (release = resolve));
      const { page, calls } = await nativePage({ unlock: [ok], lock: [answer === 'abort' ? { abort: true, hold } : { ...answer, hold }, answer] });
      await unlock(page);
      await page.reload({ waitUntil: 'domcontentloaded' });
      await page.waitForFunction(() => document.getElementById('options').disabled);
      const printersBefore = await page.evaluate(() => window.printerCalls);
      release();
      await page.waitForFunction(() => !document.getElementById('options').disabled);
      const seen = await page.evaluate(() => ({
        unlocked: window.Y4Admin.unlocked(),
        key: sessionStorage.getItem('y4-admin-open'),
        printers: window.printerCalls,
      }));
      assert.equal(seen.unlocked, false);
      assert.equal(seen.key, answer === 'abort' ? '1' : key);
      assert.equal(seen.printers, printersBefore + 1, 'printer list read again');
      assert.equal(calls.filter((c) => c.path === '/api/admin/lock').length, 1);
    }
  });

  test('a fault in another module does not turn a done change of access into a failure', async () => {
    const faulty = `${standIns['/app.js']}
      window.printers = () => { window.printerCalls++; throw new Error('printer list broke'); };`;
    const exitRefused = { status: 401, body: 'Ange administratörskoden.\n' };
    const { page } = await nativePage({ unlock: [ok], 'booth-settings': [ok], lock: [ok], exit: [exitRefused] }, { '/app.js': faulty });
    const seen = () =>
      page.evaluate(() => ({
        unlocked: window.Y4Admin.unlocked(),
        codeDialog: document.getElementById('admin-dialog').open,
        codeError: document.getElementById('admin-error').textContent,
        panelError: document.getElementById('admin-panel-error').textContent,
        exitError: document.getElementById('admin-exit-error').textContent,
        notice: document.getElementById('studioNotice').hidden ? '' : document.getElementById('studioNotice').textContent,
        view: document.body.dataset.view,
      }));
    const clean = { codeError: '', panelError: '', exitError: '', notice: '' };

    await unlock(page);
    assert.deepEqual(await seen(), { ...clean, unlocked: true, codeDialog: false, view: 'studio' }, 'unlock');
    assert.equal(await page.evaluate(() => window.Y4Admin.lock()), true, 'lock');
    assert.deepEqual(await seen(), { ...clean, unlocked: false, codeDialog: false, view: 'studio' }, 'lock');

    // The guest view start locks first and goes on.
    await unlock(page);
    await page.click('#tab-test');
    await page.click('#startGuest');
    await page.waitForFunction(() => !document.getElementById('startGuest').disabled);
    assert.deepEqual(await seen(), { ...clean, unlocked: false, codeDialog: false, view: 'guest' }, 'guest view');

    // An exit the service no longer knows of locks and asks for the code again.
    await unlock(page);
    await page.click('#admin-exit');
    await page.click('#admin-confirm-exit');
    await page.waitForFunction(() => document.getElementById('admin-dialog').open);
    assert.deepEqual(await seen(), { ...clean, unlocked: false, codeDialog: true, view: 'studio' }, 'exit');
    // The faults were reported, not hidden.
    assert.ok(page.errors.length >= 4 && page.errors.every((e) => e.includes('printer list broke')), page.errors.join('; '));
  });

  test('an automatic lock that did not go through is tried again', async () => {
    const refused = { status: 500, body: 'fel\n' };
    const cases = [
      { name: 'refused', answers: { lock: [refused, ok] }, exit: false, firstLocks: 1 },
      { name: 'an exit on its way that then fails', answers: { lock: [ok], exit: [refused] }, exit: true, firstLocks: 0 },
    ];
    for (const { name, answers, exit, firstLocks } of cases) {
      let release;
      const hold = new Promise((resolve) => (release = resolve));
      if (exit) answers.exit = [{ ...answers.exit[0], hold }];
      const server = await serve();
      const page = await openPage(browser);
      const calls = await fakeService(page, { unlock: [ok], 'booth-settings': [ok], ...answers });
      await page.clock.install();
      await page.goto(`${server.url}#tok`);
      const locks = () => calls.filter((c) => c.path === '/api/admin/lock').length;
      await unlock(page);
      if (exit) {
        await page.click('#admin-exit');
        await page.click('#admin-confirm-exit');
        await until(() => calls.some((c) => c.path === '/api/admin/exit'));
      }

      await page.clock.fastForward('10:01');
      if (firstLocks) await until(() => locks() === firstLocks);
      await page.waitForTimeout(200);
      assert.equal(locks(), firstLocks, name);
      if (exit) {
        release();
        await page.waitForFunction(() => document.getElementById('admin-exit-error').textContent !== '');
      } else {
        assert.equal(await page.textContent('#admin-panel-error'), 'Kunde inte låsa administrationen. Försök igen.', name);
      }
      assert.equal(await page.evaluate(() => window.Y4Admin.unlocked()), true, name);

      await page.clock.fastForward('00:16');
      await until(() => locks() === firstLocks + 1);
      await page.waitForFunction(() => !window.Y4Admin.unlocked());
      assert.equal(await page.evaluate(() => document.body.dataset.tab), 'test', name);
    }
  });

  test('reads the printers again after every change of access', async () => {
    const { page } = await nativePage({ unlock: [ok], lock: [ok] });
    const before = await page.evaluate(() => window.printerCalls);
    await unlock(page);
    await page.evaluate(() => window.Y4Admin.lock());
    assert.equal(await page.evaluate(() => window.printerCalls), before + 2);
  });
});

describe('guest view of the Windows app', () => {
  // The booth window is full screen by itself: the page never offers a way into it.
  const cases = [
    { name: 'full screen refused', script: () => (Element.prototype.requestFullscreen = () => Promise.reject(new TypeError('refused'))) },
    { name: 'full screen left', script: () => {}, leave: true },
  ];
  for (const { name, script, leave } of cases) {
    test(`shows neither the full-screen button nor the tab notice: ${name}`, async () => {
      const server = await serve();
      const page = await openPage(browser);
      await page.addInitScript(script);
      await page.goto(`${server.url}#tok`);
      await page.click('#startGuest');
      await page.waitForFunction(() => document.body.dataset.view === 'guest' && !document.getElementById('startGuest').disabled);
      if (leave) {
        assert.equal(await page.evaluate(() => document.fullscreenElement === document.documentElement), true);
        await page.evaluate(() => document.exitFullscreen());
        // Let the change of full screen reach the page's handlers.
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 100))));
      }
      const seen = await page.evaluate(() => ({
        view: document.body.dataset.view,
        fullscreen: document.fullscreenElement !== null,
        button: !document.getElementById('guestFullscreen').hidden,
        displayMode: !document.getElementById('guestDisplayMode').hidden,
      }));
      assert.deepEqual(seen, { view: 'guest', fullscreen: false, button: false, displayMode: false });
    });
  }
});

describe('back in the guest view', () => {
  const config = (extra) => `window.Y4Native=true;window.Y4SavedSettings=${extra.saved ?? 'null'};${extra.script ?? ''}`;
  const always = JSON.stringify({ cameraLabel: '', autoPrint: false, lights, alwaysGuest: true });
  const cases = [
    { name: 'a booth that ended in the guest view', config: config({ script: 'window.Y4StartGuest=true;' }), view: 'guest' },
    { name: 'the operator chose to always start there', config: config({ saved: always }), view: 'guest' },
    { name: 'a booth that ended in the studio', config: config({}), view: 'studio' },
    { name: 'the website keeps its start', config: 'window.Y4Native=false;window.Y4StartGuest=true;', view: 'studio' },
  ];
  for (const { name, config: bootConfig, view } of cases) {
    test(`opens in the view it should: ${name}`, async () => {
      const server = await serve({ '/booth-config.js': bootConfig });
      const page = await openPage(browser);
      await withHost(page);
      await page.goto(`${server.url}#tok`);
      // The readiness check sees the studio's controls before the page turns to the guest view.
      if (bootConfig.startsWith('window.Y4Native=true')) await page.waitForFunction(() => window.posted.length > 0);
      await page.waitForFunction(() => document.readyState === 'complete');
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
      const seen = await page.evaluate(() => ({
        posted: window.posted,
        view: document.body.dataset.view,
        booth: !document.getElementById('booth').hidden,
        unlocked: window.Y4Admin.unlocked(),
      }));
      const posted = bootConfig.startsWith('window.Y4Native=true') ? ['y4-booth-ready'] : [];
      assert.deepEqual(seen, { posted, view, booth: view === 'guest', unlocked: false });
      assert.deepEqual(page.errors, []);
    });
  }

  test('tells the service when it enters the guest view and when the operator leaves it', async () => {
    const { page, calls } = await nativePage({ unlock: [ok], lock: [ok], 'booth-view': [ok] });
    const views = () => calls.filter((c) => c.path === '/api/booth-view').map((c) => [c.method, c.headers['x-y4-token'], c.body]);
    await page.click('#startGuest');
    await page.waitForFunction(() => document.body.dataset.view === 'guest');
    await until(() => views().length === 1);
    assert.deepEqual(views(), [['POST', 'tok', '{"guest":true}']]);
    await unlock(page);
    await page.waitForFunction(() => document.body.dataset.view === 'studio');
    await until(() => views().length === 2);
    assert.deepEqual(views()[1], ['POST', 'tok', '{"guest":false}']);
  });

  test('the start preference is offered by the booth only and saved with the others', async () => {
    const { page, calls } = await nativePage({ unlock: [ok], 'booth-settings': [ok] });
    await unlock(page);
    await page.waitForFunction(() => !document.getElementById('panel').hidden);
    assert.equal(await page.isVisible('#startSettings'), true);
    await page.click('label:has(#alwaysGuest)');
    assert.equal(await page.evaluate(() => document.getElementById('alwaysGuest').checked), true);
    await until(() => calls.some((c) => c.path === '/api/booth-settings'));
    await until(() => calls.filter((c) => c.path === '/api/booth-settings').some((c) => JSON.parse(c.body).alwaysGuest));
    const saved = JSON.parse(calls.filter((c) => c.path === '/api/booth-settings').at(-1).body);
    assert.equal(saved.alwaysGuest, true);

    const web = await serve({ '/booth-config.js': 'window.Y4Native=false;' });
    const site = await openPage(browser);
    await site.goto(web.url);
    assert.equal(await site.evaluate(() => document.getElementById('startSettings').hidden), true);
  });
});

describe('preferences', () => {
  const saved = { cameraLabel: 'Kamera <x> & "y"', autoPrint: true, lights };

  test('restores the saved settings into local storage before the other scripts run', async () => {
    const server = await serve({
      '/booth-config.js': `window.Y4Native=true;window.Y4SavedSettings=${JSON.stringify(saved)};`,
      '/app.js': `${standIns['/app.js']}; window.seenAtLoad = localStorage.getItem('autoPrint');`,
    });
    const page = await openPage(browser);
    await page.addInitScript(() => {
      if (!sessionStorage.getItem('seeded')) {
        localStorage.setItem('autoPrint', 'false');
        localStorage.setItem('cameraLabel', 'old');
        sessionStorage.setItem('seeded', '1');
      }
    });
    await page.goto(`${server.url}#tok`);
    const stored = await page.evaluate(() => ({
      autoPrint: localStorage.getItem('autoPrint'),
      cameraLabel: localStorage.getItem('cameraLabel'),
      lights: JSON.parse(localStorage.getItem('y4-light-scenes-v2')),
      seenAtLoad: window.seenAtLoad,
    }));
    assert.deepEqual(stored, { autoPrint: 'true', cameraLabel: saved.cameraLabel, lights, seenAtLoad: 'true' });
  });

  test('saves only while unlocked, folds quick changes and skips unchanged settings', async () => {
    let release;
    const hold = new Promise((resolve) => (release = resolve));
    const server = await serve({
      '/booth-config.js': `window.Y4Native=true;window.Y4SavedSettings=${JSON.stringify({ cameraLabel: 'Kamera 1', autoPrint: false, lights })};`,
    });
    const page = await openPage(browser);
    const calls = await fakeService(page, { unlock: [ok], 'booth-settings': [{ status: 204, hold }, ok], lock: [ok] });
    await page.goto(`${server.url}#tok`);
    const saves = () => calls.filter((c) => c.path === '/api/booth-settings');

    // Locked: nothing is sent.
    assert.equal(await page.evaluate(() => window.Y4Preferences.save()), undefined);
    // Unlocking saves, but nothing changed yet.
    await unlock(page);
    await page.evaluate(() => window.Y4Preferences.save());
    assert.equal(saves().length, 0);

    // Three quick changes in one step make one request with the last state.
    await page.evaluate(() => {
      document.getElementById('auto').checked = true;
      window.Y4Preferences.save();
      localStorage.setItem('cameraLabel', 'Kamera 2');
      window.Y4Preferences.save();
      window.testLights.idle.brightness = 30;
      window.Y4Preferences.save();
    });
    await until(() => saves().length === 1);
    // More changes while that request is on its way wait for it and then travel together.
    await page.evaluate(() => {
      window.testLights.idle.brightness = 40;
      window.Y4Preferences.save();
      window.testLights.program = 'custom';
      window.Y4Preferences.save();
    });
    await page.waitForTimeout(100);
    assert.equal(saves().length, 1, 'one request at a time');
    release();
    await until(() => saves().length === 2);
    const bodies = saves().map((c) => c.body);
    assert.equal(bodies.length, 2);
    const expected = { cameraLabel: 'Kamera 2', autoPrint: true, lights: { ...lights, idle: { ...lights.idle, brightness: 30 } }, alwaysGuest: false };
    assert.equal(bodies[0], JSON.stringify(expected));
    expected.lights.idle.brightness = 40;
    expected.lights.program = 'custom';
    assert.equal(bodies[1], JSON.stringify(expected));
    const [first] = saves();
    assert.equal(first.method, 'POST');
    assert.equal(first.headers['content-type'], 'application/json');
    assert.equal(first.headers['x-y4-token'], 'tok');

    // A change back and forth within one step is no change at all.
    await page.evaluate(() => {
      window.testLights.program = 'show';
      window.Y4Preferences.save();
      window.testLights.program = 'custom';
      return window.Y4Preferences.save();
    });
    await page.waitForTimeout(100);
    assert.equal(saves().length, 2);
    // Locking waits for the save before the lock request.
    await page.evaluate(() => {
      document.getElementById('auto').checked = false;
      return window.Y4Admin.lock();
    });
    const order = calls
      .map((c) => c.path)
      .filter((path) => path === '/api/booth-settings' || path.startsWith('/api/admin/'))
      .slice(-2);
    assert.deepEqual(order, ['/api/booth-settings', '/api/admin/lock']);
  });

  test('a save with no answer is given up after four seconds and locking goes ahead', async () => {
    const server = await serve({
      '/booth-config.js': `window.Y4Native=true;window.Y4SavedSettings=${JSON.stringify({ cameraLabel: '', autoPrint: false, lights })};`,
    });
    const page = await openPage(browser);
    await page.addInitScript(() => {
      window.saveOptions = [];
      const fetchNow = window.fetch;
      window.fetch = function (resource, options = {}) {
        if (String(resource).endsWith('/api/booth-settings')) {
          window.saveOptions.push({ keepalive: options.keepalive, signal: options.signal instanceof AbortSignal });
        }
        return fetchNow.call(this, resource, options);
      };
    });
    const never = new Promise(() => {});
    const calls = await fakeService(page, { unlock: [ok], 'booth-settings': [{ status: 204, hold: never }], lock: [ok] });
    await page.clock.install();
    await page.goto(`${server.url}#tok`);
    // From here on the page's time moves only when the test moves it.
    await page.clock.pauseAt(Date.now() + 60000);
    // The printer's and the sharing's state are asked for on their own time while the settings
    // tab is open, and the sheet's design at load.
    const ownTime = ['/api/edge-ready', '/api/printer-status', '/api/share/status'];
    const paths = () =>
      calls.map((c) => c.path).filter((path) => !ownTime.includes(path) && !path.startsWith('/api/sheet/'));

    // Unlocking finds nothing new to save; locking saves a change, and the service never answers.
    await unlock(page);
    await page.evaluate(() => {
      document.getElementById('auto').checked = true;
      window.Y4Admin.lock().then((locked) => (window.lockResult = locked));
    });
    await until(() => paths().includes('/api/booth-settings'));
    await page.clock.runFor(3990);
    await page.waitForTimeout(300);
    assert.deepEqual(paths(), ['/api/admin/unlock', '/api/booth-settings'], 'the lock waits for the save');
    assert.equal(await page.evaluate(() => window.Y4Admin.unlocked()), true);

    await page.clock.runFor(20);
    await until(() => paths().includes('/api/admin/lock'));
    await page.waitForFunction(() => window.lockResult !== undefined);
    assert.equal(await page.evaluate(() => window.lockResult), true);
    assert.equal(await page.evaluate(() => window.Y4Admin.unlocked()), false);
    assert.deepEqual(paths(), ['/api/admin/unlock', '/api/booth-settings', '/api/admin/lock']);
    assert.deepEqual(await page.evaluate(() => window.saveOptions), [{ keepalive: true, signal: true }]);
  });

  test('a failed save says so and is tried again with the next change', async () => {
    const { page, calls } = await nativePage({ unlock: [ok], 'booth-settings': [{ status: 400, body: 'Ogiltiga inställningar.\n' }, ok] });
    // Nothing was saved before: unlocking sends the settings, and the service refuses them.
    await unlock(page);
    await page.waitForFunction(() => document.getElementById('admin-panel-error').textContent !== '');
    assert.equal(await page.textContent('#admin-panel-error'), 'Kunde inte spara inställningarna på datorn.');
    await page.evaluate(() => window.Y4Preferences.save());
    const saves = calls.filter((c) => c.path === '/api/booth-settings');
    assert.equal(saves.length, 2);
    assert.equal(saves[0].body, saves[1].body);
  });
});
