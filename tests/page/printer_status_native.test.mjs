// The printer's state on the Windows app's page, served by the real booth executable in front
// of a private CUPS whose queue sits on the printing tests' state backend
// (tests/printing/state_backend.sh): the backend reports paper out, an empty ribbon and the
// like as real backends do and CUPS itself stops the queue. Needs root, as the other print
// tests of the page.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { galleryStandIn, gotoOnPageClock, routeStandIns, scenesStandIn, takeSeries, unlockAdmin, until, usePrivateCups } from './capture_support.mjs';
import { openPage, useNativeBooth } from './support.mjs';

const queueName = 'State-RX1';
const texts = {
  ready: 'Skrivaren är redo.',
  printing: 'Skriver ut …',
  paperOut: 'Papperet är slut. Fyll på papper.',
  ribbonOut: 'Färgbandet är slut. Byt färgband.',
  ribbonLow: 'Färgbandet tar snart slut.',
  door: 'Luckan är öppen.',
  jam: 'Papperet har fastnat.',
  noAnswer: 'Skrivaren svarar inte. Kontrollera kabel och ström.',
  paused: 'Utskriftskön är pausad.',
  waits: 'Utskriften väntar på skrivaren. Personalen har fått besked.',
  aborted: 'Utskriften avbröts. Försök igen.',
};

// How long a test waits for a state of the page, the scheduler or its backend: long enough for a
// machine whose processors are busy with other work; reached only when the state never comes.
const busyMs = 120000;

const native = useNativeBooth();
const cups = usePrivateCups();
let cupsFolder;

// `refuse` "refuse-resume" starts a scheduler that lets nobody but the user lp resume a printer.
function startCups(refuse = '') {
  cupsFolder = cups.start({ queue: queueName, add: 'add-state', options: refuse ? [refuse] : [] });
  return join(cupsFolder, 'cups.sock');
}

// What the printer behind the queue does next (see the state backend). The report of the word
// before goes first, so that what `reported` sees afterwards answers this word.
function printerDoes(word) {
  const control = join(cupsFolder, 'control', queueName);
  rmSync(`${control}.reported`, { force: true });
  writeFileSync(`${control}.next`, `${word}\n`);
  renameSync(`${control}.next`, control);
}

// Waits until the backend has written to the scheduler what the last `printerDoes` asked for.
async function reported() {
  const control = join(cupsFolder, 'control', queueName);
  const read = (path) => {
    try {
      return readFileSync(path, 'utf8');
    } catch {
      return null;
    }
  };
  const end = Date.now() + busyMs;
  for (;;) {
    const done = read(`${control}.reported`);
    if (done !== null && done === read(control)) return;
    if (Date.now() > end) throw new Error(`the printer did not report ${read(control)}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

function cupsCommand(...command) {
  execFileSync(command[0], command.slice(1), { env: { ...process.env, CUPS_SERVER: join(cupsFolder, 'cups.sock') } });
}


// The operator's page on the settings tab, with real time.
async function operatorPage(booth) {
  const page = await openPage(native.browser);
  await page.goto(booth.address);
  await unlockAdmin(page);
  await until(page, () => document.getElementById('queue').value !== '');
  return page;
}

async function untilState(page, text, timeoutMs = busyMs) {
  await until(page, (t) => document.getElementById('printerStatus').textContent === t, text, timeoutMs);
}

// Sends a small sheet as the page would, for the operator's tests that need a job waiting.
async function sendJob(page) {
  return page.evaluate(async (queue) => {
    const canvas = document.createElement('canvas');
    canvas.width = 60;
    canvas.height = 40;
    canvas.getContext('2d').fillRect(0, 0, 60, 40);
    const sheet = await new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', 0.9));
    const answer = await fetch(`/api/print?queue=${encodeURIComponent(queue)}`, {
      method: 'POST',
      headers: { 'X-Y4-Token': sessionStorage.getItem('token'), 'X-Y4-Job': crypto.randomUUID() },
      body: sheet,
    });
    return answer.status;
  }, queueName);
}

describe('the operator', () => {
  test('reads the chosen queue\'s state in the printer group and starts a stopped printer again', async () => {
    const server = startCups();
    const booth = await native.startBooth({ env: { CUPS_SERVER: server } });
    const page = await operatorPage(booth);
    await untilState(page, texts.ready);
    assert.equal(await page.isVisible('#resumePrinter'), false);

    printerDoes('hold');
    assert.equal(await sendJob(page), 204);
    await untilState(page, texts.printing);
    printerDoes('ok');
    await untilState(page, texts.ready);

    // What the printer reports that stops the queue; each is mended and resumed with the button.
    for (const [word, text] of [
      ['media-empty-error', texts.paperOut],
      ['marker-supply-empty-error', texts.ribbonOut],
      ['door-open-error', texts.door],
      ['media-jam-error', texts.jam],
    ]) {
      printerDoes(word);
      assert.equal(await sendJob(page), 204);
      await reported();
      await untilState(page, text);
      // The reason comes first; the queue stops once the backend has ended.
      await until(page, () => !document.getElementById('resumePrinter').hidden, undefined, busyMs);
      assert.equal(await page.textContent('#printerStatus'), text, word);
      assert.equal(await page.textContent('#resumePrinter'), 'Starta skrivaren igen');
      assert.equal(await page.isVisible('#resumePrinter'), true, word);
      printerDoes('ok');
      await page.click('#resumePrinter');
      await untilState(page, texts.ready);
      assert.equal(await page.isVisible('#resumePrinter'), false, word);
    }

    // Reported while printing, without stopping the queue.
    printerDoes('wait:offline-report');
    assert.equal(await sendJob(page), 204);
    await reported();
    await untilState(page, texts.noAnswer);
    printerDoes('warn:marker-supply-low-warning');
    await reported();
    await untilState(page, texts.ribbonLow);

    // Paused by hand, and a reason without a text of its own.
    cupsCommand('cupsdisable', queueName);
    await untilState(page, texts.paused);
    await until(page, () => !document.getElementById('resumePrinter').hidden);
    await page.click('#resumePrinter');
    await untilState(page, texts.ribbonLow);
    printerDoes('input-tray-missing-error');
    assert.equal(await sendJob(page), 204);
    await reported();
    await untilState(page, 'input-tray-missing');
    assert.deepEqual(page.errors, []);
  });

  test('reads the spooler\'s refusal to resume in Swedish', async () => {
    const server = startCups('refuse-resume');
    const booth = await native.startBooth({ env: { CUPS_SERVER: server } });
    cupsCommand('cupsdisable', queueName);
    const page = await operatorPage(booth);
    await untilState(page, texts.paused);
    await until(page, () => !document.getElementById('resumePrinter').hidden);
    await page.click('#resumePrinter');
    await until(page, () => document.getElementById('resumeError').textContent !== '');
    assert.equal(
      await page.textContent('#resumeError'),
      'Skrivaren får inte startas av fotobåsets användare. Lägg till användaren i gruppen lpadmin.',
    );
    assert.equal(await page.textContent('#printerStatus'), texts.paused);
    assert.equal(await page.isVisible('#resumePrinter'), true);
  });
});

// The guest's page with the page clock in the test's hands (the countdowns and the polling
// run on it), the test subject as camera and the chosen queue; returns it in the guest view.
async function guestPage(booth) {
  const page = await openPage(native.browser);
  await routeStandIns(page, { 'scenes.js': scenesStandIn, 'gallery.js': galleryStandIn });
  const start = new Date('2026-06-01T10:00:00Z');
  await gotoOnPageClock(page, booth.address, start);
  await unlockAdmin(page, 'test');
  await until(page, () => document.getElementById('queue').value !== '');
  await takeSeries(page, { timeoutMs: 30000 });
  return page;
}

// Moves the page clock on until `fn` holds in the page (each step lets a status poll run).
async function runUntil(page, fn, arg, timeoutMs = busyMs) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    if (await page.evaluate(fn, arg)) return;
    if (Date.now() > end) throw new Error(`not reached in time: ${fn}`);
    await page.clock.runFor(1000);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

const printButton = (page) =>
  page.evaluate(() => [document.getElementById('print').textContent, document.getElementById('print').disabled]);
const printed = (text) => document.getElementById('print').textContent === text;

describe('the guest', () => {
  test('reads "Skickad till skrivaren" until the job is on paper, then "Utskriven"', async () => {
    const server = startCups();
    const booth = await native.startBooth({ env: { CUPS_SERVER: server } });
    const page = await guestPage(booth);
    printerDoes('hold');
    await page.click('#print');
    await until(page, () => document.getElementById('status').textContent !== '');
    assert.equal(await page.textContent('#status'), `Skickad till ${queueName}.`);
    assert.deepEqual(await printButton(page), ['Skickad till skrivaren', true]);
    // Printing: still only sent, however many polls pass.
    for (let i = 0; i < 4; i++) await page.clock.runFor(1000);
    assert.deepEqual(await printButton(page), ['Skickad till skrivaren', true]);
    printerDoes('ok');
    await runUntil(page, printed, 'Utskriven');
    assert.deepEqual(await printButton(page), ['Utskriven', true]);
    assert.equal(await page.$('#printerMark'), null);
    assert.deepEqual(page.errors, []);
  });

  test('is told calmly that the sheet waits on an empty printer, and it prints once the operator resumes', async () => {
    const server = startCups();
    const booth = await native.startBooth({ env: { CUPS_SERVER: server } });
    const page = await guestPage(booth);
    printerDoes('media-empty-error');
    await page.click('#print');
    await reported();
    await runUntil(page, (t) => document.getElementById('status').textContent === t, texts.waits);
    assert.deepEqual(await printButton(page), ['Skickad till skrivaren', true]);
    // The operator's mark on "Admin", named by what is wrong.
    const mark = page.getByRole('img', { name: `Skrivaren behöver tillsyn: ${texts.paperOut}` });
    assert.equal(await mark.isVisible(), true);
    const admin = page.getByRole('button', { name: /Admin.*Papperet är slut/ });
    assert.equal(await admin.count(), 1);

    // Refilled; the operator resumes the queue from the settings tab (on a second page).
    printerDoes('ok');
    const operator = await operatorPage(booth);
    await untilState(operator, texts.paperOut);
    await operator.click('#resumePrinter');
    await runUntil(page, printed, 'Utskriven');
    assert.equal(await page.textContent('#status'), `Skickad till ${queueName}.`);
    await runUntil(page, () => document.getElementById('printerMark') === null);
    assert.deepEqual(page.errors, []);
  });

  test('may print again when the spooler aborted the job', async () => {
    const server = startCups();
    const booth = await native.startBooth({ env: { CUPS_SERVER: server } });
    const page = await guestPage(booth);
    printerDoes('fail');
    await page.click('#print');
    await reported();
    await runUntil(page, (t) => document.getElementById('status').textContent === t, texts.aborted);
    assert.deepEqual(await printButton(page), ['Skriv ut', false]);
    printerDoes('ok');
    await page.click('#print');
    await runUntil(page, printed, 'Utskriven');
    assert.deepEqual(page.errors, []);
  });
});
