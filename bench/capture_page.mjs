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
import { guestWithReviewRound, printRatio, quickCountdowns, startSite } from './page_bench.mjs';

const rounds = Number(process.argv[2] || 30);

const { server, browser } = await startSite();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await quickCountdowns(page);
  await page.goto(server.url);
  await page.evaluate(() => document.fonts.ready);
  await guestWithReviewRound(page);
  await page.evaluate(() => {
    const onScreen = window.nextFrameAt;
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
  const line = (name, anchor) => printRatio(times, name, anchor, 1);
  console.log(`Chromium ${browser.version()}, ${rounds} rounds, interleaved`);
  line('review', 'frame');
  line('jpeg', 'pixels');
} finally {
  await browser.close();
  await server.close();
}
