// The guest's series in the Windows app's page, served by the real booth executable: the
// series kept in the Pictures folder, the sheet saved through the service, and printing to a
// private CUPS with an RX1 queue (cups-pdf, so these print tests need root, as .ci/run has).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { galleryStandIn, gotoOnPageClock, jpegSize, pdfPages, routeStandIns, scenesStandIn, takeSeries, unlockAdmin, until, usePrivateCups, uuidPattern } from './capture_support.mjs';
import { openPage, useNativeBooth } from './support.mjs';

const queueName = 'RX1HS';

const native = useNativeBooth();
const cups = usePrivateCups();

// A private scheduler with one RX1 queue; its jobs land as PDF files in the returned folder.
function startCups() {
  const folder = cups.start({ queue: queueName });
  return { server: join(folder, 'cups.sock'), out: join(folder, 'out', queueName) };
}

async function boothPage(env = {}) {
  const booth = await native.startBooth({ env });
  const page = await openPage(native.browser);
  await routeStandIns(page, { 'scenes.js': scenesStandIn, 'gallery.js': galleryStandIn });
  // The gallery stand-in posts each series to the service as the gallery view does.
  await page.addInitScript(() => (window.galleryPosts = true));
  const start = new Date('2026-06-01T10:00:00Z');
  await gotoOnPageClock(page, booth.address, start);
  return page;
}


// Starts the guest view with the test subject and takes a whole series on the page clock; its id.
async function seriesId(page) {
  await takeSeries(page, { timeoutMs: 30000 });
  return page.evaluate(() => window.galleryCalls.at(-1).id);
}

// The finished PDF files of a queue once `count` of them are there or the time is up.
// Every job the scheduler took for the queue, printed or not.
function schedulerJobs(server) {
  const listing = execFileSync('lpstat', ['-W', 'all', '-o', queueName], {
    env: { ...process.env, CUPS_SERVER: server },
    encoding: 'utf8',
  });
  return listing.split('\n').filter((line) => line.trim() !== '');
}

async function printedFiles(folder, count, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const files = existsSync(folder) ? readdirSync(folder).filter((f) => f.endsWith('.pdf')) : [];
    const done = files.filter((f) => pdfPages(join(folder, f)) > 0);
    if (done.length >= count || Date.now() > end) return done;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

describe('the series in the Windows app', () => {
  test('is kept in the Pictures folder, and the sheet is saved through the service', async () => {
    const page = await boothPage();
    const id = await seriesId(page);
    assert.match(id, uuidPattern);
    assert.equal(await page.textContent('#status'), '', 'the gallery kept the series');
    const folder = join(native.booth.home, 'Pictures', 'Y4 Ruzodir', 'Serier', id);
    assert.deepEqual(readdirSync(folder).sort(), ['sheet.jpg', 'shot1.jpg', 'shot2.jpg', 'shot3.jpg', 'thumb.jpg']);
    assert.deepEqual(jpegSize(readFileSync(join(folder, 'sheet.jpg'))), { width: 1200, height: 1800 });
    assert.deepEqual(jpegSize(readFileSync(join(folder, 'shot2.jpg'))), { width: 1008, height: 567 });

    await page.click('#save');
    await until(page, () => document.getElementById('status').textContent !== '');
    const status = await page.textContent('#status');
    const [, name] = status.match(/^Sparad i Bilder\/Y4 Ruzodir\/Exporter som (.+)\.$/) || [];
    assert.ok(name, status);
    const saved = readFileSync(join(native.booth.home, 'Pictures', 'Y4 Ruzodir', 'Exporter', name));
    assert.deepEqual(jpegSize(saved), { width: 1200, height: 1800 });
  });

  test('prints each sheet automatically on the chosen RX1 queue, once', async () => {
    const printer = startCups();
    const page = await boothPage({ CUPS_SERVER: printer.server });
    await unlockAdmin(page);
    await until(page, () => document.getElementById('queue').value !== '');
    assert.equal(await page.inputValue('#queue'), queueName);
    await page.evaluate(() => {
      const queue = document.getElementById('queue');
      queue.dispatchEvent(new Event('change'));
    });
    await until(page, () => !document.getElementById('queue').disabled);
    await page.check('#auto');
    assert.equal(await page.evaluate(() => localStorage.getItem('autoPrint')), 'true');

    const id = await seriesId(page);
    await until(page, () => document.getElementById('status').textContent !== '');
    const seen = await page.evaluate(() => ({
      status: document.getElementById('status').textContent,
      print: [document.getElementById('print').textContent, document.getElementById('print').disabled],
    }));
    assert.deepEqual(seen, { status: `Skickad till ${queueName}.`, print: ['Skickad till skrivaren', true] });
    const files = await printedFiles(printer.out, 1);
    assert.equal(files.length, 1, 'one printed page');
    assert.equal(pdfPages(join(printer.out, files[0])), 1);
    assert.match(id, uuidPattern);
  });

  test('a sheet the service printed already (409) is marked as sent', async () => {
    const printer = startCups();
    const page = await boothPage({ CUPS_SERVER: printer.server });
    await unlockAdmin(page);
    await until(page, () => document.getElementById('queue').value !== '');
    await page.evaluate(() => document.getElementById('queue').dispatchEvent(new Event('change')));
    await until(page, () => !document.getElementById('queue').disabled);
    const id = await seriesId(page);
    assert.deepEqual(await page.evaluate(() => [document.getElementById('print').textContent, document.getElementById('print').disabled]), ['Skriv ut', false]);
    // The same job reaches the service first by another way (a second window, say).
    const first = await page.evaluate(async ([queue, job]) => {
      const sheet = await new Promise((resolve) => document.getElementById('photo').toBlob(resolve, 'image/jpeg', 0.95));
      const answer = await fetch(`/api/print?queue=${encodeURIComponent(queue)}`, {
        method: 'POST', headers: { 'X-Y4-Token': sessionStorage.getItem('token'), 'X-Y4-Job': job }, body: sheet });
      return answer.status;
    }, [queueName, id]);
    assert.equal(first, 204);
    await page.click('#print');
    await until(page, () => document.getElementById('status').textContent !== '');
    const seen = await page.evaluate(() => ({
      status: document.getElementById('status').textContent,
      print: [document.getElementById('print').textContent, document.getElementById('print').disabled],
    }));
    assert.equal(seen.print.join(), 'Skickad till skrivaren,true');
    assert.notEqual(seen.status, '');
    assert.notEqual(seen.status, `Skickad till ${queueName}.`, 'the service message of the refusal');
    // The refusal was answered before the status showed: the scheduler has every job by now.
    assert.equal(schedulerJobs(printer.server).length, 1, 'printed once');
    assert.equal((await printedFiles(printer.out, 1)).length, 1);
  });
});
