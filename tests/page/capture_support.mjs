// Helpers of the capture tests: stand-ins for the light scenes and the gallery view, camera
// files of a chosen size for Chromium's fake camera, and pixel and JPEG readers.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterEach } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { browserArgs, browserExecutable } from './support.mjs';

// The light scenes as the series sees them: every call is recorded in window.sceneCalls;
// window.photoLight (set by a test) is what beginPhoto hands back.
export const scenesStandIn = `'use strict';
  window.sceneCalls = [];
  window.Y4Scenes = {
    beginPhoto() { window.sceneCalls.push('begin'); return window.photoLight; },
    endPhoto() { window.sceneCalls.push('end'); },
    settings: () => ({ idle: { mode: 'white', brightness: 20, kelvin: 5000, hue: 285, saturation: 100 },
      photo: { mode: 'white', brightness: 65, kelvin: 5000, hue: 285, saturation: 100 },
      program: 'show', automatic: true, blackout: false, manual: 'idle' }),
  };`;

// The gallery view: records each capture (id, the canvases' ids and sizes) in
// window.galleryCalls and answers with window.galleryAnswer (a resolved promise unless a test
// sets another). With window.galleryPosts set it also posts the series to the service as the
// gallery view does (the five JPEGs as multipart parts), so the service stores it.
export const galleryStandIn = `'use strict';
  window.galleryCalls = [];
  const jpeg = (canvas) => new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', 0.9));
  async function post(id, shots, sheet) {
    const thumb = document.createElement('canvas');
    thumb.width = 300;
    thumb.height = 450;
    thumb.getContext('2d').drawImage(sheet, 0, 0, 300, 450);
    const form = new FormData();
    for (const [name, canvas] of [['shot1', shots[0]], ['shot2', shots[1]], ['shot3', shots[2]], ['sheet', sheet], ['thumb', thumb]]) {
      form.append(name, await jpeg(canvas), name + '.jpg');
    }
    const answer = await fetch('/api/gallery/series?id=' + id, {
      method: 'POST', headers: { 'X-Y4-Token': sessionStorage.getItem('token') || '' }, body: form });
    if (!answer.ok) throw new Error(await answer.text());
  }
  window.Y4Gallery = {
    show() {}, hide() {},
    capture(id, shots, sheet) {
      window.galleryCalls.push({ id, shots: shots.map((s) => [s.id, s.width, s.height]), sheet: [sheet.id, sheet.width, sheet.height],
        busy: window.Y4Capture.busy(), review: !document.getElementById('review').hidden });
      if (window.galleryPosts) return post(id, shots, sheet);
      return window.galleryAnswer || Promise.resolve();
    },
  };`;

export const uuidPattern = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

export const palette = {
  red: [255, 0, 0],
  green: [0, 200, 0],
  blue: [0, 0, 255],
  yellow: [255, 255, 0],
  white: [255, 255, 255],
  black: [0, 0, 0],
};

// The name of the palette colour nearest to an RGB triple.
export function nearest([r, g, b]) {
  let best = '';
  let bestDistance = Infinity;
  for (const [name, [pr, pg, pb]] of Object.entries(palette)) {
    const distance = (r - pr) ** 2 + (g - pg) ** 2 + (b - pb) ** 2;
    if (distance < bestDistance) {
      best = name;
      bestDistance = distance;
    }
  }
  return best;
}

function toYUV([r, g, b]) {
  // BT.601, studio range: what the fake camera's I420 frames hold.
  const [R, G, B] = [r / 255, g / 255, b / 255];
  return [
    Math.round(16 + 65.481 * R + 128.553 * G + 24.966 * B),
    Math.round(128 - 37.797 * R - 74.203 * G + 112 * B),
    Math.round(128 + 112 * R - 93.786 * G - 18.214 * B),
  ];
}

// The colour of a camera frame of width x height at (x, y): red outside the expected centred
// 16:9 part; inside it a yellow band of a tenth of that part at every edge around four
// quadrants, green at the top left, blue at the top right, white at the bottom left and black
// at the bottom right (so a mirrored or shifted crop shows).
export function bandedColour(width, height, x, y) {
  const cropWidth = Math.min(width, (height * 16) / 9);
  const cropHeight = (cropWidth * 9) / 16;
  const left = (width - cropWidth) / 2;
  const top = (height - cropHeight) / 2;
  const u = (x - left) / cropWidth;
  const v = (y - top) / cropHeight;
  if (u < 0 || u >= 1 || v < 0 || v >= 1) return 'red';
  if (u < 0.1 || u >= 0.9 || v < 0.1 || v >= 0.9) return 'yellow';
  if (v < 0.5) return u < 0.5 ? 'green' : 'blue';
  return u < 0.5 ? 'white' : 'black';
}

// Writes a two-frame y4m file of the banded picture and returns its path inside `folder`.
export function writeBandedY4M(folder, width, height) {
  const yuv = Object.fromEntries(Object.entries(palette).map(([name, rgb]) => [name, toYUV(rgb)]));
  const ySize = width * height;
  const cw = width / 2;
  const ch = height / 2;
  const frame = Buffer.alloc(ySize + 2 * cw * ch);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) frame[y * width + x] = yuv[bandedColour(width, height, x, y)][0];
  }
  for (let y = 0; y < ch; y++) {
    for (let x = 0; x < cw; x++) {
      const [, u, v] = yuv[bandedColour(width, height, 2 * x, 2 * y)];
      frame[ySize + y * cw + x] = u;
      frame[ySize + cw * ch + y * cw + x] = v;
    }
  }
  const header = Buffer.from(`YUV4MPEG2 W${width} H${height} F30:1 Ip A1:1 C420jpeg\n`);
  const marker = Buffer.from('FRAME\n');
  const file = join(folder, `banded-${width}x${height}.y4m`);
  writeFileSync(file, Buffer.concat([header, marker, frame, marker, frame]));
  return file;
}

// A temporary folder that the caller removes with the returned function.
export function temporaryFolder(prefix) {
  const folder = mkdtempSync(join(tmpdir(), prefix));
  return { folder, remove: () => rmSync(folder, { recursive: true, force: true }) };
}

const cupsScript = join(dirname(fileURLToPath(import.meta.url)), '..', 'printing', 'private_cups.sh');

// A private CUPS scheduler per test (tests/printing/private_cups.sh), stopped after each test.
// Call it after useNativeBooth, so that the booth has stopped before its scheduler goes.
export function usePrivateCups() {
  let cups;
  afterEach(() => {
    if (cups) {
      execFileSync(cupsScript, ['stop', cups.folder]);
      cups.remove();
      cups = undefined;
    }
  });
  return {
    // Starts the scheduler (`options` such as "refuse-resume") with the queue `queue`, added by
    // the script's command `add` ("add" for a PDF printer, "add-state" for the state backend);
    // answers the scheduler's folder.
    start({ queue, add = 'add', options = [] }) {
      cups = temporaryFolder('y4-cups-');
      execFileSync(cupsScript, ['start', cups.folder, ...options]);
      execFileSync(cupsScript, [add, cups.folder, queue, 'DNP DS-RX1HS'], { stdio: 'pipe' });
      return cups.folder;
    },
  };
}

// Pages of a printed PDF, or 0 while cups-pdf is still writing it.
export function pdfPages(file) {
  try {
    return Number(execFileSync('pdfinfo', [file], { encoding: 'utf8', stdio: 'pipe' }).match(/Pages:\s+(\d+)/)[1]);
  } catch {
    return 0;
  }
}

// The first finished PDF in `folder`, once cups-pdf has written it.
export async function printedFile(folder, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const files = existsSync(folder) ? readdirSync(folder).filter((f) => f.endsWith('.pdf')) : [];
    const done = files.find((f) => pdfPages(join(folder, f)) > 0);
    if (done) return join(folder, done);
    if (Date.now() > end) throw new Error(`nothing printed in ${folder}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

// Opens the administrator dialog on `tab` and unlocks with the default code.
export async function unlockAdmin(page, tab = 'settings') {
  await page.evaluate((t) => window.Y4Admin.open(t), tab);
  await page.fill('#admin-pin', '9274');
  await page.click('#admin-unlock');
  await until(page, () => window.Y4Admin.unlocked());
}

// Answers the page's scripts named in `standIns` ({ 'scenes.js': body, ... }) with the given bodies.
export async function routeStandIns(page, standIns) {
  for (const [name, body] of Object.entries(standIns)) {
    await page.route(`**/${name}`, (route) => route.fulfill({ contentType: 'text/javascript', body }));
  }
}

// Opens `address` with the page clock installed at `start` and paused an hour later: from
// here on page time moves only when the test runs the clock.
export async function gotoOnPageClock(page, address, start) {
  await page.clock.install({ time: start });
  await page.goto(address);
  await page.clock.pauseAt(new Date(start.getTime() + 3600 * 1000));
}

// Shows the test subject in the studio and starts the guest view with it; the administrator's
// dialog closes as the guest view opens.
export async function startGuestView(page) {
  await page.evaluate(() => window.Y4Studio.show('test'));
  await page.check('#demoCamera');
  await page.click('#startGuest');
  await until(page, () => document.body.dataset.view === 'guest' && !window.Y4Admin.unlocked());
}

// Presses the shutter in the guest view and runs the page clock through the series' countdowns.
export async function runCountdowns(page) {
  await page.click('#snap');
  for (let i = 0; i < 40 && (await page.evaluate(() => document.body.dataset.captureState === 'capturing')); i++) {
    await page.clock.runFor(500);
  }
}

// Takes a whole series in the guest view on the page clock (the guest view started first unless
// `started`); `timeoutMs` bounds the wait for the finished series.
export async function takeSeries(page, { started = false, timeoutMs = 60000 } = {}) {
  if (!started) await startGuestView(page);
  await runCountdowns(page);
  await until(page, () => !window.Y4Capture.busy(), undefined, timeoutMs);
}

// Chromium with its fake camera: `file` a y4m file for the frames, `ui` "deny" refuses access,
// `devices` 0 leaves the machine without a camera.
export function launchWithCamera({ file, ui = '', devices } = {}) {
  const args = [...browserArgs, ui ? `--use-fake-ui-for-media-stream=${ui}` : '--use-fake-ui-for-media-stream'];
  args.push(devices === undefined ? '--use-fake-device-for-media-stream' : `--use-fake-device-for-media-stream=device-count=${devices}`);
  if (file) args.push(`--use-file-for-fake-video-capture=${file}`);
  return chromium.launch({ executablePath: browserExecutable, args });
}

// Width and height from the frame header of a JPEG file.
export function jpegSize(bytes) {
  if (bytes[0] !== 0xff || bytes[1] !== 0xd8) throw new Error('not a JPEG');
  let at = 2;
  while (at + 4 <= bytes.length) {
    if (bytes[at] !== 0xff) throw new Error(`no marker at ${at}`);
    const marker = bytes[at + 1];
    const length = bytes.readUInt16BE(at + 2);
    if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker)) {
      return { width: bytes.readUInt16BE(at + 7), height: bytes.readUInt16BE(at + 5) };
    }
    at += 2 + length;
  }
  throw new Error('no frame header');
}

// RGB of a canvas of the page at each [x, y].
export function canvasPixels(page, id, points) {
  return page.evaluate(
    ([canvasId, at]) => {
      const g = document.getElementById(canvasId).getContext('2d', { willReadFrequently: true });
      return at.map(([x, y]) => [...g.getImageData(x, y, 1, 1).data.slice(0, 3)]);
    },
    [id, points],
  );
}

export function hex(rgb) {
  return '#' + rgb.map((v) => v.toString(16).padStart(2, '0')).join('').toUpperCase();
}

// Waits until fn (run in the page) gives a true value, polling from here: the page's own
// timers and animation frames stand still while a test holds the page clock. The limit only
// bounds a wait that never ends; a busy machine may be slow to reach the state.
export async function until(page, fn, arg, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    if (await page.evaluate(fn, arg)) return;
    if (Date.now() > end) throw new Error(`not reached in time: ${fn}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}
