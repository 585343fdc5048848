// Helpers of the sheet tests: PNG files written here (a frame of any kind: 8 or 16 bits, RGBA
// or indexed) and the pixel readers of a composed sheet.
import { deflateSync } from 'node:zlib';
import { gotoOnPageClock, routeStandIns, scenesStandIn, until } from './capture_support.mjs';
import { openPage } from './support.mjs';

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

export function pngChunk(type, data = Buffer.alloc(0)) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

// A PNG of width x height whose pixel (x, y) is colourAt(x, y) = [r, g, b, a] (0-255).
// kind: "rgba8", "rgba16" or "palette" (the colours that occur, with a tRNS chunk).
export function makePng(width, height, colourAt, kind = 'rgba8') {
  const palette = [];
  const indexOf = new Map();
  const rows = [];
  for (let y = 0; y < height; y++) {
    const bytesPerPixel = kind === 'rgba16' ? 8 : kind === 'palette' ? 1 : 4;
    const row = Buffer.alloc(1 + width * bytesPerPixel);
    for (let x = 0; x < width; x++) {
      const rgba = colourAt(x, y);
      const at = 1 + x * bytesPerPixel;
      if (kind === 'rgba8') rgba.forEach((v, i) => (row[at + i] = v));
      else if (kind === 'rgba16') rgba.forEach((v, i) => row.writeUInt16BE(v * 257, at + 2 * i));
      else {
        const key = rgba.join(',');
        if (!indexOf.has(key)) {
          indexOf.set(key, palette.length);
          palette.push(rgba);
        }
        row[at] = indexOf.get(key);
      }
    }
    rows.push(row);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = kind === 'rgba16' ? 16 : 8;
  header[9] = kind === 'palette' ? 3 : 6;
  const chunks = [pngChunk('IHDR', header)];
  if (kind === 'palette') {
    chunks.push(pngChunk('PLTE', Buffer.from(palette.flatMap(([r, g, b]) => [r, g, b]))));
    chunks.push(pngChunk('tRNS', Buffer.from(palette.map(([, , , a]) => a))));
  }
  chunks.push(pngChunk('IDAT', deflateSync(Buffer.concat(rows))), pngChunk('IEND'));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), ...chunks]);
}

// The test frame: transparent everywhere except an opaque magenta band across the top 200
// rows and a half-transparent green band at rows 1000 to 1099.
export function frameColour(x, y) {
  if (y < 200) return [255, 0, 255, 255];
  if (y >= 1000 && y < 1100) return [0, 255, 0, 128];
  return [0, 0, 0, 0];
}

// RGB at each [x, y] of a canvas of the page.
export function pixelsOf(page, id, points) {
  return page.evaluate(
    ([canvasId, at]) => {
      const g = document.getElementById(canvasId).getContext('2d', { willReadFrequently: true });
      return at.map(([x, y]) => [...g.getImageData(x, y, 1, 1).data.slice(0, 3)]);
    },
    [id, points],
  );
}

// Whether two RGB triples are within `tolerance` in every channel.
export function near(a, b, tolerance = 3) {
  return a.every((v, i) => Math.abs(v - b[i]) <= tolerance);
}

// The booth of `native` (useNativeBooth) started with `env`, and its page with the light scenes
// stood in and the page clock held on a June morning; answers both.
export async function sheetBoothPage(native, env) {
  const booth = await native.startBooth({ env });
  const page = await openPage(native.browser, { width: 1280, height: 900 });
  await routeStandIns(page, { 'scenes.js': scenesStandIn });
  await gotoOnPageClock(page, booth.address, new Date('2027-06-12T10:00:00Z'));
  return { booth, page };
}

// Chooses the listed queue in the unlocked settings and prints every series automatically.
export async function choosePrinter(page) {
  await until(page, () => document.getElementById('queue').value !== '');
  await page.evaluate(() => document.getElementById('queue').dispatchEvent(new Event('change')));
  await until(page, () => !document.getElementById('queue').disabled);
  await page.check('#auto');
}
