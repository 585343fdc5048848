// Measures the first page of the gallery tab in the Windows app: from Y4Gallery.show(0) until
// every one of its 24 thumbnails is decoded, in Debian's chromium against the running booth
// (headless, a home of its own).
//  - warm: 24 series whose thumbnails the booth stored with them (served as files);
//  - cold: 24 single sheets of 1200 x 1800, whose thumbnails the booth makes on request;
//  - anchor: the same 24 stored thumbnail files as plain images from a minimal node server.
// Rounds are interleaved (anchor, warm, cold) and each measurement loads the page afresh, so no
// image comes from the browser's memory. Prints the medians and their ratios to the anchor.
// Needs the page tests' npm packages (tests/page/install-modules.sh) and build/y4-ruzuvar. The
// booth binds the shared port 41876: keep other booths and page tests off it meanwhile.
// Usage: node bench/gallery_page.mjs [rounds]
import { copyFileSync, mkdirSync, readFileSync, utimesSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
process.env.Y4_BOOTH_EXECUTABLE ||= join(root, 'build', 'y4-ruzuvar');
const { launchBrowser, startBooth } = await import(join(root, 'tests', 'page', 'support.mjs'));

const rounds = Number(process.argv[2]) || 15;
const pageSize = 24;
const viewport = { width: 1280, height: 1600 }; // the whole first page within reach of lazy loading

// Fills the booth through the page: 24 series of realistic size (three 1008 x 567 pictures, a
// 1200 x 1800 sheet) stored by the gallery itself.
async function storeSeries(page) {
  return page.evaluate(async (count) => {
    const canvas = (width, height, hue) => {
      const c = document.createElement('canvas');
      c.width = width;
      c.height = height;
      const g = c.getContext('2d');
      const gradient = g.createLinearGradient(0, 0, width, height);
      gradient.addColorStop(0, `hsl(${hue} 60% 30%)`);
      gradient.addColorStop(1, `hsl(${hue + 90} 70% 80%)`);
      g.fillStyle = gradient;
      g.fillRect(0, 0, width, height);
      for (let i = 0; i < 400; i++) {
        g.fillStyle = `hsl(${(hue + i * 7) % 360} 50% ${20 + (i % 60)}%)`;
        g.fillRect((i * 97) % width, (i * 53) % height, 24 + (i % 40), 12 + (i % 30));
      }
      return c;
    };
    const ids = [];
    for (let n = 0; n < count; n++) {
      const id = crypto.randomUUID();
      const shots = [0, 1, 2].map((k) => canvas(1008, 567, n * 13 + k * 40));
      await window.Y4Gallery.capture(id, shots, canvas(1200, 1800, n * 13));
      ids.push(id);
    }
    return ids;
  }, pageSize);
}

// Time from show(0) until every thumbnail of the grid is decoded, in milliseconds.
const timeFirstPage = (page) =>
  page.evaluate(async (count) => {
    // The tab as the operator sees it (lazy thumbnails load only where they can be seen); the
    // page itself is locked, the service session is open.
    document.getElementById('testPanel').hidden = true;
    document.getElementById('galleryPanel').hidden = false;
    const content = document.getElementById('galleryContent');
    const start = performance.now();
    const drawn = new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (content.querySelectorAll('.gallery-thumb').length === count) {
          observer.disconnect();
          resolve();
        }
      });
      observer.observe(content, { childList: true, subtree: true });
    });
    window.Y4Gallery.show(0);
    await drawn;
    await Promise.all([...content.querySelectorAll('.gallery-thumb')].map((img) => img.decode()));
    return performance.now() - start;
  }, pageSize);

// The same thumbnail files as plain images: what loading and decoding them costs by itself.
const timePlainImages = (page, urls) =>
  page.evaluate(async (list) => {
    const start = performance.now();
    const images = list.map((url) => {
      const img = new Image(352, 198);
      img.src = url;
      document.body.append(img);
      return img;
    });
    await Promise.all(images.map((img) => img.decode()));
    return performance.now() - start;
  }, urls);

function startFileServer(files) {
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://localhost').pathname;
    if (path === '/') return response.writeHead(200, { 'Content-Type': 'text/html' }).end('<!doctype html><title>-</title>');
    const file = files.get(path);
    if (!file) return response.writeHead(404).end();
    response.writeHead(200, { 'Content-Type': 'image/jpeg', 'Cache-Control': 'no-store' }).end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

let browser;
let booth;
let fileServer;
try {
  booth = await startBooth();
  browser = await launchBrowser();
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  await page.goto(booth.address);
  const unlocked = await page.evaluate(async () => {
    const answer = await fetch('/api/admin/unlock', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Y4-Token': sessionStorage.getItem('token') },
      body: JSON.stringify({ pin: '9274' }),
    });
    return answer.status;
  });
  if (unlocked !== 204) throw new Error(`unlock answered ${unlocked}`);

  const gallery = join(booth.home, 'Pictures', 'Y4 Ruzodir');
  const ids = await storeSeries(page);
  const seriesDirs = ids.map((id) => join(gallery, 'Serier', id));
  // The single sheets: the stored sheets again, lying in the gallery folder under sheet names.
  mkdirSync(gallery, { recursive: true });
  seriesDirs.forEach((dir, n) =>
    copyFileSync(join(dir, 'sheet.jpg'), join(gallery, `Y4-20250101-12${String(n).padStart(2, '0')}00-1.jpg`)),
  );
  // Series dated before or after the sheets decide which of them fill the first page.
  const seriesFirst = (first) => {
    const seconds = first ? Date.now() / 1000 : new Date(2020, 0, 1).getTime() / 1000;
    for (const dir of seriesDirs) utimesSync(dir, seconds, seconds);
  };

  const files = new Map(seriesDirs.map((dir, n) => [`/thumb${n}.jpg`, join(dir, 'thumb.jpg')]));
  fileServer = await startFileServer(files);
  const anchorBase = `http://127.0.0.1:${fileServer.address().port}`;
  const anchorPage = await context.newPage();

  const times = { anchor: [], warm: [], cold: [] };
  const measure = {
    anchor: async () => {
      await anchorPage.goto(`${anchorBase}/`);
      return timePlainImages(anchorPage, [...files.keys()].map((path) => anchorBase + path));
    },
    warm: async () => {
      seriesFirst(true);
      await page.reload();
      return timeFirstPage(page);
    },
    cold: async () => {
      seriesFirst(false);
      await page.reload();
      return timeFirstPage(page);
    },
  };
  // One round of each first, not counted.
  for (const run of Object.values(measure)) await run();
  for (let round = 0; round < rounds; round++) {
    for (const [name, run] of Object.entries(measure)) times[name].push(await run());
  }

  const anchor = median(times.anchor);
  console.log(`first gallery page, ${pageSize} thumbnails, ${rounds} rounds, median ms (min-max)`);
  for (const [name, values] of Object.entries(times)) {
    const ratio = name === 'anchor' ? '' : `  ratio to anchor ${(median(values) / anchor).toFixed(2)}`;
    console.log(
      `${name.padEnd(6)} ${median(values).toFixed(1).padStart(8)} (${Math.min(...values).toFixed(1)}-${Math.max(...values).toFixed(1)})${ratio}`,
    );
  }
} finally {
  await browser?.close();
  await booth?.stop();
  await new Promise((resolve) => (fileServer ? fileServer.close(resolve) : resolve()));
}
