// The light scenes of the Windows app: the page served by the real booth executable, whose
// lights service drives light bars of the project's simulated BlueZ on a private D-Bus.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, test } from 'node:test';
import { startPrivateBluez } from './private_bluez.mjs';
import { openPage, useNativeBooth } from './support.mjs';

const native = useNativeBooth();
let bluez;

// Runs after the booth has stopped (see useNativeBooth).
afterEach(async () => {
  await bluez?.stop();
  bluez = undefined;
});

const tl21c = 'A4:C1:38:00:00:21';
const tl98c = 'A4:C1:38:00:00:98';
const bars = [
  { id: tl21c, name: 'NW-TL21C', model: 'TL21C' },
  { id: tl98c, name: 'NEEWER-TL98C', model: 'TL98C' },
];
const customLights = {
  idle: { mode: 'white', brightness: 65, kelvin: 5000, hue: 0, saturation: 100 },
  photo: { mode: 'white', brightness: 100, kelvin: 10000, hue: 0, saturation: 0 },
  program: 'custom',
  automatic: true,
  blackout: false,
  manual: 'idle',
};
// The frames each bar gets for the scenes above.
const idleFrames = { [tl21c]: '78 87 02 41 32 74', [tl98c]: '78 87 04 41 32 32 00 A8' };
const photoFrames = { [tl21c]: '78 87 02 64 55 BA', [tl98c]: '78 87 04 64 64 32 00 FD' };
const offFrames = { [tl21c]: '78 87 02 00 32 33', [tl98c]: '78 87 04 00 32 32 00 67' };

// Starts the simulated BlueZ with `lights` in reach (each with its simulation options), a booth
// that remembers `remembered` of them (all unless told), and its page. The page records every light call it makes in
// page.bleCalls and every previewed scene in window.seen.
async function lightsBooth({ lights = bars, remembered = lights, options = {}, settings = customLights, clock = false } = {}) {
  bluez = await startPrivateBluez();
  for (const light of lights) await bluez.addLight(light.id, light.name, options[light.id]);
  const booth = await native.startBooth({
    env: bluez.env,
    configFiles: {
      'lights.json': `${JSON.stringify(remembered.map((light) => ({ ...light, connected: false })))}\n`,
      'settings.json': `${JSON.stringify({ cameraLabel: '', autoPrint: false, lights: settings })}\n`,
    },
  });
  const page = await openPage(native.browser);
  page.bleCalls = [];
  page.on('request', (request) => {
    const path = new URL(request.url()).pathname;
    if (path.startsWith('/api/ble/')) page.bleCalls.push(path.slice('/api/ble/'.length));
  });
  await page.addInitScript(() => {
    window.seen = [];
    window.addEventListener('y4scene', (event) => window.seen.push(event.detail));
  });
  if (clock) {
    await page.clock.install({ time: new Date('2026-03-02T10:00:00Z') });
    await page.clock.pauseAt(new Date('2026-03-02T10:00:01Z'));
  }
  await page.goto(booth.address);
  return page;
}

// Waits until every light's last frame is the one given for it.
async function lastFrames(expected, what) {
  const end = Date.now() + 30000;
  let seen;
  for (;;) {
    seen = {};
    for (const id of Object.keys(expected)) seen[id] = (await bluez.writes(id)).at(-1);
    if (JSON.stringify(seen) === JSON.stringify(expected)) return;
    if (Date.now() > end) assert.fail(`${what}: the lights show ${JSON.stringify(seen)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function openLighting(page) {
  await page.evaluate(() => window.Y4Admin.open('settings'));
  await page.fill('#admin-pin', '9274');
  await page.click('#admin-unlock');
  await page.waitForSelector('#lighting', { state: 'visible' });
}

// Lets the page poll the service's list (every 3.5 s of its clock) until it shows `text`; the
// service notices a changed link on its own time.
async function pollUntil(page, text, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    await page.clock.runFor(3500);
    try {
      await page.waitForFunction((text) => document.getElementById('devicesState').textContent === text, text, { timeout: 1000 });
      return;
    } catch {
      // Not yet: poll again.
    }
  }
  assert.equal(await page.textContent('#devicesState'), text);
}

const lightState = (page) => page.textContent('#lightState');

describe('lights of the Windows app', () => {
  test('the first scene reaches the lights at start-up; a series switches to photo light and back', async () => {
    const page = await lightsBooth();
    await lastFrames(idleFrames, 'start-up');
    // Nothing was written before the page sent its first scene.
    for (const bar of bars) assert.deepEqual(await bluez.writes(bar.id), [idleFrames[bar.id]]);
    await page.waitForFunction(() => document.getElementById('devicesState').textContent === '2 av 2 lampor anslutna.');
    assert.deepEqual(
      await page.$$eval('#lights li span', (spans) => spans.map((s) => s.textContent)),
      ['NW-TL21C · ansluten', 'NEEWER-TL98C · ansluten'],
    );

    // The promise of the photo phase settles once the service has the lights' confirmation.
    await page.evaluate(() => window.Y4Scenes.beginPhoto());
    assert.equal(await lightState(page), 'Ljuskontroll skickad till 2 av 2.');
    await lastFrames(photoFrames, 'photo phase');
    await page.evaluate(() => window.Y4Scenes.endPhoto());
    await lastFrames(idleFrames, 'after the series');
    // The automatic changes go out as plain sends.
    assert.deepEqual([...new Set(page.bleCalls)].sort(), ['list', 'send']);
  });

  test('blackout goes out as "off" for the operator and holds through a series', async () => {
    const page = await lightsBooth();
    await lastFrames(idleFrames, 'start-up');
    await openLighting(page);
    await page.click('#blackout');
    await lastFrames(offFrames, 'blackout');
    assert.equal(page.bleCalls.includes('manual'), true);
    await page.waitForFunction(() => document.getElementById('lightState').textContent === 'Ljuskontroll skickad till 2 av 2.');

    const sends = page.bleCalls.filter((call) => call !== 'list').length;
    const unchanged = await page.evaluate(() => [window.Y4Scenes.beginPhoto(), window.Y4Scenes.endPhoto()].map((a) => a === undefined));
    assert.deepEqual(unchanged, [true, true]);
    await page.waitForTimeout(500);
    assert.equal(page.bleCalls.filter((call) => call !== 'list').length, sends);
    await lastFrames(offFrames, 'blackout during a series');

    await page.click('#blackout');
    await lastFrames(idleFrames, 'lights back on');
  });

  test("the operator's scenes go out as manual and need the administrator session", async () => {
    const page = await lightsBooth();
    await lastFrames(idleFrames, 'start-up');
    await openLighting(page);
    await page.click('#advanced summary');
    await page.selectOption('#preset', 'photo');
    await page.click('#send');
    await lastFrames(photoFrames, 'activated photo scene');
    assert.equal(page.bleCalls.includes('manual'), true);

    // The session ends on the service's side (as after ten minutes) while the panel is open.
    const status = await page.evaluate(async () => {
      const answer = await fetch('/api/admin/lock', {
        method: 'POST',
        headers: { 'X-Y4-Token': sessionStorage.getItem('token') || '' },
      });
      return answer.status;
    });
    assert.equal(status, 204);
    await page.selectOption('#preset', 'idle');
    await page.click('#send');
    await page.waitForFunction(() => document.getElementById('lightState').textContent === 'Ange administratörskoden.');
    await lastFrames(photoFrames, 'refused scene');

    // The automatic changes need no session.
    await page.evaluate(() => window.Y4Scenes.beginPhoto());
    await page.evaluate(() => window.Y4Scenes.endPhoto());
    await lastFrames(idleFrames, 'after a series');
    assert.equal(await lightState(page), 'Ljuskontroll skickad till 2 av 2.');
  });

  test('the colours change only while a light is connected', async () => {
    const bar = bars[0];
    const page = await lightsBooth({
      lights: [bar],
      options: { [bar.id]: { ConnectFails: true } },
      settings: { ...customLights, program: 'show' },
      clock: true,
    });
    await page.waitForFunction(() => window.seen.length === 1);
    // Several polls of the list and more than three colour periods: no light, no change.
    await page.clock.runFor(4 * 3500);
    assert.equal(await page.evaluate(() => window.seen.length), 1);
    assert.equal(await page.textContent('#devicesState'), '0 av 1 lampor anslutna.');

    // The light comes into reach and gets the current colour (332°) on connecting.
    await bluez.setLightFlag(bar.id, 'ConnectFails', false);
    await lastFrames({ [bar.id]: '78 86 04 4C 01 5A 28 D1' }, 'connected');
    await pollUntil(page, '1 av 1 lampor anslutna.');
    await page.clock.runFor(1800);
    await lastFrames({ [bar.id]: '78 86 04 11 01 5A 28 96' }, 'next colour');
    assert.deepEqual(await page.evaluate(() => window.seen.map((scene) => scene.hue)), [332, 273]);

    // Out of reach again: the next poll stops the colours.
    await bluez.setLightFlag(bar.id, 'ConnectFails', true);
    await bluez.dropLink(bar.id);
    await pollUntil(page, '0 av 1 lampor anslutna.');
    const count = await page.evaluate(() => window.seen.length);
    await page.clock.runFor(4 * 1800);
    assert.equal(await page.evaluate(() => window.seen.length), count);
  });
  test('the operator finds a light bar, connects it and forgets it again', async () => {
    const page = await lightsBooth({ remembered: [] });
    await openLighting(page);
    assert.equal(await page.textContent('#devicesState'), 'Inga lampor anslutna.');
    await page.click('#add');
    assert.equal(await lightState(page), 'Söker efter ljusstavar…');
    await page.waitForFunction(() => !document.getElementById('add').disabled, null, { timeout: 20000 });
    assert.equal(await lightState(page), 'Välj den ljusstav du vill ansluta.');
    assert.deepEqual(
      await page.$$eval('#discovered option', (options) => options.map((o) => [o.textContent, o.value])),
      bars.map((bar) => [bar.name, bar.id]),
    );
    await page.selectOption('#discovered', tl98c);
    await page.click('#connectDevice');
    await page.waitForFunction(() => document.querySelectorAll('#lights li').length === 1);
    assert.equal(await page.isVisible('#devicePicker'), false);
    // The new light gets the scene that applies as soon as it is connected.
    await lastFrames({ [tl98c]: idleFrames[tl98c] }, 'added light');
    await page.waitForFunction(() => document.getElementById('devicesState').textContent === '1 av 1 lampor anslutna.');
    assert.deepEqual(JSON.parse(readFileSync(join(native.booth.configDir, 'lights.json'), 'utf8')), [
      { id: tl98c, name: 'NEEWER-TL98C', model: 'TL98C', connected: false },
    ]);

    await page.click('button[aria-label="Glöm NEEWER-TL98C"]');
    await page.waitForFunction(() => document.getElementById('devicesState').textContent === 'Inga lampor anslutna.');
    assert.deepEqual(JSON.parse(readFileSync(join(native.booth.configDir, 'lights.json'), 'utf8')), []);
  });
});
