// Measures two costs of the guest's series in Chromium (Debian's, headless), each against an
// anchor in the same page, rounds interleaved:
//   review: from the moment the last shot is taken until the review is on screen (the first
//           frame after it shows, plus a task), against an anchor of a no-op change that waits
//           for the same frame;
//   jpeg:   encoding the 1200 x 1800 sheet as JPEG at quality 0.95, against an anchor of
//           reading the sheet's pixels once (getImageData), a memory-bound copy of its size.
// It prints medians, the spread between the quartiles (the machine's noise) and the ratio of
// medians. The countdown waits are cut to nothing so that a series takes milliseconds.
// Usage: node bench/capture_page.mjs [rounds]   (needs the page tests' npm packages)
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const pageTests = join(here, '..', 'tests', 'page');
const require = createRequire(join(pageTests, 'package.json'));
const { chromium } = require('playwright-core');
const { startStaticServer } = await import(join(pageTests, 'support.mjs'));
const { galleryStandIn, scenesStandIn } = await import(join(pageTests, 'capture_support.mjs'));

const rounds = Number(process.argv[2] || 30);

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5), q1: at(0.25), q3: at(0.75) };
}

const server = await startStaticServer({ '/scenes.js': scenesStandIn, '/gallery.js': galleryStandIn });
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--no-first-run', '--disable-gpu', '--disable-dev-shm-usage', '--disable-background-networking'],
});
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.addInitScript(() => {
    const setTimer = window.setTimeout.bind(window);
    // The countdown steps (1000 ms) and the wait for the photo light (350 ms) pass at once.
    window.setTimeout = (fn, ms, ...rest) => setTimer(fn, ms >= 350 && ms <= 1000 ? 0 : ms, ...rest);
  });
  await page.goto(server.url);
  await page.evaluate(() => document.fonts.ready);
  await page.check('#demoCamera');
  await page.click('#startGuest');
  await page.waitForFunction(() => document.body.dataset.view === 'guest');
  await page.evaluate(() => {
    const draw = window.Y4Demo.draw;
    window.Y4Demo.draw = (canvas, i) => {
      draw(canvas, i);
      if (canvas.id === 'shot3') window.lastShotAt = performance.now();
    };
    const onScreen = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0)));
    window.reviewRound = () =>
      new Promise((resolve) => {
        const review = document.getElementById('review');
        const watch = new MutationObserver(async () => {
          if (review.hidden) return;
          watch.disconnect();
          resolve((await onScreen()) - window.lastShotAt);
        });
        watch.observe(review, { attributes: true, attributeFilter: ['hidden'] });
        document.getElementById('snap').click();
      });
    window.frameRound = async () => {
      const start = performance.now();
      document.getElementById('status').dataset.tick = String(start);
      return (await onScreen()) - start;
    };
    const sheet = document.getElementById('photo');
    window.jpegRound = async () => {
      const start = performance.now();
      await new Promise((resolve) => sheet.toBlob(resolve, 'image/jpeg', 0.95));
      return performance.now() - start;
    };
    window.pixelsRound = async () => {
      const start = performance.now();
      sheet.getContext('2d').getImageData(0, 0, sheet.width, sheet.height);
      return performance.now() - start;
    };
  });
  const times = { review: [], frame: [], jpeg: [], pixels: [] };
  // One series first, so that the sheet holds pictures and nothing is measured cold.
  await page.evaluate(() => window.reviewRound());
  await page.waitForFunction(() => !window.Y4Capture.busy());
  for (let round = 0; round < rounds; round++) {
    for (const name of round % 2 ? ['frame', 'review', 'pixels', 'jpeg'] : ['review', 'frame', 'jpeg', 'pixels']) {
      times[name].push(await page.evaluate((n) => window[`${n}Round`](), name));
      if (name === 'review') await page.waitForFunction(() => !window.Y4Capture.busy());
    }
  }
  const line = (name, anchor) => {
    const a = summary(times[name]);
    const b = summary(times[anchor]);
    const ms = (s) => `median ${s.median.toFixed(1)} ms (quartiles ${s.q1.toFixed(1)}-${s.q3.toFixed(1)})`;
    console.log(`${name}: ${ms(a)}; anchor ${anchor}: ${ms(b)}; ratio of medians ${(a.median / b.median).toFixed(2)}`);
  };
  console.log(`Chromium ${browser.version()}, ${rounds} rounds, interleaved`);
  line('review', 'frame');
  line('jpeg', 'pixels');
} finally {
  await browser.close();
  await server.close();
}
