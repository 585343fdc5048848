// The light scenes of the website: what the lights show while guests wait, during a series and
// in a blackout, the colour show, the operator's own scenes and the scene editor. Lights are
// the Web Bluetooth stand-in of bluetooth_double.mjs; time is playwright's clock.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { useBluetoothDouble } from './bluetooth_double.mjs';
import { defaultScenes, openLighting } from './lights_support.mjs';
import { openPage, useWebsite } from './support.mjs';

const site = useWebsite();

const defaults = defaultScenes;
const showColour = (hue) => ({ mode: 'color', brightness: 40, kelvin: 5600, hue, saturation: 90 });
const photoWhite = { mode: 'white', brightness: 100, kelvin: 5600, hue: 0, saturation: 0 };

// A page with its clock paused at start, every previewed scene recorded in window.seen, and
// optionally one light bar that the page remembers and may reconnect by itself.
async function scenesPage({ storage = {}, light = false, routes = {} } = {}) {
  const page = await openPage(site.browser);
  const devices = light ? [{ id: 'bar', name: 'NEEWER-TL21C' }] : [];
  await useBluetoothDouble(page, { devices });
  const seeded = { ...storage };
  if (light) {
    seeded['y4-ble-remembered-v1'] = JSON.stringify([{ id: 'bar', name: 'NEEWER-TL21C', model: 'TL21C' }]);
    seeded['test-bluetooth-allowed'] = JSON.stringify(['bar']);
  }
  await page.addInitScript((entries) => {
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    window.seen = [];
    window.addEventListener('y4scene', (event) => window.seen.push(event.detail));
  }, seeded);
  for (const [path, body] of Object.entries(routes)) {
    await page.route(`**/${path}`, (route) => (body === null ? route.abort() : route.fulfill({ body })));
  }
  await page.clock.install({ time: new Date('2026-03-02T10:00:00Z') });
  await page.clock.pauseAt(new Date('2026-03-02T10:00:01Z'));
  await page.goto(site.server.url);
  await page.waitForFunction(() => window.seen.length > 0);
  if (light) await page.waitForFunction(() => window.Y4Lights.list().some((l) => l.connected));
  return page;
}

const seen = (page) => page.evaluate(() => window.seen);
const lastSeen = async (page) => (await seen(page)).at(-1);
const frames = (page) => page.evaluate(() => window.bluetoothDouble.log.writes.map((w) => w.frame));
const labels = (page) =>
  page.evaluate(() => ({
    active: document.getElementById('activeLight').textContent,
    blackout: document.getElementById('blackout').textContent,
    pressed: document.getElementById('blackout').getAttribute('aria-pressed'),
    sendDisabled: document.getElementById('send').disabled,
  }));

describe('light scenes', () => {
  test('a first start uses the defaults and the colour show, changing every 1.8 s', async () => {
    const page = await scenesPage();
    assert.deepEqual(await page.evaluate(() => window.Y4Scenes.settings()), defaults);
    assert.deepEqual(await seen(page), [showColour(332)]);
    assert.deepEqual(await labels(page), {
      active: 'Växlande färger, 40 % ljusstyrka.',
      blackout: 'Släck alla',
      pressed: 'false',
      sendDisabled: false,
    });
    assert.equal(await page.textContent('#devicesState'), 'Inga lampor anslutna.');
    // The website keeps cycling without lights, so the preview shows the program.
    await page.clock.runFor(1799);
    assert.equal((await seen(page)).length, 1);
    await page.clock.runFor(1 + 6 * 1800);
    assert.deepEqual(
      (await seen(page)).map((scene) => scene.hue),
      [332, 273, 220, 174, 42, 12, 332, 273],
    );
    assert.deepEqual(await lastSeen(page), showColour(273));
  });

  test('a series gets white photo light and the colours stop until it ends', async () => {
    const page = await scenesPage({ light: true });
    await page.clock.runFor(1800);
    assert.deepEqual(await lastSeen(page), showColour(273));

    await page.evaluate(() => window.Y4Scenes.beginPhoto());
    assert.deepEqual(await lastSeen(page), photoWhite);
    assert.equal((await labels(page)).active, 'Vitt fotoljus, 100 % vid 5 600 K.');
    // The frame reached the light before the promise settled.
    assert.equal((await frames(page)).at(-1), '78 87 02 64 38 9D');
    assert.equal(await page.textContent('#lightState'), 'Ljuskontroll skickad till 1 av 1.');
    // A second begin changes nothing; no colour change while the series runs.
    assert.equal(await page.evaluate(() => window.Y4Scenes.beginPhoto() === undefined), true);
    const count = (await seen(page)).length;
    await page.clock.runFor(10000);
    assert.equal((await seen(page)).length, count);

    await page.evaluate(() => window.Y4Scenes.endPhoto());
    assert.deepEqual(await lastSeen(page), showColour(273));
    assert.equal((await frames(page)).at(-1), '78 86 04 11 01 5A 28 96');
  });

  test('blackout sends "off", holds through a series and gives the scene back', async () => {
    const page = await scenesPage({ light: true });
    await openLighting(page);
    await page.click('#blackout');
    assert.deepEqual(await lastSeen(page), { mode: 'off', brightness: 0, kelvin: 5600, hue: 0, saturation: 0 });
    assert.deepEqual(await labels(page), {
      active: 'Släckt tills du trycker på Tänd igen.',
      blackout: 'Tänd igen',
      pressed: 'true',
      sendDisabled: true,
    });
    await page.waitForFunction(() => window.bluetoothDouble.log.writes.at(-1).frame === '78 87 02 00 38 39');
    assert.equal(await page.evaluate(() => window.Y4Scenes.settings().blackout), true);

    const before = { seen: (await seen(page)).length, frames: (await frames(page)).length };
    const unchanged = await page.evaluate(() => [window.Y4Scenes.beginPhoto(), window.Y4Scenes.endPhoto()].map((a) => a === undefined));
    assert.deepEqual(unchanged, [true, true]);
    await page.clock.runFor(5000);
    assert.deepEqual({ seen: (await seen(page)).length, frames: (await frames(page)).length }, before);
    assert.equal((await labels(page)).active, 'Släckt tills du trycker på Tänd igen.');

    await page.click('#blackout');
    assert.deepEqual(await lastSeen(page), showColour(332));
    assert.deepEqual(await labels(page), {
      active: 'Växlande färger, 40 % ljusstyrka.',
      blackout: 'Släck alla',
      pressed: 'false',
      sendDisabled: false,
    });
  });

  test('an activated scene holds until the next photo phase; automatic off keeps the scene in use', async () => {
    const page = await scenesPage();
    await openLighting(page);
    await page.click('#advanced summary');
    await page.selectOption('#preset', 'photo');
    await page.click('#send');
    assert.deepEqual(await lastSeen(page), defaults.photo);
    assert.equal((await labels(page)).active, 'Fotoljus är aktivt.');
    assert.equal(await page.evaluate(() => window.Y4Scenes.settings().manual), 'photo');
    // Pinned: no colour show while the override holds.
    const count = (await seen(page)).length;
    await page.clock.runFor(5000);
    assert.equal((await seen(page)).length, count);

    // The next photo phase clears the override: the show program's photo light.
    await page.evaluate(() => window.Y4Scenes.beginPhoto());
    assert.deepEqual(await lastSeen(page), photoWhite);

    // Switching automatic light off during the series keeps the photo scene as the manual one.
    await page.selectOption('#lightProgram', 'custom');
    assert.deepEqual(await lastSeen(page), defaults.photo);
    await page.uncheck('#scene');
    assert.deepEqual(await page.evaluate(() => window.Y4Scenes.settings()), {
      ...defaults,
      program: 'custom',
      automatic: false,
      manual: 'photo',
    });
    // Without automatic light the series' end changes nothing.
    assert.equal(await page.evaluate(() => window.Y4Scenes.endPhoto() === undefined), true);
    assert.deepEqual(await lastSeen(page), defaults.photo);
    assert.equal((await labels(page)).active, 'Fotoljus är aktivt.');
    // What the page stores is the settings record, members in order.
    assert.equal(
      await page.evaluate(() => localStorage.getItem('y4-light-scenes-v2')),
      JSON.stringify({ ...defaults, program: 'custom', automatic: false, manual: 'photo' }),
    );
  });

  test('stored settings are read back within their ranges, with the older keys where they lack a value', async () => {
    const cases = [
      {
        name: 'kelvin rounded to 100 K, an unknown mode read as white',
        storage: {
          'y4-light-scenes-v2': JSON.stringify({
            ...defaults,
            idle: { mode: 'strobe', brightness: 30, kelvin: 5050, hue: 10, saturation: 50 },
            photo: { mode: 'color', brightness: 250, kelvin: 2000, hue: 400, saturation: -5 },
          }),
        },
        expected: {
          ...defaults,
          idle: { mode: 'white', brightness: 30, kelvin: 5100, hue: 10, saturation: 50 },
          photo: { mode: 'color', brightness: 100, kelvin: 2500, hue: 359, saturation: 0 },
        },
      },
      {
        name: 'only the older keys',
        storage: { 'y4-idle': '35', 'y4-level': '80', 'y4-temp': '3200', 'y4-scene': 'false' },
        expected: {
          ...defaults,
          idle: { ...defaults.idle, brightness: 35, kelvin: 3200 },
          photo: { ...defaults.photo, brightness: 80, kelvin: 3200 },
          automatic: false,
        },
      },
      {
        name: 'stored values before older keys',
        storage: {
          'y4-light-scenes-v2': JSON.stringify({ idle: { mode: 'white', brightness: 10 }, automatic: true, program: 'custom' }),
          'y4-idle': '35',
          'y4-temp': '3200',
          'y4-scene': 'false',
        },
        expected: {
          ...defaults,
          idle: { ...defaults.idle, brightness: 10, kelvin: 3200 },
          photo: { ...defaults.photo, kelvin: 3200 },
          program: 'custom',
        },
      },
    ];
    for (const { name, storage, expected } of cases) {
      const page = await scenesPage({ storage });
      assert.deepEqual(await page.evaluate(() => window.Y4Scenes.settings()), expected, name);
    }
  });

  test('the editor shows the scene in Swedish number formats and stores what is changed', async () => {
    const page = await scenesPage({
      storage: {
        'y4-light-scenes-v2': JSON.stringify({
          ...defaults,
          idle: { mode: 'color', brightness: 40, kelvin: 10000, hue: 120, saturation: 50 },
        }),
      },
    });
    await openLighting(page);
    await page.click('#advanced summary');
    const editor = () =>
      page.evaluate(() => {
        const shown = (id) => !document.getElementById(id).hidden;
        const text = (id) => document.getElementById(id).textContent;
        return {
          mode: document.getElementById('mode').value,
          colour: document.getElementById('colorPick').value,
          fields: ['brightnessField', 'temperatureField', 'colorFields'].filter(shown),
          outputs: ['levelOut', 'tempOut', 'hueOut', 'saturationOut'].map(text),
        };
      });
    // Thousands are grouped with a (non-breaking) space, the degree sign follows the number.
    assert.deepEqual(await editor(), {
      mode: 'color',
      colour: '#80ff80',
      fields: ['brightnessField', 'colorFields'],
      outputs: ['40 %', '10\u00a0000 K', '120°', '50 %'],
    });
    await page.selectOption('#preset', 'photo');
    assert.deepEqual(await editor(), {
      mode: 'white',
      colour: '#bf00ff',
      fields: ['brightnessField', 'temperatureField'],
      outputs: ['65 %', '5\u00a0000 K', '285°', '100 %'],
    });
    await page.selectOption('#mode', 'off');
    assert.deepEqual((await editor()).fields, []);

    // A picked colour gives hue and saturation; a grey keeps the hue.
    await page.selectOption('#preset', 'idle');
    await page.locator('#colorPick').fill('#0080ff');
    assert.deepEqual(await page.evaluate(() => window.Y4Scenes.settings().idle), {
      mode: 'color', brightness: 40, kelvin: 10000, hue: 210, saturation: 100,
    });
    await page.locator('#colorPick').fill('#808080');
    assert.deepEqual(await page.evaluate(() => window.Y4Scenes.settings().idle), {
      mode: 'color', brightness: 40, kelvin: 10000, hue: 210, saturation: 0,
    });
    await page.locator('#level').fill('73');
    assert.equal(await page.textContent('#levelOut'), '73 %');
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('y4-light-scenes-v2')));
    assert.deepEqual(stored.idle, { mode: 'color', brightness: 73, kelvin: 10000, hue: 210, saturation: 0 });
    assert.equal(stored.photo.mode, 'off');
    // Editing alone sends nothing: the preview is still the colour show.
    assert.equal((await lastSeen(page)).mode, 'color');
    assert.equal((await lastSeen(page)).saturation, 90);
  });

  test('without the light transport the scenes still preview and say so', async () => {
    const page = await scenesPage({ routes: { 'lights.js': null } });
    assert.deepEqual(await seen(page), [showColour(332)]);
    assert.equal(await page.textContent('#devicesState'), 'Ljusmodulen kunde inte starta.');
    assert.equal(await page.evaluate(() => document.getElementById('add').disabled), true);
  });
});
