// The light transport of the Windows app's page against a stand-in lights service: how the
// page finds out whether the service drives the lights, its one chain of commands, its errors,
// the polling of the list and the operator's search-and-add flow.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';
import { closePages, launchBrowser, openPage, startStaticServer } from './support.mjs';

let browser;
let server;

before(async () => {
  browser = await launchBrowser();
  server = await startStaticServer({ '/booth-config.js': 'window.Y4Native=true;window.Y4SavedSettings=null;' });
});

afterEach(closePages);

after(async () => {
  await browser?.close();
  await server?.close();
});

const bars = [
  { id: 'A4:C1:38:00:00:21', name: 'NW-TL21C', model: 'TL21C', connected: true },
  { id: 'A4:C1:38:00:00:98', name: '', model: 'TL98C', connected: true },
];
const listed = (devices = bars) => ({ json: { devices, supported: true } });

// A deferred answer: the route waits until the test calls release().
function held(answer) {
  let release;
  const gate = new Promise((resolve) => (release = resolve));
  return { gate, release: () => release(answer) };
}

// A stand-in for the service. answers[action] is a list of answers taken in turn (the last one
// repeats): { status, body } for text, { json } for a JSON answer, { gate } to wait for one,
// or 'abort'. Every call is recorded as { action, headers, body }.
async function standInService(page, answers) {
  const calls = [];
  await page.route('**/api/**', async (route) => {
    const request = route.request();
    const path = new URL(request.url()).pathname;
    if (!path.startsWith('/api/ble/')) return route.fulfill({ status: 204 });
    const action = path.slice('/api/ble/'.length);
    calls.push({ action, headers: request.headers(), body: request.postData() });
    const list = answers[action] || [{ status: 404, body: '404 page not found\n' }];
    let answer = list.length > 1 ? list.shift() : list[0];
    if (answer.gate) answer = await answer.gate;
    if (answer === 'abort') return route.abort();
    if (answer.json !== undefined) {
      return route.fulfill({ status: 200, contentType: 'application/json', body: `${JSON.stringify(answer.json)}\n` });
    }
    return route.fulfill({ status: answer.status, contentType: 'text/plain; charset=utf-8', body: answer.body ?? '' });
  });
  return calls;
}

// The Windows app's page with its clock paused (no colour changes, no polling unless the test
// moves the clock).
async function appPage(answers) {
  const page = await openPage(browser);
  const calls = await standInService(page, answers);
  await page.clock.install({ time: new Date('2026-03-02T10:00:00Z') });
  await page.clock.pauseAt(new Date('2026-03-02T10:00:01Z'));
  await page.goto(`${server.url}#tok`);
  return { page, calls };
}

// Waits in the test's own time (the page's clock is paused) until `done` is true, at most 10 s.
async function waitUntil(done, what) {
  const end = Date.now() + 10000;
  while (!done()) {
    if (Date.now() > end) assert.fail(`waited in vain for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
const actions = (calls) => calls.map((call) => call.action);
const transport = (page) => page.evaluate(() => window.Y4Lights.transport());

async function unlock(page) {
  await page.evaluate(() => window.Y4Admin.open('settings'));
  await page.fill('#admin-pin', '9274');
  await page.click('#admin-unlock');
  await page.waitForSelector('#lighting', { state: 'visible' });
}

describe('light transport behind a service', () => {
  test('without a lights API behind the page (404, 405) the browser drives the lights', async () => {
    for (const status of [404, 405]) {
      const { page, calls } = await appPage({ list: [{ status, body: 'nej\n' }] });
      await page.waitForFunction(() => window.Y4Lights.transport() !== 'pending');
      assert.equal(await transport(page), 'browser', `status ${status}`);
      // One probe, shared by the first scene and the start-up restore.
      assert.deepEqual(actions(calls), ['list']);
      assert.equal(calls[0].body, '{}');
      assert.equal(calls[0].headers['content-type'], 'application/json');
      assert.equal(calls[0].headers['x-y4-token'], 'tok');
    }
  });

  test('another failure of the probe leaves it pending, and the next command probes again', async () => {
    const { page, calls } = await appPage({
      list: [{ status: 503, body: 'Tjänsten startar.\n' }, listed()],
      send: [{ json: { sent: 2, total: 2 } }],
    });
    await page.waitForFunction(() => document.getElementById('lightState').textContent !== '');
    assert.equal(await page.textContent('#lightState'), 'Tjänsten startar.');
    assert.equal(await transport(page), 'pending');
    assert.deepEqual(actions(calls), ['list']);

    const result = await page.evaluate(() => window.Y4Lights.send({ mode: 'white', brightness: 50, kelvin: 4000 }));
    assert.deepEqual(result, { sent: 2, total: 2 });
    assert.equal(await transport(page), 'native');
    assert.deepEqual(actions(calls), ['list', 'list', 'send']);
    assert.deepEqual(JSON.parse(calls[2].body), { mode: 'white', brightness: 50, kelvin: 4000, hue: 0, saturation: 100 });
    assert.deepEqual(await page.evaluate(() => window.Y4Lights.list()), [
      { id: 'A4:C1:38:00:00:21', name: 'NW-TL21C', connected: true },
      { id: 'A4:C1:38:00:00:98', name: 'Neewer', connected: true },
    ]);
  });

  test('commands go one after another; one superseded while it waited is not sent', async () => {
    const first = held({ json: { sent: 1, total: 2 } });
    const { page, calls } = await appPage({
      list: [listed()],
      send: [{ json: { sent: 2, total: 2 } }, first, { json: { sent: 2, total: 2 } }],
      manual: [{ json: { sent: 2, total: 2 } }],
    });
    await page.waitForFunction(() => document.getElementById('lightState').textContent === 'Ljuskontroll skickad till 2 av 2.');
    const before = calls.length;
    await page.evaluate(() => {
      window.scene = (brightness) => ({ mode: 'white', brightness, kelvin: 5000 });
      window.results = [window.Y4Lights.send(window.scene(10))];
    });
    // While that command is under way, three more follow in quick succession.
    await waitUntil(() => calls.length > before, 'the first command');
    await page.evaluate(() => {
      window.results.push(
        window.Y4Lights.send(window.scene(20)),
        window.Y4Lights.send(window.scene(30)),
        window.Y4Lights.send(window.scene(40), true),
      );
    });
    first.release();
    const results = await page.evaluate(() => Promise.all(window.results));
    assert.deepEqual(results, [
      { sent: 1, total: 2 },
      { sent: 0, total: 2 },
      { sent: 0, total: 2 },
      { sent: 2, total: 2 },
    ]);
    const sent = calls.slice(before).map((call) => [call.action, JSON.parse(call.body).brightness]);
    assert.deepEqual(sent, [
      ['send', 10],
      ['manual', 40],
    ]);
  });

  test('the answer to an older scene never covers the status of a newer one', async () => {
    const older = held({ json: { sent: 1, total: 2 } });
    const newer = held({ json: { sent: 2, total: 2 } });
    const { page, calls } = await appPage({
      list: [listed()],
      send: [{ json: { sent: 2, total: 2 } }, older, newer],
    });
    await page.waitForFunction(() => document.getElementById('lightState').textContent === 'Ljuskontroll skickad till 2 av 2.');
    const sends = () => actions(calls).filter((action) => action === 'send').length;
    await page.evaluate(() => {
      document.getElementById('lightState').textContent = '';
      window.Y4Scenes.beginPhoto();
    });
    await waitUntil(() => sends() === 2, `the photo scene (${actions(calls)})`);
    await page.evaluate(() => {
      window.Y4Scenes.endPhoto();
    });
    older.release();
    // The older answer has arrived once the newer scene is on its way.
    await waitUntil(() => sends() === 3, `the idle scene (${actions(calls)})`);
    assert.equal(await page.textContent('#lightState'), '');
    newer.release();
    await page.waitForFunction(() => document.getElementById('lightState').textContent === 'Ljuskontroll skickad till 2 av 2.');
  });

  test("failures carry the service's text, else a message of the page's own", async () => {
    const { page, calls } = await appPage({
      list: [listed()],
      send: [
        { json: { sent: 2, total: 2 } },
        { status: 400, body: 'Ogiltig ljusscen.\n' },
        { status: 500, body: '' },
        'abort',
        { json: { sent: 2, total: 2 } },
      ],
      manual: [{ status: 401, body: 'Ange administratörskoden.\n' }],
    });
    await page.waitForFunction(() => window.Y4Lights.transport() === 'native');
    const failure = (fromAdmin) =>
      page.evaluate(
        (fromAdmin) =>
          window.Y4Lights.send({ mode: 'white', brightness: 10, kelvin: 5000 }, fromAdmin).then(
            () => 'no failure',
            (error) => ({ message: error.message, status: error.status }),
          ),
        fromAdmin,
      );
    await page.waitForFunction(() => document.getElementById('lightState').textContent !== '');
    assert.deepEqual(await failure(false), { message: 'Ogiltig ljusscen.', status: 400 });
    assert.deepEqual(await failure(false), { message: 'Windows svarade inte på ljuskommandot.', status: 500 });
    assert.deepEqual((await failure(false)).message, 'Windows svarade inte på ljuskommandot.');
    assert.deepEqual(await failure(true), { message: 'Ange administratörskoden.', status: 401 });
    // A failed command does not stop the chain.
    assert.deepEqual(await page.evaluate(() => window.Y4Lights.send({ mode: 'off' })), { sent: 2, total: 2 });

    const before = calls.length;
    const noChoice = await page.evaluate(() => window.Y4Lights.add('', 'TL21C').catch((error) => error.message));
    assert.equal(noChoice, 'Välj en lampa i sökresultatet.');
    assert.equal(calls.length, before);
  });

  test('the list is polled every 3.5 s; a failed poll shows every light disconnected', async () => {
    // The held answer differs from the others, so the test can see when the page has taken it.
    const slow = held(listed(bars.map((bar, i) => ({ ...bar, connected: i === 0 }))));
    const { page, calls } = await appPage({
      list: [listed(), listed(), listed(), slow, { status: 503, body: 'Borta.\n' }],
      send: [{ json: { sent: 2, total: 2 } }],
    });
    const polls = () => actions(calls).filter((action) => action === 'list').length;
    const until = (count) => waitUntil(() => polls() >= count, `poll ${count}`);
    // The probe and the start-up restore.
    await until(2);
    await page.clock.runFor(3499);
    assert.equal(polls(), 2);
    await page.clock.runFor(1);
    await until(3);
    // A poll still waiting for its answer holds back the next ones.
    await page.clock.runFor(3500);
    await until(4);
    await page.clock.runFor(3 * 3500);
    assert.equal(polls(), 4);
    slow.release();
    await page.waitForFunction(() => document.getElementById('devicesState').textContent === '1 av 2 lampor anslutna.');
    await page.clock.runFor(3500);
    await page.waitForFunction(() => document.getElementById('devicesState').textContent === '0 av 2 lampor anslutna.');
    assert.deepEqual(
      await page.$$eval('#lights li span', (spans) => spans.map((s) => s.textContent)),
      ['NW-TL21C · frånkopplad', 'Neewer · frånkopplad'],
    );
  });

  test('the operator searches, picks a light bar and connects it; "Glöm" forgets it', async () => {
    const search = held({
      json: {
        devices: [
          { id: 'A4:C1:38:00:00:21', name: 'NW-TL21C', model: 'TL21C', connected: false },
          { id: 'A4:C1:38:00:00:33', name: 'NEEWER 33', connected: false },
        ],
      },
    });
    const added = [...bars.slice(0, 1), { id: 'A4:C1:38:00:00:33', name: 'NEEWER 33', model: 'TL21C', connected: false }];
    const { page, calls } = await appPage({
      list: [listed(bars.slice(0, 1))],
      send: [{ json: { sent: 1, total: 1 } }],
      scan: [search, { json: {} }],
      add: [listed(added)],
      remove: [listed(bars.slice(0, 1))],
    });
    await unlock(page);
    await page.click('#add');
    assert.equal(await page.textContent('#lightState'), 'Söker efter ljusstavar…');
    assert.equal(await page.evaluate(() => document.getElementById('add').disabled), true);
    search.release();
    await page.waitForFunction(() => !document.getElementById('add').disabled);
    assert.equal(await page.textContent('#lightState'), 'Välj den ljusstav du vill ansluta.');
    assert.equal(await page.isVisible('#devicePicker'), true);
    assert.deepEqual(
      await page.$$eval('#discovered option', (options) => options.map((o) => [o.textContent, o.value])),
      [
        ['NW-TL21C', 'A4:C1:38:00:00:21'],
        ['NEEWER 33', 'A4:C1:38:00:00:33'],
      ],
    );

    await page.selectOption('#discovered', 'A4:C1:38:00:00:33');
    await page.selectOption('#lampModel', 'TL21C');
    await page.click('#connectDevice');
    await page.waitForFunction(() => document.querySelectorAll('#lights li').length === 2);
    assert.deepEqual(JSON.parse(calls.find((call) => call.action === 'add').body), { id: 'A4:C1:38:00:00:33', model: 'TL21C' });
    assert.equal(await page.isVisible('#devicePicker'), false);
    assert.equal(await page.textContent('#devicesState'), '1 av 2 lampor anslutna.');

    await page.click('button[aria-label="Glöm NEEWER 33"]');
    await page.waitForFunction(() => document.querySelectorAll('#lights li').length === 1);
    assert.deepEqual(JSON.parse(calls.find((call) => call.action === 'remove').body), { id: 'A4:C1:38:00:00:33' });

    // A search that finds nothing says so and keeps the picker hidden.
    await page.click('#add');
    await page.waitForFunction(() => !document.getElementById('add').disabled);
    assert.equal(await page.textContent('#lightState'), 'Inga ljusstavar hittades. Slå på staven och sök igen.');
    assert.equal(await page.isVisible('#devicePicker'), false);
  });

  test('a search that finds the browser in charge asks for a second click', async () => {
    const { page } = await appPage({
      // The first scene and the start-up restore share the first probe.
      list: [{ status: 503, body: 'Tjänsten startar.\n' }, { status: 404, body: 'nej\n' }],
    });
    await page.waitForFunction(() => document.getElementById('lightState').textContent === 'Tjänsten startar.');
    await unlock(page);
    await page.click('#add');
    await page.waitForFunction(() => !document.getElementById('add').disabled);
    assert.equal(await page.textContent('#lightState'), 'Tryck på Anslut lampa igen för att öppna enhetsväljaren.');
    assert.equal(await transport(page), 'browser');
  });
});
