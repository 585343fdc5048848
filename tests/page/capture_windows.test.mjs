// The series of the Windows app's page against a stand-in service: the printer list and its
// newest-answer rule, the queue choice, printing with the job id (and a 409 as "already
// printed"), automatic printing, the test print and saving, each with the answers the test
// chooses. The page comes from a static server whose booth-config.js says "native".
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';
import { galleryStandIn, jpegSize, runCountdowns, scenesStandIn, until, uuidPattern } from './capture_support.mjs';
import { closePages, launchBrowser, openPage, startStaticServer } from './support.mjs';

let server;
let browser;

before(async () => {
  server = await startStaticServer({
    '/booth-config.js': 'window.Y4Native=true;window.Y4SavedSettings=null;',
    '/scenes.js': scenesStandIn,
    '/gallery.js': galleryStandIn,
  });
  browser = await launchBrowser();
});

afterEach(closePages);

after(async () => {
  await browser?.close();
  await server?.close();
});

const queues = ['DNP RX1 & Co', 'RX1-foto'];
const listed = { status: 200, json: queues };

// Answers the service routes: answers[path] is a list taken in turn (the last one repeats);
// an answer is { status, body | json, headers, hold }. Every call is recorded.
async function standInService(page, answers) {
  const calls = [];
  await page.route('**/api/**', async (route) => {
    const request = route.request();
    const url = new URL(request.url());
    const call = { path: url.pathname, query: url.search, headers: request.headers(), body: request.postDataBuffer() };
    calls.push(call);
    const list = answers[url.pathname] || [{ status: 404, body: 'Okänd väg.\n' }];
    const answer = list.length > 1 ? list.shift() : list[0];
    if (answer.hold) await answer.hold;
    const json = answer.json !== undefined;
    return route.fulfill({
      status: answer.status,
      headers: answer.headers || {},
      contentType: json ? 'application/json' : 'text/plain; charset=utf-8',
      body: json ? `${JSON.stringify(answer.json)}\n` : answer.body ?? '',
    });
  });
  return calls;
}

function released() {
  let release;
  const hold = new Promise((resolve) => (release = resolve));
  return { hold, release };
}

async function boothPage(answers, { storage = {}, session = {} } = {}) {
  const page = await openPage(browser);
  const calls = await standInService(page, { '/api/printers': [listed], ...answers });
  await page.addInitScript(({ local, tab }) => {
    for (const [key, value] of Object.entries(local)) localStorage.setItem(key, value);
    for (const [key, value] of Object.entries(tab)) sessionStorage.setItem(key, value);
  }, { local: storage, tab: session });
  const start = new Date('2026-06-01T10:00:00Z');
  await page.clock.install({ time: start });
  await page.goto(`${server.url}#tok`);
  // Page time moves only when a test runs the clock.
  await page.clock.pauseAt(new Date(start.getTime() + 3600 * 1000));
  await until(page, () => document.getElementById('queue').options.length > 0 || document.getElementById('printState').textContent !== '');
  return { page, calls };
}

const printerGroup = (page) =>
  page.evaluate(() => {
    const queue = document.getElementById('queue');
    return {
      options: [...queue.options].map((o) => [o.textContent, o.value, o.disabled]),
      value: queue.value,
      state: document.getElementById('printState').textContent,
      auto: document.getElementById('auto').disabled,
      testPrint: document.getElementById('testPrint').disabled,
    };
  });

// A whole series with the test subject, on the page clock.
async function takeSeries(page) {
  await page.check('#demoCamera');
  await page.click('#startGuest');
  await until(page, () => document.body.dataset.view === 'guest');
  await runCountdowns(page);
  await until(page, () => !window.Y4Capture.busy());
  return page.evaluate(() => window.galleryCalls.at(-1).id);
}

const printButton = (page) =>
  page.evaluate(() => {
    const button = document.getElementById('print');
    return { text: button.textContent, disabled: button.disabled, status: document.getElementById('status').textContent };
  });

describe('printer list', () => {
  const cases = [
    {
      name: 'queues installed',
      answer: listed,
      seen: { options: queues.map((q) => [q, q, false]), value: queues[0], state: 'Kö installerad. Provutskrift verifierar anslutningen.', auto: false, testPrint: false },
    },
    {
      name: 'the saved queue is missing',
      answer: { ...listed, headers: { 'X-Y4-Select-Printer': '1' } },
      seen: {
        options: [['Välj en utskriftskö', '', true], ...queues.map((q) => [q, q, false])],
        value: '',
        state: 'Den sparade skrivaren saknas. Välj en ny utskriftskö.',
        auto: true,
        testPrint: true,
      },
    },
    {
      name: 'no queue',
      answer: { status: 200, json: [] },
      seen: { options: [], value: '', state: 'Ingen RX1-kö hittades. Installera DNP:s drivrutin.', auto: true, testPrint: true },
    },
    {
      name: 'the service fails',
      answer: { status: 500, body: 'Kunde inte läsa skrivarna.\n' },
      seen: { options: [], value: '', state: 'Kunde inte läsa skrivarna.', auto: true, testPrint: true },
    },
  ];
  for (const { name, answer, seen } of cases) {
    test(name, async () => {
      const { page, calls } = await boothPage({ '/api/printers': [answer] });
      assert.deepEqual(await printerGroup(page), seen);
      assert.equal(calls.filter((c) => c.path === '/api/printers').length, 1, 'listed once at load');
    });
  }

  test('two quick refreshes: only the newer answer fills the list', async () => {
    const first = released();
    const { page } = await boothPage({
      '/api/printers': [listed, { status: 200, json: ['Gammal kö'], hold: first.hold }, { status: 200, json: ['Ny kö'] }],
    });
    await page.evaluate(() => {
      document.getElementById('refreshPrint').click();
      document.getElementById('refreshPrint').click();
    });
    await until(page, () => document.getElementById('queue').value === 'Ny kö');
    first.release();
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.deepEqual((await printerGroup(page)).options, [['Ny kö', 'Ny kö', false]]);
  });

  test('choosing a queue tells the service; a refusal lists again and says why', async () => {
    const answer = released();
    const { page, calls } = await boothPage({
      '/api/printer-selection': [{ status: 204, hold: answer.hold }, { status: 403, body: 'Otillåten begäran.\n' }],
    });
    const choose = (name) =>
      page.evaluate((value) => {
        const queue = document.getElementById('queue');
        queue.value = value;
        queue.dispatchEvent(new Event('change'));
      }, name);
    await choose(queues[1]);
    assert.equal(await page.evaluate(() => document.getElementById('queue').disabled), true, 'held while the service answers');
    answer.release();
    await until(page, () => !document.getElementById('queue').disabled);
    const chosen = calls.filter((c) => c.path === '/api/printer-selection');
    assert.equal(chosen.length, 1);
    assert.deepEqual(JSON.parse(chosen[0].body.toString()), { queue: queues[1] });
    assert.equal(chosen[0].headers['x-y4-token'], 'tok');
    assert.equal(chosen[0].headers['content-type'], 'application/json');

    await choose(queues[0]);
    await until(page, () => document.getElementById('printState').textContent.startsWith('Kunde inte'));
    assert.equal(await page.textContent('#printState'), 'Kunde inte välja utskriftskö. Otillåten begäran.');
    assert.equal(calls.filter((c) => c.path === '/api/printers').length, 2, 'listed again');
  });
});

describe('printing and saving the sheet', () => {
  test('prints with the series id as job; the sheet is then marked as sent', async () => {
    const { page, calls } = await boothPage({ '/api/print': [{ status: 204 }] });
    const id = await takeSeries(page);
    assert.deepEqual(await printButton(page), { text: 'Skriv ut', disabled: false, status: '' });
    await page.click('#print');
    await until(page, () => document.getElementById('status').textContent !== '');
    assert.deepEqual(await printButton(page), { text: 'Skickad till skrivaren', disabled: true, status: `Skickad till ${queues[0]}.` });
    const [printed] = calls.filter((c) => c.path === '/api/print');
    assert.equal(printed.query, `?queue=${encodeURIComponent(queues[0])}`);
    assert.equal(printed.headers['x-y4-job'], id);
    assert.equal(printed.headers['x-y4-token'], 'tok');
    assert.deepEqual(jpegSize(printed.body), { width: 1200, height: 1800 });
  });

  const failures = [
    { name: 'already printed (409)', answer: { status: 409, body: 'Bildkartan är redan utskriven.\n' }, button: { text: 'Skickad till skrivaren', disabled: true } },
    { name: 'refused', answer: { status: 500, body: 'Utskriften misslyckades.\n' }, button: { text: 'Skriv ut', disabled: false } },
  ];
  for (const { name, answer, button } of failures) {
    test(`a print answered "${name}" shows the service's message`, async () => {
      const { page } = await boothPage({ '/api/print': [answer] });
      await takeSeries(page);
      await page.click('#print');
      await until(page, () => document.getElementById('status').textContent !== '');
      assert.deepEqual(await printButton(page), { ...button, status: answer.body.trim() });
      assert.equal(await page.evaluate(() => document.body.dataset.captureState), 'review', 'the sheet stays');
    });
  }

  test('automatic printing sends each sheet; a gallery failure is told after it', async () => {
    const { page, calls } = await boothPage({ '/api/print': [{ status: 204 }] }, { storage: { autoPrint: 'true' } });
    assert.equal(await page.evaluate(() => document.getElementById('auto').checked), true);
    await page.evaluate(() => {
      window.galleryAnswer = Promise.reject(new Error('full'));
      window.galleryAnswer.catch(() => {});
    });
    const id = await takeSeries(page);
    assert.deepEqual(await printButton(page), {
      text: 'Skickad till skrivaren',
      disabled: true,
      status: `Skickad till ${queues[0]}. Serien kunde inte sparas i Bilder. Du kan fortfarande spara bildkartan här.`,
    });
    assert.deepEqual(calls.filter((c) => c.path === '/api/print').map((c) => c.headers['x-y4-job']), [id]);
    // The switch is stored as text.
    await page.evaluate(() => window.Y4Capture.reset());
    await page.evaluate(() => document.getElementById('auto').click());
    assert.equal(await page.evaluate(() => localStorage.getItem('autoPrint')), 'false');
  });

  test('without a chosen queue nothing is printed', async () => {
    const { page, calls } = await boothPage({ '/api/printers': [{ ...listed, headers: { 'X-Y4-Select-Printer': '1' } }] }, { storage: { autoPrint: 'true' } });
    await takeSeries(page);
    assert.deepEqual(await printButton(page), { text: 'Skriv ut', disabled: true, status: '' });
    assert.equal(calls.filter((c) => c.path === '/api/print').length, 0);
  });

  test('the test print asks first and sends the test picture with a fresh job id', async () => {
    const { page, calls } = await boothPage({ '/api/test-print': [{ status: 204 }] });
    let accept = false;
    page.on('dialog', (dialog) => (accept ? dialog.accept() : dialog.dismiss()));
    await page.evaluate(() => document.getElementById('testPrint').click());
    assert.equal(calls.filter((c) => c.path === '/api/test-print').length, 0, 'declined');
    accept = true;
    for (let round = 0; round < 2; round++) {
      await page.evaluate(() => document.getElementById('testPrint').click());
      await until(page, (n) => document.getElementById('status').textContent !== '' && !window.Y4Capture.busy(), round);
      await page.evaluate(() => (document.getElementById('status').textContent = ''));
    }
    const sent = calls.filter((c) => c.path === '/api/test-print');
    assert.equal(sent.length, 2);
    for (const call of sent) {
      assert.equal(call.query, `?queue=${encodeURIComponent(queues[0])}`);
      assert.match(call.headers['x-y4-job'], uuidPattern);
      assert.deepEqual(jpegSize(call.body), { width: 1800, height: 1200 });
    }
    assert.notEqual(sent[0].headers['x-y4-job'], sent[1].headers['x-y4-job']);
  });

  const saves = [
    { name: 'stored', answer: { status: 200, json: { name: 'Y4-20260601-100000-1.jpg' } }, status: 'Sparad i Bilder/Y4 Ruzodir/Exporter som Y4-20260601-100000-1.jpg.' },
    { name: 'refused', answer: { status: 500, body: 'Kunde inte spara bilden.\n' }, status: 'Kunde inte spara bildkartan. Kunde inte spara bilden.' },
  ];
  for (const { name, answer, status } of saves) {
    test(`saving the sheet: ${name}`, async () => {
      const { page, calls } = await boothPage({ '/api/save': [answer] });
      await takeSeries(page);
      await page.click('#save');
      await until(page, () => document.getElementById('status').textContent !== '');
      assert.equal(await page.textContent('#status'), status);
      assert.equal(await page.evaluate(() => document.getElementById('save').disabled), false);
      const [saved] = calls.filter((c) => c.path === '/api/save');
      assert.equal(saved.headers['content-type'], 'image/jpeg');
      assert.equal(saved.headers['x-y4-token'], 'tok');
      assert.deepEqual(jpegSize(saved.body), { width: 1200, height: 1800 });
    });
  }
});

describe('administrator button', () => {
  test('stays closed while the lock of a reload is on its way, also once the printer list is back', async () => {
    const lock = released();
    // The tab was unlocked before the reload: the page sends the lock at load and holds it.
    const { page, calls } = await boothPage({ '/api/admin/lock': [{ status: 204, hold: lock.hold }] }, { session: { 'y4-admin-open': '1' } });
    await until(page, () => document.getElementById('queue').options.length > 0);
    assert.equal(calls.filter((c) => c.path === '/api/admin/lock').length, 1);
    assert.equal(await page.evaluate(() => document.getElementById('options').disabled), true, 'closed while the lock is on its way');
    lock.release();
    await until(page, () => sessionStorage.getItem('y4-admin-open') === null);
    await until(page, () => !document.getElementById('options').disabled);
  });

  test('stays closed while a print is on its way and opens when it is answered', async () => {
    const print = released();
    const { page } = await boothPage({ '/api/print': [{ status: 204, hold: print.hold }] });
    await takeSeries(page);
    assert.equal(await page.evaluate(() => document.getElementById('options').disabled), false);
    await page.click('#print');
    await until(page, () => document.getElementById('print').disabled);
    assert.equal(await page.evaluate(() => document.getElementById('options').disabled), true, 'closed while printing');
    print.release();
    await until(page, () => !document.getElementById('options').disabled);
  });
});
