// Measures the time from a series stored to its share code on screen in the booth page
// (Debian's headless Chromium against the real booth), against an anchor in the same page,
// rounds interleaved:
//   code:   from the page's "stored" event until the QR code of the series' link is decoded
//           and on screen (the first frame after it shows, plus a task);
//   anchor: a no-op change to the review that waits for the same frame.
// The share listener is on at an address of a veth pair of the run's own (as in the page
// tests' phone network), so this runs as root in a network of its own:
//   tests/support/private-network.sh node bench/share_page.mjs [rounds]
// (needs the page tests' npm packages). Prints medians, the quartiles and the ratio.
import { randomUUID } from 'node:crypto';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const pageTests = join(here, '..', 'tests', 'page');
process.env.Y4_BOOTH_EXECUTABLE ||= join(here, '..', 'build', 'y4-ruzuvar');
const { launchBrowser, startBooth } = await import(join(pageTests, 'support.mjs'));
const { boothAddress, startPhoneNetwork } = await import(join(pageTests, 'phone_network.mjs'));
const { summary } = await import(join(here, 'page_bench.mjs'));

const rounds = Number(process.argv[2] || 50);

const phone = await startPhoneNetwork();
let booth;
let browser;
try {
  booth = await startBooth();
  browser = await launchBrowser();
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(booth.address);
  // Unlock and turn sharing on through the page's own commands.
  await page.evaluate(async (address) => {
    const token = sessionStorage.getItem('token');
    const post = (path, body) => fetch(path, { method: 'POST', headers: { 'X-Y4-Token': token }, body: JSON.stringify(body) });
    await post('/api/admin/unlock', { pin: '9274' });
    const answer = await post('/api/share/settings', { enabled: true, address, port: 41877 });
    if (!answer.ok) throw new Error(await answer.text());
  }, boothAddress);
  await page.evaluate(() => {
    const review = document.getElementById('review');
    review.hidden = false;
    const onScreen = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0)));
    window.codeRound = async (id) => {
      const start = performance.now();
      window.dispatchEvent(new CustomEvent('y4stored', { detail: { id } }));
      for (;;) {
        const block = document.getElementById('shareCodes');
        const image = document.getElementById('shareLinkCode');
        if (block && !block.hidden && (block.dataset.link || '').includes(id) && image.src) {
          await image.decode();
          return (await onScreen()) - start;
        }
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
    };
    window.anchorRound = async () => {
      const start = performance.now();
      review.dataset.round = String(start);
      return (await onScreen()) - start;
    };
  });
  const code = [];
  const anchor = [];
  for (let i = 0; i < rounds; i++) {
    code.push(await page.evaluate((id) => window.codeRound(id), randomUUID()));
    anchor.push(await page.evaluate(() => window.anchorRound()));
  }
  const c = summary(code);
  const a = summary(anchor);
  const ms = (v) => v.toFixed(2);
  console.log(`series stored to code on screen: median ${ms(c.median)} ms (quartiles ${ms(c.q1)}-${ms(c.q3)}), ${rounds} rounds`);
  console.log(`anchor (a frame after a no-op change): median ${ms(a.median)} ms (quartiles ${ms(a.q1)}-${ms(a.q3)})`);
  console.log(`code/anchor: ${(c.median / a.median).toFixed(2)}`);
} finally {
  await browser?.close();
  await booth?.stop();
  await phone.stop();
}
