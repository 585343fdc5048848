// The light transport of the website: the page drives the light bars itself over Web
// Bluetooth (a stand-in, see bluetooth_double.mjs), remembers them in local storage and
// builds their command frames.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { useBluetoothDouble } from './bluetooth_double.mjs';
import { openLighting } from './lights_support.mjs';
import { openPage, useWebsite } from './support.mjs';

const site = useWebsite();

const serviceUuid = '69400001-b5a3-f393-e0a9-e50e24dcca99';
const rememberedKey = 'y4-ble-remembered-v1';
// Custom scenes, so that what the page sends at start-up does not change with the clock.
const customScenes = JSON.stringify({
  idle: { mode: 'white', brightness: 65, kelvin: 5000, hue: 0, saturation: 100 },
  photo: { mode: 'white', brightness: 100, kelvin: 5600, hue: 0, saturation: 0 },
  program: 'custom',
  automatic: true,
  blackout: false,
  manual: 'idle',
});

// `storage` is written into local storage before the first load only (a reload keeps what the
// page itself stored). `clock` installs playwright's clock, paused.
async function lightsPage({ devices = [], getDevices, bluetooth, storage = {}, clock = false } = {}) {
  const page = await openPage(site.browser);
  await useBluetoothDouble(page, { devices, getDevices, bluetooth });
  await page.addInitScript((entries) => {
    if (sessionStorage.getItem('test-seeded')) return;
    sessionStorage.setItem('test-seeded', '1');
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, storage);
  // Every text the status line shows, in order. It shows the latest news, and the start-up
  // scene's outcome may come before or after the news a test waits for.
  await page.addInitScript(() => {
    window.lightStates = [];
    document.addEventListener('DOMContentLoaded', () => {
      new MutationObserver((records) => {
        for (const record of records) for (const node of record.addedNodes) window.lightStates.push(node.textContent);
      }).observe(document.getElementById('lightState'), { childList: true, characterData: true, subtree: true });
    });
  });
  if (clock) {
    await page.clock.install({ time: new Date('2026-03-02T10:00:00Z') });
    await page.clock.pauseAt(new Date('2026-03-02T10:00:01Z'));
  }
  await page.goto(site.server.url);
  return page;
}

const log = (page) => page.evaluate(() => window.bluetoothDouble.log);
const writesTo = async (page, id) => (await log(page)).writes.filter((w) => w.id === id).map((w) => w.frame);
const text = (page, id) => page.evaluate((id) => document.getElementById(id).textContent, id);
const remembered = (page) => page.evaluate((key) => JSON.parse(localStorage.getItem(key)), rememberedKey);

// Picks `id` in the device chooser that the next click on "Anslut lampa" opens.
async function addThroughChooser(page, id, model) {
  await page.selectOption('#lampModel', model);
  await page.evaluate((id) => (window.bluetoothDouble.nextChoice = id), id);
  await page.click('#add');
  await page.waitForFunction(() => !document.getElementById('add').disabled);
}

describe('Web Bluetooth lights', () => {
  test('the chooser asks for the light bars, and each model gets its own frames', async () => {
    const page = await lightsPage({
      storage: { 'y4-light-scenes-v2': customScenes },
      devices: [
        // The name tells the model, whatever the operator selected.
        { id: 'bar-98', name: 'NEEWER-TL98C', properties: { write: true, writeWithoutResponse: true } },
        // No model in the name: the selected one counts. Only writes without response.
        { id: 'bar-21', name: 'NW-8842', properties: { writeWithoutResponse: true } },
      ],
    });
    await openLighting(page);
    await addThroughChooser(page, 'bar-98', 'TL21C');
    await addThroughChooser(page, 'bar-21', 'TL21C');

    const { requests } = await log(page);
    assert.deepEqual(requests[0], {
      filters: [
        { services: [serviceUuid] },
        { namePrefix: 'NEEWER' },
        { namePrefix: 'NW-' },
        { namePrefix: 'TL98C' },
        { namePrefix: 'TL21C' },
      ],
      optionalServices: [serviceUuid],
    });
    assert.equal(await text(page, 'devicesState'), '2 av 2 lampor anslutna.');
    assert.deepEqual(await remembered(page), [
      { id: 'bar-98', name: 'NEEWER-TL98C', model: 'TL98C' },
      { id: 'bar-21', name: 'NW-8842', model: 'TL21C' },
    ]);
    // On connecting, each light got the idle scene (white, 65 %, 5 000 K).
    assert.deepEqual(await writesTo(page, 'bar-98'), ['78 87 04 41 32 32 00 A8']);
    assert.deepEqual(await writesTo(page, 'bar-21'), ['78 87 02 41 32 74']);

    const cases = [
      { scene: { mode: 'white', brightness: 100, kelvin: 5600, hue: 0, saturation: 0 }, tl98c: '78 87 04 64 38 32 00 D1', tl21c: '78 87 02 64 38 9D' },
      // The TL21C stops at 8 500 K, the TL98C goes on to 10 000 K.
      { scene: { mode: 'white', brightness: 100, kelvin: 10000, hue: 0, saturation: 0 }, tl98c: '78 87 04 64 64 32 00 FD', tl21c: '78 87 02 64 55 BA' },
      { scene: { mode: 'color', brightness: 40, kelvin: 5000, hue: 332, saturation: 90 }, tl98c: '78 86 04 4C 01 5A 28 D1', tl21c: '78 86 04 4C 01 5A 28 D1' },
      // "off" keeps the scene's colour temperature (32 hundred kelvin) with brightness 0.
      { scene: { mode: 'off', brightness: 80, kelvin: 3200, hue: 10, saturation: 10 }, tl98c: '78 87 04 00 20 32 00 55', tl21c: '78 87 02 00 20 21' },
      // Out-of-range and unreadable values are held to their range or take their default.
      { scene: { mode: 'color', brightness: 140, kelvin: 5000, hue: '200', saturation: 90 }, tl98c: '78 86 04 00 00 5A 64 C0', tl21c: '78 86 04 00 00 5A 64 C0' },
      { scene: { mode: 'color', brightness: 50.4, hue: 360 }, tl98c: '78 86 04 67 01 64 32 00', tl21c: '78 86 04 67 01 64 32 00' },
    ];
    for (const { scene, tl98c, tl21c } of cases) {
      const before = (await log(page)).writes.length;
      const result = await page.evaluate((scene) => window.Y4Lights.send(scene), scene);
      assert.deepEqual(result, { sent: 2, total: 2 }, JSON.stringify(scene));
      const written = (await log(page)).writes.slice(before);
      assert.deepEqual(
        written.map(({ id, frame, withResponse }) => ({ id, frame, withResponse })).sort((a, b) => a.id.localeCompare(b.id)),
        [
          { id: 'bar-21', frame: tl21c, withResponse: false },
          { id: 'bar-98', frame: tl98c, withResponse: true },
        ],
        JSON.stringify(scene),
      );
    }
    const refused = await page.evaluate(() => window.Y4Lights.send({ mode: 'strobe' }).catch((e) => e.message));
    assert.equal(refused, 'Ogiltigt ljusläge.');
    assert.deepEqual(page.errors, []);
  });

  test('a superseded scene is not written, and a failing light is counted out', async () => {
    const page = await lightsPage({
      storage: { 'y4-light-scenes-v2': customScenes },
      devices: [
        { id: 'good', name: 'NEEWER-TL21C' },
        { id: 'bad', name: 'NEEWER-TL98C' },
      ],
    });
    await openLighting(page);
    await addThroughChooser(page, 'good', 'TL21C');
    await addThroughChooser(page, 'bad', 'TL98C');
    await page.evaluate(() => window.bluetoothDouble.set('bad', 'writeFails', true));
    const results = await page.evaluate(() =>
      Promise.all([
        window.Y4Lights.send({ mode: 'white', brightness: 10, kelvin: 5000 }),
        window.Y4Lights.send({ mode: 'white', brightness: 20, kelvin: 5000 }),
      ]),
    );
    // The first scene was no longer wanted when its turn came; the failed write counts as not sent.
    assert.deepEqual(results, [
      { sent: 0, total: 2 },
      { sent: 1, total: 2 },
    ]);
    assert.deepEqual((await writesTo(page, 'good')).slice(-1), ['78 87 02 14 32 47']);
    // The failed write dropped the link of the bad light.
    assert.equal(await page.evaluate(() => window.bluetoothDouble.connected('bad')), false);
    await page.waitForFunction(() => document.getElementById('devicesState').textContent === '1 av 2 lampor anslutna.');
  });

  test('at most six lights are remembered; forgetting one makes room', async () => {
    const seven = Array.from({ length: 7 }, (_, i) => ({ id: `old-${i + 1}`, name: `NEEWER-TL21C ${i + 1}`, model: 'TL21C' }));
    const page = await lightsPage({
      storage: { [rememberedKey]: JSON.stringify(seven) },
      devices: [{ id: 'new', name: 'NEEWER-TL98C' }],
    });
    await openLighting(page);
    // Only the first six stored entries count.
    assert.deepEqual(
      await page.$$eval('#lights li span', (spans) => spans.map((s) => s.textContent)),
      seven.slice(0, 6).map((light) => `${light.name} · frånkopplad`),
    );
    assert.equal(await text(page, 'devicesState'), '0 av 6 lampor anslutna.');

    await addThroughChooser(page, 'new', 'TL98C');
    await page.waitForFunction(() => window.lightStates.includes('Sex lampor är sparade. Ta bort en först.'));
    assert.equal((await log(page)).connects.length, 0);
    assert.equal(await page.locator('#lights li').count(), 6);

    await page.click('button[aria-label="Glöm NEEWER-TL21C 2"]');
    await page.waitForFunction(() => document.querySelectorAll('#lights li').length === 5);
    await addThroughChooser(page, 'new', 'TL98C');
    assert.deepEqual(
      (await remembered(page)).map((light) => light.id),
      ['old-1', 'old-3', 'old-4', 'old-5', 'old-6', 'new'],
    );
    assert.equal(await text(page, 'devicesState'), '1 av 6 lampor anslutna.');
  });

  test('remembered lights are read leniently from local storage', async () => {
    const cases = [
      { stored: 'not json', rows: [] },
      { stored: '{"id":"a"}', rows: [] },
      {
        stored: JSON.stringify([{ id: 5 }, { id: 'a', model: 'TL21C' }, { id: 'a', name: 'Twice' }, { id: 'b', name: '' }, null]),
        rows: [
          { id: 'a', name: 'Neewer', connected: false },
          { id: 'b', name: 'Neewer', connected: false },
        ],
      },
    ];
    for (const { stored, rows } of cases) {
      const page = await lightsPage({ storage: { [rememberedKey]: stored } });
      await page.waitForFunction(() => document.getElementById('devicesState').textContent !== '');
      assert.deepEqual(await page.evaluate(() => window.Y4Lights.list()), rows, stored);
    }
  });

  test('remembered lights come back after a reload without the chooser', async () => {
    const page = await lightsPage({
      storage: { 'y4-light-scenes-v2': customScenes },
      devices: [{ id: 'bar', name: 'NEEWER-TL21C' }],
    });
    await openLighting(page);
    await addThroughChooser(page, 'bar', 'TL21C');
    await page.reload();
    await page.waitForFunction(() => window.Y4Lights.list().some((light) => light.connected));
    const { requests, connects } = await log(page);
    assert.equal(requests.length, 0);
    assert.equal(connects.length, 1);
    // The scene sent at start-up reached the light as soon as it was connected.
    assert.deepEqual(await writesTo(page, 'bar'), ['78 87 02 41 32 74']);
    assert.deepEqual(await page.evaluate(() => window.Y4Lights.list()), [{ id: 'bar', name: 'NEEWER-TL21C', connected: true }]);
  });

  test('browsers that cannot reconnect or have no Bluetooth say so', async () => {
    const stored = { [rememberedKey]: JSON.stringify([{ id: 'bar', name: 'NEEWER-TL21C', model: 'TL21C' }]) };
    const cases = [
      {
        options: { getDevices: false, storage: stored },
        add: false,
        message: 'Välj Anslut lampa vid varje start i den här webbläsaren.',
      },
      {
        options: { bluetooth: false, storage: stored },
        add: true,
        message:
          'Ljusprogrammet kan förhandsvisas här. Fysisk Bluetooth-styrning kräver en kompatibel webbläsare eller Windows-appen.',
      },
      // Nothing remembered: nothing to say.
      { options: { getDevices: false }, add: false, message: '' },
    ];
    for (const { options, add, message } of cases) {
      const page = await lightsPage({ devices: [{ id: 'bar', name: 'NEEWER-TL21C' }], ...options });
      await page.waitForFunction(() => document.getElementById('devicesState').textContent !== '');
      if (message) await page.waitForFunction((m) => window.lightStates.includes(m), message);
      else assert.deepEqual(await page.evaluate(() => window.lightStates), [], JSON.stringify(options));
      assert.equal(await page.evaluate(() => document.getElementById('add').disabled), add);
    }
  });

  test('a light that fails to reconnect is tried after 1, 2.5, 5, 10, 20 and 30 s, then left alone', async () => {
    const page = await lightsPage({
      clock: true,
      storage: {
        'y4-light-scenes-v2': customScenes,
        [rememberedKey]: JSON.stringify([{ id: 'bar', name: 'NEEWER-TL21C', model: 'TL21C' }]),
        'test-bluetooth-allowed': JSON.stringify(['bar']),
      },
      devices: [{ id: 'bar', name: 'NEEWER-TL21C', connectFails: true }],
    });
    await page.waitForFunction(() => window.bluetoothDouble.log.connects.length === 1);
    await page.clock.runFor(10 * 60 * 1000);
    const times = (await log(page)).connects.map((c) => c.at);
    assert.deepEqual(
      times.slice(1).map((at, i) => at - times[i]),
      [1000, 2500, 5000, 10000, 20000, 30000],
    );

    // Back in reach: a live light that loses its link is reconnected after a second and gets
    // the current scene again.
    await page.evaluate(() => window.bluetoothDouble.set('bar', 'connectFails', false));
    await openLighting(page);
    await addThroughChooser(page, 'bar', 'TL21C');
    assert.deepEqual(await writesTo(page, 'bar'), ['78 87 02 41 32 74']);
    await page.evaluate(() => window.bluetoothDouble.drop('bar'));
    await page.clock.runFor(999);
    assert.equal((await log(page)).connects.length, 8);
    await page.clock.runFor(1);
    await page.waitForFunction(() => window.bluetoothDouble.log.writes.length === 2);
    assert.deepEqual(await writesTo(page, 'bar'), ['78 87 02 41 32 74', '78 87 02 41 32 74']);
  });

  test('a light that does not answer in time is given up', async () => {
    const page = await lightsPage({
      clock: true,
      storage: { 'y4-light-scenes-v2': customScenes },
      devices: [
        { id: 'mute', name: 'NEEWER-TL21C', connectHangs: true },
        { id: 'slow', name: 'NEEWER-TL98C', writeHangs: true },
      ],
    });
    await openLighting(page);
    // Connecting has 8 s: a new light that never answers is not remembered.
    await page.evaluate(() => (window.bluetoothDouble.nextChoice = 'mute'));
    await page.click('#add');
    await page.clock.runFor(7999);
    assert.equal(await page.evaluate(() => document.getElementById('add').disabled), true);
    await page.clock.runFor(1);
    await page.waitForFunction(() => !document.getElementById('add').disabled);
    assert.equal(await text(page, 'lightState'), 'Bluetooth-anslutningen svarar inte.');
    assert.deepEqual(await page.evaluate(() => window.Y4Lights.list()), []);

    // A write has 3.5 s; then the light is disconnected and the scene counts as not sent.
    await page.evaluate(() => (window.bluetoothDouble.nextChoice = 'slow'));
    await page.click('#add');
    await page.clock.runFor(3500);
    await page.waitForFunction(() => !document.getElementById('add').disabled);
    assert.equal(await text(page, 'lightState'), 'Bluetooth-anslutningen svarar inte.');
    assert.equal(await page.evaluate(() => window.bluetoothDouble.connected('slow')), false);
  });
});
