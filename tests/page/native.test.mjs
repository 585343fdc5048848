// The Windows app's page: served by the real booth executable (headless, its own home) and
// opened at the page address it prints, talking to its real administrator and settings routes.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { defaultScenes } from './lights_support.mjs';
import { openPage, recordFullscreenRequests, seriousViolations, useNativeBooth } from './support.mjs';

const native = useNativeBooth();

const lights = defaultScenes;

// Until the light scenes module exists on the page, a stand-in hands the preferences saver
// the lights record it reads.
async function withScenes(page) {
  await page.route('**/scenes.js', (route) =>
    route.fulfill({
      contentType: 'text/javascript',
      body: `'use strict';
        window.testLights = ${JSON.stringify(lights)};
        window.Y4Scenes = window.Y4Scenes || {
          beginPhoto() {}, endPhoto() {},
          settings: () => JSON.parse(JSON.stringify(window.testLights)),
        };`,
    }),
  );
}

async function boothPage(options = {}) {
  const booth = await native.startBooth();
  const page = await openPage(native.browser, options);
  page.adminCalls = [];
  page.on('request', (r) => {
    const path = new URL(r.url()).pathname;
    if (path.startsWith('/api/admin/')) page.adminCalls.push(path);
  });
  if (options.scenes) await withScenes(page);
  if (options.clock) await page.clock.install();
  await page.goto(booth.address);
  return page;
}

async function enterCode(page, code) {
  if (!(await page.evaluate(() => document.getElementById('admin-dialog').open))) {
    await page.evaluate(() => window.Y4Admin.open('settings'));
  }
  await page.fill('#admin-pin', code);
  await page.click('#admin-unlock');
  await page.waitForFunction(() => !document.getElementById('admin-unlock').disabled);
}

// The session as the service sees it: 204 while open, 401 without one.
const sessionStatus = (page) =>
  page.evaluate(async () => {
    const answer = await fetch('/api/admin/status', {
      method: 'POST',
      headers: { 'X-Y4-Token': sessionStorage.getItem('token') || '' },
    });
    return answer.status;
  });

describe('the page of the Windows app', () => {
  test('knows its runtime, keeps the token out of the address and across a reload', async () => {
    const page = await boothPage();
    const seen = () =>
      page.evaluate(() => ({
        runtime: document.documentElement.dataset.runtime,
        label: document.getElementById('runtimeLabel').textContent,
        download: getComputedStyle(document.querySelector('.windows-download')).display,
        token: sessionStorage.getItem('token'),
        address: location.href,
      }));
    const expected = {
      runtime: 'windows',
      label: 'Linux-app',
      download: 'none',
      token: native.booth.token,
      address: `${native.booth.origin}/`,
    };
    assert.deepEqual(await seen(), expected);
    await page.reload();
    assert.deepEqual(await seen(), expected);
    // The kept token still opens the studio.
    await enterCode(page, '9274');
    assert.equal(await page.evaluate(() => window.Y4Admin.unlocked()), true);
    assert.equal(await sessionStatus(page), 204);
    assert.deepEqual(await seriousViolations(page), []);
  });

  test('a wrong code is refused by the service and the right one opens the studio', async () => {
    const page = await boothPage();
    await page.click('#tab-settings');
    await enterCode(page, '1111');
    assert.equal(await page.textContent('#admin-error'), 'Fel kod. Försök igen.');
    assert.equal(await page.inputValue('#admin-pin'), '');
    assert.equal(await sessionStatus(page), 401);
    await enterCode(page, '9274');
    const seen = await page.evaluate(() => ({
      unlocked: window.Y4Admin.unlocked(),
      tab: document.body.dataset.tab,
      key: sessionStorage.getItem('y4-admin-open'),
      exit: !document.getElementById('admin-exit').hidden,
      lock: !document.getElementById('studioLock').hidden,
    }));
    assert.deepEqual(seen, { unlocked: true, tab: 'settings', key: '1', exit: true, lock: true });
    assert.equal(await sessionStatus(page), 204);

    await page.click('#admin-lock');
    await page.waitForFunction(() => !window.Y4Admin.unlocked());
    assert.equal(await page.evaluate(() => document.body.dataset.tab), 'test');
    assert.equal(await page.evaluate(() => sessionStorage.getItem('y4-admin-open')), null);
    assert.equal(await sessionStatus(page), 401);
  });

  test('five wrong codes lock unlocking for a while, even for the right code', async () => {
    const page = await boothPage();
    for (let i = 0; i < 5; i++) {
      await enterCode(page, '0000');
      assert.equal(await page.textContent('#admin-error'), 'Fel kod. Försök igen.');
    }
    await enterCode(page, '9274');
    assert.equal(await page.textContent('#admin-error'), 'För många försök. Vänta 30 sekunder.');
    assert.equal(await page.evaluate(() => window.Y4Admin.unlocked()), false);
  });

  test('locks itself and the service session after ten minutes', async () => {
    const page = await boothPage({ clock: true });
    await enterCode(page, '9274');
    await page.clock.fastForward('09:59');
    assert.equal(await page.evaluate(() => window.Y4Admin.unlocked()), true);
    await page.clock.fastForward('00:02');
    await page.waitForFunction(() => !window.Y4Admin.unlocked());
    assert.equal(page.adminCalls.at(-1), '/api/admin/lock');
    assert.equal(await page.evaluate(() => document.body.dataset.tab), 'test');
    assert.equal(await sessionStatus(page), 401);
  });

  test('the guest view start asks for full screen in the click, then ends the service session', async () => {
    const page = await boothPage();
    await enterCode(page, '9274');
    await page.click('#tab-test');
    assert.equal(await sessionStatus(page), 204);
    await recordFullscreenRequests(page);
    await page.evaluate(() => {
      const fetchNow = window.fetch;
      window.fetch = function (resource, options) {
        window.steps.push(`request:${new URL(resource, location.href).pathname}`);
        return fetchNow.call(this, resource, options);
      };
    });
    await page.click('#startGuest');
    await page.waitForFunction(() => document.body.dataset.view === 'guest' && !document.getElementById('startGuest').disabled);
    const seen = await page.evaluate(() => ({
      steps: window.steps.filter((step) => !step.startsWith('request:') || step.startsWith('request:/api/admin/')),
      unlocked: window.Y4Admin.unlocked(),
      fullscreen: document.fullscreenElement === document.documentElement,
      notice: document.getElementById('studioNotice').hidden,
    }));
    assert.deepEqual(seen, { steps: ['fullscreen:true', 'request:/api/admin/lock'], unlocked: false, fullscreen: true, notice: true });
    assert.equal(await sessionStatus(page), 401);
  });

  test('a reload while unlocked ends the session and starts locked', async () => {
    const page = await boothPage();
    await enterCode(page, '9274');
    await page.addInitScript(() => {
      window.refreshClicks = 0;
      document.addEventListener('click', (e) => e.target.id === 'refreshPrint' && window.refreshClicks++, true);
    });
    const lockRequest = page.waitForRequest((r) => r.url().endsWith('/api/admin/lock'));
    await page.reload();
    await lockRequest;
    await page.waitForFunction(() => sessionStorage.getItem('y4-admin-open') === null && window.refreshClicks === 1);
    assert.equal(await page.evaluate(() => window.Y4Admin.unlocked()), false);
    assert.equal(await page.evaluate(() => document.getElementById('options').disabled), false);
    assert.equal(await sessionStatus(page), 401);
  });

  test('saves changed settings once and the next page load hands them back', async () => {
    const page = await boothPage({ scenes: true });
    const settingsFile = join(native.booth.configDir, 'settings.json');
    // One request at a time is checked against a held answer in the stand-in service tests;
    // here the count of requests and what the service stored are what matter.
    let saves = 0;
    page.on('request', (r) => {
      if (r.url().endsWith('/api/booth-settings')) saves++;
    });

    assert.equal(await page.evaluate(() => window.Y4SavedSettings), null);
    await enterCode(page, '9274');
    await page.waitForFunction(() => window.Y4Admin.unlocked());
    await page.evaluate(() => window.Y4Preferences.save());
    assert.equal(saves, 1, 'unlocking stores what the page has');
    assert.equal(await page.textContent('#admin-panel-error'), '');

    // Quick changes fold together; a change back to the stored value sends nothing.
    await page.evaluate(async () => {
      document.getElementById('auto').checked = true;
      window.Y4Preferences.save();
      localStorage.setItem('cameraLabel', 'Studiokamera <1>');
      window.Y4Preferences.save();
      await new Promise((r) => setTimeout(r, 0));
      window.testLights.idle.brightness = 35;
      window.Y4Preferences.save();
      window.testLights.program = 'custom';
      await window.Y4Preferences.save();
    });
    assert.equal(saves, 3, 'the changes of one step travel together');
    const afterChanges = saves;
    await page.evaluate(async () => {
      window.testLights.program = 'show';
      window.Y4Preferences.save();
      window.testLights.program = 'custom';
      await window.Y4Preferences.save();
    });
    assert.equal(saves, afterChanges, 'nothing changed, nothing sent');

    const expected = {
      cameraLabel: 'Studiokamera <1>',
      autoPrint: true,
      lights: { ...lights, idle: { ...lights.idle, brightness: 35 }, program: 'custom' },
      alwaysGuest: false,
    };
    assert.ok(existsSync(settingsFile));
    assert.deepEqual(JSON.parse(readFileSync(settingsFile, 'utf8')), expected);

    // The next page load restores them before any module reads local storage.
    assert.equal(await page.evaluate(() => window.Y4Admin.lock()), true);
    await page.evaluate(() => localStorage.clear());
    await page.reload();
    const restored = await page.evaluate(() => ({
      saved: window.Y4SavedSettings,
      autoPrint: localStorage.getItem('autoPrint'),
      cameraLabel: localStorage.getItem('cameraLabel'),
      lights: JSON.parse(localStorage.getItem('y4-light-scenes-v2')),
    }));
    assert.deepEqual(restored, {
      saved: expected,
      autoPrint: 'true',
      cameraLabel: 'Studiokamera <1>',
      lights: expected.lights,
    });
  });

  test('leaving the booth ends the executable', async () => {
    const page = await boothPage();
    await enterCode(page, '9274');
    await page.click('#admin-exit');
    assert.equal(await page.textContent('#admin-exit-title'), 'Avsluta fotobåset?');
    await page.click('#admin-stay');
    assert.equal(await page.evaluate(() => document.getElementById('admin-exit-dialog').open), false);
    await page.click('#admin-exit');
    await page.click('#admin-confirm-exit');
    await page.waitForFunction(() => document.getElementById('status').textContent !== '');
    const seen = await page.evaluate(() => ({
      status: document.getElementById('status').textContent,
      panel: document.getElementById('panel').hidden,
      dialog: document.getElementById('admin-exit-dialog').open,
    }));
    assert.deepEqual(seen, { status: 'Fotobåset avslutas.', panel: true, dialog: false });
    const exit = await Promise.race([native.booth.exited, new Promise((r) => setTimeout(() => r('still running'), 20000))]);
    assert.deepEqual(exit, { code: 0, signal: null });
  });
});
