// The gallery tab of the website: series kept in the browser's IndexedDB, the paged grid, the
// detail view with its downloads, and what the tab shows when the browser storage fails.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';
import {
  addStoreSeries,
  detail,
  openedDetail,
  openTile,
  grid,
  seriesId,
  settled,
  shownDate,
  storeSeriesUpTo,
  turnPage,
  unlockGallery,
} from './gallery_support.mjs';
import { openPage, seriousViolations, useWebsite } from './support.mjs';

const site = useWebsite();

const ids = {
  a: '0a000000-0000-4000-8000-000000000000',
  b: '0b000000-0000-4000-8000-000000000000',
  c: '0c000000-0000-4000-8000-000000000000',
};

// Opens the website with window.storeSeries (see gallery_support.mjs).
async function website(options = {}) {
  const page = await openPage(site.browser, options);
  if (options.clock) await page.clock.setFixedTime(options.clock);
  await addStoreSeries(page);
  await page.goto(site.server.url);
  return page;
}

async function openGallery(page) {
  await page.click('#tab-gallery');
  await unlockGallery(page);
}

// Opens tile number `index`, shows the part and downloads it: the suggested name and the bytes.
async function download(page, index, label = 'Bild 1') {
  await page.locator('.gallery-tile').nth(index).click();
  await page.getByRole('button', { name: label, exact: true }).click();
  await page.waitForFunction(() => !document.querySelector('.gallery-download').disabled);
  const [file] = await Promise.all([page.waitForEvent('download'), page.click('.gallery-download')]);
  const name = file.suggestedFilename();
  const bytes = readFileSync(await file.path());
  await page.click('.gallery-back');
  await settled(page);
  return { name, bytes };
}

describe('the gallery of the website', () => {
  test('an empty gallery says so', async () => {
    const page = await website();
    await openGallery(page);
    const seen = await page.evaluate(() => {
      const empty = document.querySelector('#galleryContent .gallery-empty');
      return { heading: empty.querySelector('h2').textContent, text: empty.querySelector('p').textContent };
    });
    assert.deepEqual(seen, { heading: 'Inga bilder ännu', text: 'Ta en serie i fotobåset så visas den här.' });
    assert.equal((await grid(page)).view, 'list');
  });

  test('a stored series survives a reload and lists as "3 bilder" in the stored layout', async () => {
    const page = await website({ clock: new Date(2025, 5, 14, 15, 30) });
    await page.evaluate((id) => window.storeSeries(id), ids.a);
    await page.reload();
    await openGallery(page);
    const date = await shownDate(page, new Date(2025, 5, 14, 15, 30).getTime());
    assert.match(date, /^14 juni 2025/);
    assert.deepEqual(await grid(page), {
      view: 'list',
      status: '',
      labels: [`Öppna serien från ${date}, 3 bilder`],
      captions: [[date, '3 bilder']],
      pages: null,
    });
    // Other pages of the same site read this layout: database version 1, two stores, one index.
    const stored = await page.evaluate(
      (id) =>
        new Promise((resolve, reject) => {
          const request = indexedDB.open('Y4RuzuvarGallery');
          request.onerror = () => reject(request.error);
          request.onsuccess = () => {
            const db = request.result;
            const tx = db.transaction(['series', 'images']);
            const series = tx.objectStore('series');
            const index = series.index('byDate');
            const out = { version: db.version, keyPath: series.keyPath, index: index.keyPath };
            series.get(id).onsuccess = (e) => {
              const { thumb, ...rest } = e.target.result;
              out.record = { ...rest, thumb: thumb.type };
            };
            tx.objectStore('images').getAllKeys().onsuccess = (e) => (out.images = e.target.result);
            tx.oncomplete = () => {
              db.close();
              resolve(out);
            };
          };
        }),
      ids.a,
    );
    assert.deepEqual(stored, {
      version: 1,
      keyPath: 'id',
      index: ['created', 'id'],
      record: { id: ids.a, created: new Date(2025, 5, 14, 15, 30).getTime(), count: 3, thumb: 'image/jpeg' },
      images: ['shot1', 'shot2', 'shot3', 'sheet'].sort().map((part) => [ids.a, part]),
    });
    assert.deepEqual(await seriousViolations(page), []);
    assert.deepEqual(page.errors, []);
  });

  test('lists newest first, equal times by the larger id, and downloads under the series names', async () => {
    const start = new Date(2025, 0, 2, 10, 0).getTime();
    const page = await website({ clock: start });
    // a and c at the same moment, b a minute later.
    await page.evaluate((id) => window.storeSeries(id, 10), ids.a);
    await page.evaluate((id) => window.storeSeries(id, 120), ids.c);
    await page.clock.setFixedTime(start + 60000);
    await page.evaluate((id) => window.storeSeries(id, 240), ids.b);
    await openGallery(page);
    const names = [];
    for (let i = 0; i < 3; i++) names.push((await download(page, i)).name);
    assert.deepEqual(names, [`Y4-${ids.b}-shot1.jpg`, `Y4-${ids.c}-shot1.jpg`, `Y4-${ids.a}-shot1.jpg`]);

    // Each part downloads the JPEG the gallery stored, under its own name.
    const parts = { 'Bild 2': 'shot2', 'Bild 3': 'shot3', Bildkarta: 'sheet' };
    for (const [label, part] of Object.entries(parts)) {
      const { name, bytes } = await download(page, 0, label);
      assert.equal(name, `Y4-${ids.b}-${part}.jpg`);
      assert.deepEqual([bytes[0], bytes[1], bytes.at(-2), bytes.at(-1)], [0xff, 0xd8, 0xff, 0xd9]);
    }
    assert.deepEqual(page.errors, []);
  });

  test('pages of 24, the page row, and an empty page past the end falls back to the first', async () => {
    const page = await website();
    await storeSeriesUpTo(page, 24);
    await openGallery(page);
    let seen = await grid(page);
    assert.equal(seen.labels.length, 24);
    assert.equal(seen.pages, null, 'one page has no page row');

    await page.evaluate((id) => window.storeSeries(id), seriesId(25));
    seen = await grid(page);
    assert.equal(seen.labels.length, 24, 'a series stored while the grid shows redraws its first page');
    assert.deepEqual(seen.pages, ['Sida 1', 'Nästa sida']);
    seen = await turnPage(page, 'Nästa sida');
    assert.equal(seen.labels.length, 1);
    assert.deepEqual(seen.pages, ['Föregående sida', 'Sida 2']);
    assert.deepEqual((await turnPage(page, 'Föregående sida')).pages, ['Sida 1', 'Nästa sida']);

    await page.evaluate(() => window.Y4Gallery.show(48));
    await settled(page);
    seen = await grid(page);
    assert.equal(seen.labels.length, 24);
    assert.deepEqual(seen.pages, ['Sida 1', 'Nästa sida']);
    for (const start of [-1, 1.5, '24']) {
      await page.evaluate((s) => window.Y4Gallery.show(s), start);
      await settled(page);
      assert.deepEqual((await grid(page)).pages, ['Sida 1', 'Nästa sida'], `show(${JSON.stringify(start)})`);
    }
  });

  test('a database that cannot open shows its text, and "Försök igen" works once it can', async () => {
    const page = await website();
    // Another version of the site left the database at a newer version.
    await page.evaluate(
      () =>
        new Promise((resolve) => {
          const request = indexedDB.open('Y4RuzuvarGallery', 2);
          request.onsuccess = () => {
            request.result.close();
            resolve();
          };
        }),
    );
    await openGallery(page);
    assert.equal((await grid(page)).status, 'Kunde inte läsa de lokalt sparade bilderna.');
    const rejection = await page.evaluate((id) => window.storeSeries(id).then(() => 'stored', (e) => e.name), ids.a);
    assert.equal(rejection, 'VersionError');

    await page.evaluate(
      () =>
        new Promise((resolve) => {
          indexedDB.deleteDatabase('Y4RuzuvarGallery').onsuccess = resolve;
        }),
    );
    await page.click('text=Försök igen');
    await settled(page);
    assert.equal(await page.textContent('.gallery-empty h2'), 'Inga bilder ännu');
    await page.evaluate((id) => window.storeSeries(id), ids.a);
    assert.equal((await grid(page)).labels.length, 1);
  });

  test('a canvas that gives no JPEG rejects the series and stores nothing', async () => {
    const page = await website();
    const message = await page.evaluate(async (id) => {
      const empty = document.createElement('canvas');
      empty.width = 0;
      const good = document.createElement('canvas');
      good.width = 160;
      good.height = 90;
      try {
        await window.Y4Gallery.capture(id, [good, empty, good], good);
        return 'stored';
      } catch (error) {
        return error.message;
      }
    }, ids.a);
    assert.equal(message, 'Kunde inte skapa en JPEG-bild.');
    await openGallery(page);
    assert.equal(await page.textContent('.gallery-empty h2'), 'Inga bilder ännu');
  });

  test('a series the browser refuses to store rejects and leaves no part of it behind', async () => {
    const page = await website();
    // The browser refuses the second image (as it would a value it cannot store).
    const message = await page.evaluate(async (id) => {
      const put = IDBObjectStore.prototype.put;
      IDBObjectStore.prototype.put = function (value, key) {
        if (Array.isArray(key) && key[1] === 'shot2') throw new DOMException('refused', 'DataError');
        return put.call(this, value, key);
      };
      try {
        await window.storeSeries(id);
        return 'stored';
      } catch (error) {
        return error.message;
      } finally {
        IDBObjectStore.prototype.put = put;
      }
    }, ids.a);
    assert.equal(message, 'Lagringen avbröts.');
    await openGallery(page);
    assert.equal(await page.textContent('.gallery-empty h2'), 'Inga bilder ännu');
  });

  test('the detail view: back, date, choices, the failures of one image, object URLs released', async () => {
    const page = await website({ clock: new Date(2025, 5, 14, 15, 30) });
    await page.addInitScript(() => {
      window.liveUrls = new Set();
      const create = URL.createObjectURL;
      const revoke = URL.revokeObjectURL;
      URL.createObjectURL = (blob) => {
        const url = create(blob);
        window.liveUrls.add(url);
        return url;
      };
      URL.revokeObjectURL = (url) => {
        window.liveUrls.delete(url);
        revoke(url);
      };
    });
    await page.reload();
    await page.evaluate(async ([a, b]) => {
      await window.storeSeries(a);
      await window.storeSeries(b);
    }, [ids.a, ids.b]);
    // Break two images of series a: one missing, one that is no picture.
    await page.evaluate(
      (id) =>
        new Promise((resolve) => {
          indexedDB.open('Y4RuzuvarGallery', 1).onsuccess = (e) => {
            const db = e.target.result;
            const tx = db.transaction('images', 'readwrite');
            tx.objectStore('images').delete([id, 'shot2']);
            tx.objectStore('images').put(new Blob(['no picture'], { type: 'image/jpeg' }), [id, 'shot3']);
            tx.oncomplete = () => {
              db.close();
              resolve();
            };
          };
        }),
      ids.a,
    );
    const live = () => page.evaluate(() => window.liveUrls.size);
    await openGallery(page);
    assert.equal(await live(), 2, 'one URL per thumbnail');

    await openTile(page, 1);
    const date = await shownDate(page, new Date(2025, 5, 14, 15, 30).getTime());
    assert.deepEqual(await detail(page), openedDetail(date, 'Ladda ner JPEG'));
    assert.equal(await live(), 1, 'the grid went, the image shown stays');
    assert.deepEqual(await seriousViolations(page), []);

    const cases = [
      { label: 'Bild 2', status: 'Kunde inte öppna bilden. Välj den igen för att försöka på nytt.', urls: 0 },
      { label: 'Bild 3', status: 'Kunde inte visa bilden.', urls: 1 },
      { label: 'Bildkarta', status: '', urls: 1 },
    ];
    for (const { label, status, urls } of cases) {
      await page.getByRole('button', { name: label, exact: true }).click();
      await page.waitForFunction(
        () => document.querySelector('.gallery-status').textContent !== '' || !document.querySelector('.gallery-full').hidden,
      );
      const seen = await detail(page);
      assert.equal(seen.status, status, label);
      assert.equal(seen.image, status ? null : `${label} från ${date}`, label);
      assert.equal(seen.save.endsWith(String(Boolean(status))), true, `${label}: save ${seen.save}`);
      assert.equal(await live(), urls, label);
    }

    // A series stored meanwhile leaves the detail view as it is.
    const before = await detail(page);
    await page.evaluate((id) => window.storeSeries(id), ids.c);
    assert.deepEqual(await detail(page), before);

    await page.click('.gallery-back');
    await settled(page);
    const focused = await page.evaluate(() => [...document.querySelectorAll('.gallery-tile')].indexOf(document.activeElement));
    assert.equal(focused, 2, 'back in the grid (c, b, a), the series just seen has the focus');
    assert.equal(await live(), 3);
    await page.click('#tab-test');
    assert.equal(await live(), 0, 'leaving the tab releases everything');
    assert.deepEqual(
      await page.evaluate(() => [document.getElementById('galleryContent').childElementCount, 'view' in document.getElementById('galleryContent').dataset]),
      [0, false],
    );
  });
});
