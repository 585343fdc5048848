// Measures the cost of the operator's sheet design in Chromium (Debian's, headless), each
// against the plain sheet as its anchor in the same run, rounds interleaved; every round
// takes a new series first (the three shots drawn, and made into the finished tiles of the
// design's slots as the capture flow does it after each shot), outside the measured time:
//   compose: composing the 1200 x 1800 sheet with a frame and two text lines ("Med text"),
//            against composing the plain sheet (three pictures on white), each finished by
//            reading one pixel back so that the drawing has really been done (goal: at most
//            1.3 x); and against the same layout without frame and text, which shows what the
//            frame and the text add to the layout;
//   series:  making the three shots' tiles and composing, all the sheet costs per series,
//            against the plain sheet (whose shots need nothing);
//   review:  from the moment the last shot is taken until the review is on screen (the first
//            frame after it shows, plus a task), in a page whose saved design has the frame
//            and two lines, against a page with the plain design.
// It prints medians, the spread between the quartiles (the machine's noise) and the ratio of
// medians. The countdown waits are cut to nothing so that a series takes milliseconds.
// Usage: node bench/sheet_page.mjs [rounds]   (needs the page tests' npm packages)
import { join } from 'node:path';
import { designedSheet, fineClock, guestWithReviewRound, pageTests, printRatio, quickCountdowns, startSite } from './page_bench.mjs';

const { frameColour, makePng } = await import(join(pageTests, 'sheet_support.mjs'));

const rounds = Number(process.argv[2] || 30);

const designed = designedSheet;
const frame = makePng(1200, 1800, frameColour).toString('base64');

const { server, browser } = await startSite();

// A guest page whose saved design is `design` (the frame kept in IndexedDB when it asks for one).
async function guestPage(design) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await fineClock(context);
  const page = await context.newPage();
  await quickCountdowns(page);
  await page.goto(server.url);
  if (design) {
    await page.evaluate(async ([d, base64]) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const open = indexedDB.open('Y4RuzuvarSheet', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('frame');
      const db = await new Promise((resolve) => (open.onsuccess = () => resolve(open.result)));
      await new Promise((resolve) => {
        const t = db.transaction('frame', 'readwrite');
        t.objectStore('frame').put(new Blob([bytes], { type: 'image/png' }), 'frame');
        t.oncomplete = resolve;
      });
      db.close();
      localStorage.setItem('y4-sheet-design-v1', JSON.stringify(d));
    }, [design, frame]);
    await page.reload();
  }
  await page.evaluate(() => Promise.all([document.fonts.ready, window.Y4Sheet.loaded()]));
  if (!(await page.evaluate(() => window.crossOriginIsolated))) throw new Error('the page is not isolated: its clock is coarse');
  await guestWithReviewRound(page);
  await page.evaluate(([d, base64]) => {
    const draw = window.Y4Demo.draw;
    const shots = [0, 1, 2].map((i) => {
      const canvas = document.createElement('canvas');
      draw(canvas, i);
      return canvas;
    });
    const target = document.createElement('canvas');
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const framePicture = createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const bare = { ...d, lines: [], frame: false };
    const optionsOf = async (kind) => kind === 'designed' ? { design: d, frame: await framePicture }
      : kind === 'bare' ? { design: bare, frame: null } : { design: window.Y4Sheet.plainDesign(), frame: null };
    // A new series: the three shots taken and made ready for the design's slots as the booth
    // does it while the guest waits for the next shot.
    // A canvas puts its drawing off until it is used: the shots are finished (read back) before
    // anything is measured, as a camera frame is there when it is taken.
    const takeShots = () => shots.forEach((canvas, i) => {
      draw(canvas, i);
      canvas.getContext('2d').getImageData(0, 0, 1, 1);
    });
    const takeSeries = (options) => {
      takeShots();
      return shots.map((canvas, i) => window.Y4Sheet.prepare(canvas, i, options));
    };
    window.composeRound = async (kind) => {
      const options = await optionsOf(kind);
      const pictures = takeSeries(options);
      const start = performance.now();
      await window.Y4Sheet.draw(target, pictures, options);
      target.getContext('2d').getImageData(0, 0, 1, 1);
      return performance.now() - start;
    };
    // Everything the sheet costs per series: making the three shots ready and composing.
    window.seriesRound = async (kind) => {
      const options = await optionsOf(kind);
      takeShots();
      const start = performance.now();
      const pictures = shots.map((canvas, i) => window.Y4Sheet.prepare(canvas, i, options));
      await window.Y4Sheet.draw(target, pictures, options);
      target.getContext('2d').getImageData(0, 0, 1, 1);
      return performance.now() - start;
    };
  }, [designed, frame]);
  // One series first, so that nothing is measured cold.
  await page.evaluate(() => window.reviewRound());
  await page.waitForFunction(() => !window.Y4Capture.busy());
  await page.evaluate(async () => {
    for (const kind of ['designed', 'bare', 'plain']) {
      await window.seriesRound(kind);
      await window.composeRound(kind);
    }
  });
  return page;
}

try {
  const plainPage = await guestPage(null);
  const designedPage = await guestPage(designed);
  const times = { compose: [], plainCompose: [], layoutCompose: [], series: [], plainSeries: [], review: [], plainReview: [] };
  const steps = {
    compose: () => plainPage.evaluate(() => window.composeRound('designed')),
    plainCompose: () => plainPage.evaluate(() => window.composeRound('plain')),
    layoutCompose: () => plainPage.evaluate(() => window.composeRound('bare')),
    series: () => plainPage.evaluate(() => window.seriesRound('designed')),
    plainSeries: () => plainPage.evaluate(() => window.seriesRound('plain')),
    review: async () => {
      const ms = await designedPage.evaluate(() => window.reviewRound());
      await designedPage.waitForFunction(() => !window.Y4Capture.busy());
      return ms;
    },
    plainReview: async () => {
      const ms = await plainPage.evaluate(() => window.reviewRound());
      await plainPage.waitForFunction(() => !window.Y4Capture.busy());
      return ms;
    },
  };
  for (let round = 0; round < rounds; round++) {
    const order = round % 2
      ? ['layoutCompose', 'plainCompose', 'compose', 'plainSeries', 'series', 'plainReview', 'review']
      : ['compose', 'plainCompose', 'layoutCompose', 'series', 'plainSeries', 'review', 'plainReview'];
    for (const name of order) times[name].push(await steps[name]());
  }
  const line = (name, anchor) => printRatio(times, name, anchor, 2);
  console.log(`Chromium ${browser.version()}, ${rounds} rounds, interleaved`);
  line('compose', 'plainCompose');
  line('compose', 'layoutCompose');
  line('series', 'plainSeries');
  line('review', 'plainReview');
} finally {
  await browser.close();
  await server.close();
}
