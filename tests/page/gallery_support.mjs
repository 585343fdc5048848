// Helpers shared by the gallery tests of both modes.

// Adds window.storeSeries(id, hue) to the page: three small pictures and a sheet in one colour
// handed to the gallery, as the capture flow does after a series.
export function addStoreSeries(page) {
  return page.addInitScript(() => {
    window.storeSeries = (id, hue = 200) => {
      const canvas = (width, height, lightness) => {
        const c = document.createElement('canvas');
        c.width = width;
        c.height = height;
        const g = c.getContext('2d');
        g.fillStyle = `hsl(${hue} 70% ${lightness}%)`;
        g.fillRect(0, 0, width, height);
        return c;
      };
      const shots = [30, 50, 70].map((lightness) => canvas(160, 90, lightness));
      return window.Y4Gallery.capture(id, shots, canvas(120, 180, 40));
    };
  });
}

export const seriesId = (n) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;

// Waits until the tab shows something and has finished loading (its status line no longer
// says so).
export const settled = (page) =>
  page.waitForFunction(() => {
    const content = document.getElementById('galleryContent');
    const status = content.querySelector('.gallery-status');
    return Boolean(content.dataset.view) && (!status || status.textContent !== 'Hämtar bilder…');
  });

// Stores series 1 to `count` (see seriesId) one after the other.
export const storeSeriesUpTo = (page, count) =>
  page.evaluate(
    async (list) => {
      for (const id of list) await window.storeSeries(id);
    },
    Array.from({ length: count }, (_, i) => seriesId(i + 1)),
  );

// Enters the operator's code in the dialog that asked for it, for the gallery tab, and waits
// until the tab shows.
export async function unlockGallery(page) {
  await page.fill('#admin-pin', '9274');
  await page.click('#admin-unlock');
  await page.waitForFunction(() => document.body.dataset.tab === 'gallery');
  await settled(page);
}

// Follows the grid's page link `label` ("Nästa sida", "Föregående sida"); what the grid shows
// then.
export async function turnPage(page, label) {
  await page.click(`text=${label}`);
  await settled(page);
  return grid(page);
}

// What the grid shows.
export const grid = (page) =>
  page.evaluate(() => {
    const content = document.getElementById('galleryContent');
    const pages = content.querySelector('.gallery-pages');
    return {
      view: content.dataset.view,
      status: content.querySelector('.gallery-status')?.textContent ?? null,
      labels: [...content.querySelectorAll('.gallery-tile')].map((t) => t.getAttribute('aria-label')),
      captions: [...content.querySelectorAll('.gallery-caption')].map((c) => [...c.children].map((e) => e.textContent)),
      pages: pages ? [...pages.children].map((e) => e.textContent) : null,
    };
  });

// Opens tile number `index` of the grid and waits until the detail view shows its picture.
export async function openTile(page, index = 0) {
  await page.locator('.gallery-tile').nth(index).click();
  await page.waitForFunction(() => !document.querySelector('.gallery-full').hidden);
}

// What the detail view shows (see detail below) as a series from `shownDate` opens, with `save`
// on its save button.
export const openedDetail = (shownDate, save) => ({
  view: 'detail',
  order: ['gallery-back', 'gallery-date', 'gallery-detail-actions', 'gallery-status', 'gallery-full'],
  focused: 'gallery-back',
  date: shownDate,
  group: 'Välj foto eller bildkarta',
  choices: ['Bild 1:true', 'Bild 2:false', 'Bild 3:false', 'Bildkarta:false'],
  save: `${save}:false`,
  status: '',
  image: `Bild 1 från ${shownDate}`,
});

// What the detail view shows.
export const detail = (page) =>
  page.evaluate(() => {
    const content = document.getElementById('galleryContent');
    const image = content.querySelector('.gallery-full');
    const save = content.querySelector('.gallery-download');
    return {
      view: content.dataset.view,
      order: [...content.children].map((e) => e.className),
      focused: document.activeElement.className,
      date: content.querySelector('.gallery-date').textContent,
      group: content.querySelector('.gallery-choices').getAttribute('aria-label'),
      choices: [...content.querySelectorAll('.gallery-choices button')].map((b) => `${b.textContent}:${b.getAttribute('aria-pressed')}`),
      save: `${save.textContent}:${save.disabled}`,
      status: content.querySelector('.gallery-status').textContent,
      image: image.hidden ? null : image.alt,
    };
  });

// A date as the page shows it (the browser's Swedish long date and short time).
export const shownDate = (page, time) =>
  page.evaluate((t) => new Date(t).toLocaleString('sv-SE', { dateStyle: 'long', timeStyle: 'short' }), time);

// Holds requests that match until release() is called; `arrived` settles with the first one.
export async function holdRequests(page, matches) {
  let release;
  const gate = new Promise((resolve) => (release = resolve));
  let arrive;
  const arrived = new Promise((resolve) => (arrive = resolve));
  await page.route(matches, async (route) => {
    arrive();
    await gate;
    // The page may have gone meanwhile; the request then has nowhere to go.
    await route.continue().catch(() => {});
  });
  return { arrived, release };
}
