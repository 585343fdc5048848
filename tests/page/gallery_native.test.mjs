// The gallery tab of the Windows app: the page served by the real booth executable stores
// series through the service and reads them back with the operator's session.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import {
  addStoreSeries,
  detail,
  grid,
  holdRequests,
  openedDetail,
  openTile,
  seriesId,
  settled,
  shownDate,
  storeSeriesUpTo,
  turnPage,
  unlockGallery,
} from './gallery_support.mjs';
import { openPage, seriousViolations, useNativeBooth } from './support.mjs';

const native = useNativeBooth();

const galleryDir = () => join(native.booth.home, 'Pictures', 'Y4 Ruzodir');
const seriesDir = (id) => join(galleryDir(), 'Serier', id);
const june14 = new Date(2025, 5, 14, 15, 30).getTime();

async function boothPage(options = {}) {
  const booth = await native.startBooth();
  const page = await openPage(native.browser, options);
  await addStoreSeries(page);
  await page.goto(booth.address);
  return page;
}

// Opens a session with the service only; the page itself still counts as locked.
const serviceUnlock = (page) =>
  page.evaluate(async () => {
    const answer = await fetch('/api/admin/unlock', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Y4-Token': sessionStorage.getItem('token') },
      body: JSON.stringify({ pin: '9274' }),
    });
    return answer.status;
  });

const serviceLock = (page) =>
  page.evaluate(() => fetch('/api/admin/lock', { method: 'POST', headers: { 'X-Y4-Token': sessionStorage.getItem('token') } }));

// Unlocks with the code and opens the gallery tab.
async function openGallery(page) {
  await page.evaluate(() => window.Y4Admin.open('gallery'));
  await unlockGallery(page);
}

const choose = (page, label) => page.locator('.gallery-choices').getByRole('button', { name: label, exact: true }).click();

const storeSeries = (page, id) => page.evaluate((i) => window.storeSeries(i), id);

// Waits for every thumbnail of the grid to be loaded and answers their sizes and sources.
const thumbnails = async (page) => {
  await page.waitForFunction(() => [...document.querySelectorAll('.gallery-thumb')].every((img) => img.complete));
  return page.evaluate(() =>
    [...document.querySelectorAll('.gallery-thumb')].map((img) => ({
      src: new URL(img.src).pathname + new URL(img.src).search,
      size: `${img.naturalWidth}x${img.naturalHeight}`,
      alt: img.alt,
      loading: img.loading,
    })),
  );
};

describe('the gallery of the Windows app', () => {
  test('stores a series through the service, shows and exports it twice under two names', async () => {
    const page = await boothPage();
    const id = seriesId(1);
    await storeSeries(page, id);
    assert.deepEqual(readdirSync(seriesDir(id)).sort(), ['sheet.jpg', 'shot1.jpg', 'shot2.jpg', 'shot3.jpg', 'thumb.jpg']);
    utimesSync(seriesDir(id), june14 / 1000, june14 / 1000);
    const refused = await page.evaluate(() => window.storeSeries('NOT-A-SERIES').then(() => 'stored', (e) => e.message));
    assert.equal(refused, 'Kunde inte skriva serien till bildmappen.');

    await openGallery(page);
    const date = await shownDate(page, june14);
    assert.deepEqual(await grid(page), {
      view: 'list',
      status: '',
      labels: [`Öppna serien från ${date}, 3 bilder`],
      captions: [[date, '3 bilder']],
      pages: null,
    });
    assert.deepEqual(await thumbnails(page), [
      { src: `/api/gallery/image?id=${id}&part=thumb`, size: '352x198', alt: '', loading: 'lazy' },
    ]);
    assert.deepEqual(await seriousViolations(page), []);

    await openTile(page);
    assert.deepEqual(await detail(page), openedDetail(date, 'Spara JPEG i Bilder'));
    assert.deepEqual(await seriousViolations(page), []);

    await choose(page, 'Bildkarta');
    await page.waitForFunction(() => !document.querySelector('.gallery-full').hidden);
    assert.equal(await page.evaluate(() => document.querySelector('.gallery-full').naturalHeight), 180, 'the sheet');
    const names = [];
    for (let i = 0; i < 2; i++) {
      const before = await page.textContent('.gallery-status');
      await page.click('.gallery-download');
      // The button is disabled while the export runs and enabled with its answer.
      await page.waitForFunction(
        (previous) => {
          const status = document.querySelector('.gallery-status').textContent;
          return status !== previous && !document.querySelector('.gallery-download').disabled;
        },
        before,
      );
      const status = await page.textContent('.gallery-status');
      const [, name] = /^Sparad i Bilder\/Y4 Ruzodir\/Exporter som (Y4-sheet-[A-Z2-7]{26}\.jpg)\.$/.exec(status) ?? [];
      assert.ok(name, status);
      names.push(name);
    }
    assert.notEqual(names[0], names[1]);
    const stored = readFileSync(join(seriesDir(id), 'sheet.jpg'));
    for (const name of names) assert.deepEqual(readFileSync(join(galleryDir(), 'Exporter', name)), stored);

    // The session ends elsewhere: the export is refused and says so.
    await serviceLock(page);
    await page.click('.gallery-download');
    await page.waitForFunction(() => !document.querySelector('.gallery-download').disabled);
    assert.equal(await page.textContent('.gallery-status'), 'Kunde inte spara bilden i mappen Bilder.');
    assert.deepEqual(page.errors, []);
  });

  test('pages of 24, the page row, and a page that became empty falls back to the first', async () => {
    const page = await boothPage();
    await storeSeriesUpTo(page, 25);
    await openGallery(page);
    let seen = await grid(page);
    assert.equal(seen.labels.length, 24);
    assert.deepEqual(seen.pages, ['Sida 1', 'Nästa sida']);
    seen = await turnPage(page, 'Nästa sida');
    assert.equal(seen.labels.length, 1);
    assert.deepEqual(seen.pages, ['Föregående sida', 'Sida 2']);

    // One series goes away: the second page is empty now and the grid shows the only page.
    rmSync(seriesDir(seriesId(7)), { recursive: true });
    await page.evaluate(() => window.Y4Gallery.show(24));
    await settled(page);
    seen = await grid(page);
    assert.equal(seen.labels.length, 24);
    assert.equal(seen.pages, null, 'one page has no page row');
  });

  test('a single sheet shows only "Bildkarta" and its thumbnail made by the service', async () => {
    const page = await boothPage();
    const jpeg = await page.evaluate(async () => {
      const canvas = document.createElement('canvas');
      canvas.width = 300;
      canvas.height = 200;
      canvas.getContext('2d').fillRect(0, 0, 300, 200);
      const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', 0.9));
      return [...new Uint8Array(await blob.arrayBuffer())];
    });
    await storeSeries(page, seriesId(1));
    writeFileSync(join(galleryDir(), 'Y4-20250614-153000-1.jpg'), Buffer.from(jpeg));
    utimesSync(seriesDir(seriesId(1)), june14 / 1000 - 3600, june14 / 1000 - 3600);

    await openGallery(page);
    const date = await shownDate(page, june14);
    const seen = await grid(page);
    assert.deepEqual(seen.labels[0], `Öppna bildkartan från ${date}, Bildkarta`);
    assert.deepEqual(seen.captions[0], [date, 'Bildkarta']);
    assert.equal(seen.labels.length, 2);
    assert.deepEqual((await thumbnails(page))[0].size, '300x200');

    await openTile(page);
    const shown = await detail(page);
    assert.deepEqual(shown.choices, ['Bildkarta:true']);
    assert.equal(shown.image, `Bildkarta från ${date}`);
  });

  test('without a session the grid is refused with its text, and "Försök igen" works once there is one', async () => {
    const page = await boothPage();
    await storeSeries(page, seriesId(1));
    await openGallery(page);
    // The service ends the session while the page still shows the studio.
    await serviceLock(page);
    await page.click('#tab-gallery');
    await settled(page);
    assert.equal(
      (await grid(page)).status,
      'Kunde inte läsa bildmappen. Öppna Bilder igen och kontrollera administratörskoden.',
    );
    assert.equal(await serviceUnlock(page), 204);
    await page.click('text=Försök igen');
    await settled(page);
    assert.equal((await grid(page)).labels.length, 1);
  });

  test('leaving the tab while a page loads draws nothing when the answer comes', async () => {
    const page = await boothPage();
    await storeSeries(page, seriesId(1));
    await openGallery(page);
    const held = await holdRequests(page, (url) => url.pathname === '/api/gallery/series');
    const answered = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/gallery/series');
    await page.evaluate(() => {
      window.Y4Gallery.show();
    });
    await held.arrived;
    await page.click('#tab-test');
    held.release();
    await answered;
    // Give the page the turn in which it would draw.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
    const seen = await page.evaluate(() => {
      const content = document.getElementById('galleryContent');
      return { children: content.childElementCount, view: content.dataset.view ?? null };
    });
    assert.deepEqual(seen, { children: 0, view: null });
  });

  test('an image the service cannot give says so, and choosing it again tries again', async () => {
    const page = await boothPage();
    const id = seriesId(1);
    await storeSeries(page, id);
    const shot2 = join(seriesDir(id), 'shot2.jpg');
    const kept = readFileSync(shot2);
    rmSync(shot2);
    await openGallery(page);
    await openTile(page);
    await choose(page, 'Bild 2');
    await page.waitForFunction(() => document.querySelector('.gallery-status').textContent !== '');
    let seen = await detail(page);
    assert.equal(seen.status, 'Kunde inte öppna bilden. Välj den igen för att försöka på nytt.');
    assert.deepEqual([seen.image, seen.save], [null, 'Spara JPEG i Bilder:true']);

    writeFileSync(shot2, kept);
    await choose(page, 'Bild 2');
    await page.waitForFunction(() => !document.querySelector('.gallery-full').hidden);
    seen = await detail(page);
    assert.equal(seen.status, '');
    assert.match(seen.image, /^Bild 2 från /);
  });

  test('"Bild 2" and quickly "Bild 3" show and save only the third picture', async () => {
    const page = await boothPage();
    const id = seriesId(1);
    await storeSeries(page, id);
    await openGallery(page);
    await openTile(page);
    const held = await holdRequests(
      page,
      (url) => url.pathname === '/api/gallery/image' && url.searchParams.get('part') === 'shot2',
    );
    const secondAnswered = page.waitForResponse((r) => new URL(r.url()).searchParams.get('part') === 'shot2');
    await choose(page, 'Bild 2');
    await held.arrived;
    await choose(page, 'Bild 3');
    await page.waitForFunction(() => !document.querySelector('.gallery-full').hidden);
    held.release();
    await secondAnswered;
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
    const seen = await detail(page);
    assert.deepEqual(seen.choices, ['Bild 1:false', 'Bild 2:false', 'Bild 3:true', 'Bildkarta:false']);
    assert.match(seen.image, /^Bild 3 från /);
    // The picture shown is the third one: the same bytes the service holds.
    const shownBytes = await page.evaluate(async () => {
      const blob = await (await fetch(document.querySelector('.gallery-full').src)).blob();
      return [...new Uint8Array(await blob.arrayBuffer())];
    });
    assert.deepEqual(Buffer.from(shownBytes), readFileSync(join(seriesDir(id), 'shot3.jpg')));
    assert.notDeepEqual(Buffer.from(shownBytes), readFileSync(join(seriesDir(id), 'shot2.jpg')));

    const exported = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/gallery/export');
    await page.click('.gallery-download');
    assert.equal(new URL((await exported).url()).searchParams.get('part'), 'shot3');
    await page.waitForFunction(() => /^Sparad/.test(document.querySelector('.gallery-status').textContent));
    assert.match(await page.textContent('.gallery-status'), / som Y4-shot3-[A-Z2-7]{26}\.jpg\.$/);
    assert.ok(existsSync(join(galleryDir(), 'Exporter')));
  });
});
