// Shared steps of the page benchmarks in Chromium (Debian's, headless): the website served with
// the page tests' stand-ins, a clock fine enough for steps of a millisecond, countdowns cut to
// nothing, the review round of a series and the medians of the rounds.
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const pageTests = join(here, '..', 'tests', 'page');
const require = createRequire(join(pageTests, 'package.json'));
const { chromium } = require('playwright-core');
const { startStaticServer } = await import(join(pageTests, 'support.mjs'));
const { galleryStandIn, scenesStandIn } = await import(join(pageTests, 'capture_support.mjs'));

// The operator's design measured: the text layout with two lines and a frame.
export const designedSheet = {
  layout: 'withText', background: '#fbf6ec',
  lines: [
    { text: 'Annas och Eriks bröllop', font: 'lilita', size: 84, color: '#360034', place: 'middle' },
    { text: '12 juni 2027', font: 'sourceSemibold', size: 56, color: '#942146', place: 'middle' },
  ],
  frame: true, shareCode: false, sharePlace: 'bottomRight',
};

// The median and the quartiles of the measured values.
export function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5), q1: at(0.25), q3: at(0.75) };
}

// Prints the medians of `times[name]` and of its anchor `times[anchor]`, their quartiles and the
// ratio of medians, the times shown with `digits` decimals.
export function printRatio(times, name, anchor, digits) {
  const a = summary(times[name]);
  const b = summary(times[anchor]);
  const ms = (s) => `median ${s.median.toFixed(digits)} ms (quartiles ${s.q1.toFixed(digits)}-${s.q3.toFixed(digits)})`;
  console.log(`${name}: ${ms(a)}; anchor ${anchor}: ${ms(b)}; ratio of medians ${(a.median / b.median).toFixed(2)}`);
}

// The website with the light scenes and the gallery view stood in, and Chromium to open it;
// the caller closes both.
export async function startSite() {
  const server = await startStaticServer({ '/scenes.js': scenesStandIn, '/gallery.js': galleryStandIn });
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--no-first-run', '--disable-gpu', '--disable-dev-shm-usage', '--disable-background-networking'],
  });
  return { server, browser };
}

// A page isolated from other origins reads the clock to 5 microseconds rather than 100, so
// that steps of a millisecond can be told apart.
export async function fineClock(context) {
  await context.route('**/*', async (route) => {
    const answer = await route.fetch();
    const headers = { ...answer.headers(), 'cross-origin-opener-policy': 'same-origin', 'cross-origin-embedder-policy': 'require-corp' };
    await route.fulfill({ response: answer, headers });
  });
}

// The countdown steps (1000 ms) and the wait for the photo light (350 ms) of the page pass at once.
export function quickCountdowns(page) {
  return page.addInitScript(() => {
    const setTimer = window.setTimeout.bind(window);
    window.setTimeout = (fn, ms, ...rest) => setTimer(fn, ms >= 350 && ms <= 1000 ? 0 : ms, ...rest);
  });
}

// Starts the guest view with the test subject and gives the page window.reviewRound(): a series
// taken, answering the time from its last shot until the review is on screen (the first frame
// after it shows, plus a task).
export async function guestWithReviewRound(page) {
  await page.check('#demoCamera');
  await page.click('#startGuest');
  await page.waitForFunction(() => document.body.dataset.view === 'guest');
  await page.evaluate(() => {
    const draw = window.Y4Demo.draw;
    window.Y4Demo.draw = (canvas, i) => {
      draw(canvas, i);
      if (canvas.id === 'shot3') window.lastShotAt = performance.now();
    };
    window.nextFrameAt = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0)));
    window.reviewRound = () =>
      new Promise((resolve) => {
        const review = document.getElementById('review');
        const watch = new MutationObserver(async () => {
          if (review.hidden) return;
          watch.disconnect();
          resolve((await window.nextFrameAt()) - window.lastShotAt);
        });
        watch.observe(review, { attributes: true, attributeFilter: ['hidden'] });
        document.getElementById('snap').click();
      });
  });
}
