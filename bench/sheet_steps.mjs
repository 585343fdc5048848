// Where the time of composing a sheet goes, in Chromium (Debian's, headless, software canvas):
// each step drawn on its own onto a sheet that was filled and finished before, and finished
// itself by reading one pixel back (a canvas puts its drawing off until then). Medians over
// rounds in which the steps take turns (forwards, then backwards). The three shots are drawn
// anew (and finished) before every step that uses them, as in a new series.
// Usage: node bench/sheet_steps.mjs [rounds]   (needs the page tests' npm packages)
import { join } from 'node:path';
import { designedSheet, fineClock, pageTests, startSite } from './page_bench.mjs';

const { frameColour, makePng } = await import(join(pageTests, 'sheet_support.mjs'));

const rounds = Number(process.argv[2] || 40);
const frame = makePng(1200, 1800, frameColour).toString('base64');

const { server, browser } = await startSite();
try {
  const context = await browser.newContext();
  await fineClock(context);
  const page = await context.newPage();
  await page.goto(server.url);
  await page.evaluate(() => Promise.all([document.fonts.ready, window.Y4Sheet.loaded()]));
  if (!(await page.evaluate(() => window.crossOriginIsolated))) throw new Error('the page is not isolated: its clock is coarse');
  const result = await page.evaluate(async ([base64, rounds, design]) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const framePicture = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const flush = (g) => g.getImageData(0, 0, 1, 1);
    const canvas = (w, h, attributes = {}) => {
      const c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      c.getContext('2d', attributes);
      return c;
    };
    const shots = [0, 1, 2].map(() => canvas(1008, 567));
    const takeShots = () => shots.forEach((c, i) => {
      window.Y4Demo.draw(c, i);
      flush(c.getContext('2d'));
    });
    const slots = [0, 1, 2].map((i) => ({ x: 160, y: 40 + 511 * i, w: 880, h: 495 }));
    const plainSlots = [0, 1, 2].map((i) => ({ x: 96, y: 34 + 583 * i }));
    const outside = [[0, 0, 1200, 40], [0, 40, 160, 1517], [1040, 40, 160, 1517], [160, 535, 880, 16], [160, 1046, 880, 16], [0, 1557, 1200, 243]];
    const scaledOnto = (attributes) => {
      const made = [0, 1, 2].map(() => canvas(880, 495, attributes));
      return () => shots.map((s, i) => {
        const g = made[i].getContext('2d');
        g.drawImage(s, 0, 0, 1008, 567, 0, 0, 880, 495);
        flush(g);
        return made[i];
      });
    };
    const premultiplied = scaledOnto({});
    const opaque = scaledOnto({ alpha: false });
    const layerOf = () => {
      const c = canvas(1200, 1800);
      const g = c.getContext('2d');
      g.fillStyle = design.background;
      g.fillRect(0, 0, 1200, 1800);
      g.drawImage(framePicture, 0, 0);
      flush(g);
      return c;
    };
    const layer = layerOf();
    const band = { x: 160, y: 40, w: 880, h: 160 };
    const piece = canvas(band.w, band.h);
    piece.getContext('2d').drawImage(framePicture, band.x, band.y, band.w, band.h, 0, 0, band.w, band.h);
    const target = canvas(1200, 1800);
    const sheet = () => {
      target.width = 1200;
      const g = target.getContext('2d');
      g.fillStyle = design.background;
      g.fillRect(0, 0, 1200, 1800);
      return g;
    };
    const scaled = (quality, smoothing = true) => (g) => {
      g.imageSmoothingEnabled = smoothing;
      g.imageSmoothingQuality = quality;
      slots.forEach((s, i) => g.drawImage(shots[i], 0, 0, 1008, 567, s.x, s.y, s.w, s.h));
    };
    // Each step: [needs new shots, made before the clock starts, the step].
    const steps = {
      'new sheet and fill': [false, null, () => sheet()],
      'fill': [false, null, (g) => g.fillRect(0, 0, 1200, 1800)],
      'three shots at their size': [true, null, (g) => plainSlots.forEach((s, i) => g.drawImage(shots[i], s.x, s.y))],
      'three shots scaled, smoothing low': [true, null, scaled('low')],
      'three shots scaled, smoothing medium': [true, null, scaled('medium')],
      'three shots scaled, smoothing high': [true, null, scaled('high')],
      'three shots scaled, no smoothing': [true, null, scaled('low', false)],
      'three shots scaled, naming no part': [true, null, (g) => slots.forEach((s, i) => g.drawImage(shots[i], s.x, s.y, s.w, s.h))],
      'three shots scaled to slots beforehand (ordinary canvas)': [true, premultiplied, (g, ready) => slots.forEach((s, i) => g.drawImage(ready[i], s.x, s.y))],
      'three shots scaled to slots beforehand (opaque canvas)': [true, opaque, (g, ready) => slots.forEach((s, i) => g.drawImage(ready[i], s.x, s.y))],
      'Y4Sheet.prepare of three shots (their finished tiles, not drawn)': [true, null, () => shots.map((s, i) => window.Y4Sheet.prepare(s, i, { design, frame: framePicture }))],
      'three finished tiles (from Y4Sheet.prepare) copied': [true, () => shots.map((s, i) => window.Y4Sheet.prepare(s, i, { design, frame: framePicture })), (g, ready) => slots.forEach((s, i) => g.drawImage(ready[i], s.x, s.y))],
      'background round the slots only': [false, null, (g) => outside.forEach(([x, y, w, h]) => g.fillRect(x, y, w, h))],
      'frame, whole': [false, null, (g) => g.drawImage(framePicture, 0, 0)],
      'frame, a band named as part of it': [false, null, (g) => g.drawImage(framePicture, band.x, band.y, band.w, band.h, band.x, band.y, band.w, band.h)],
      'frame, the same band as a picture of its own': [false, null, (g) => g.drawImage(piece, band.x, band.y)],
      'background and frame as one layer': [false, null, (g) => g.drawImage(layer, 0, 0)],
      'two lines of text': [false, null, (g) => {
        g.textAlign = 'center';
        g.textBaseline = 'middle';
        for (const [line, y] of [[design.lines[0], 1620], [design.lines[1], 1720]]) {
          g.font = line.font === 'lilita' ? `${line.size}px Lilita` : `600 ${line.size}px Source`;
          g.fillStyle = line.color;
          g.measureText(line.text);
          g.fillText(line.text, 600, y);
        }
      }],
    };
    const times = Object.fromEntries(Object.keys(steps).map((k) => [k, []]));
    const names = Object.keys(steps);
    for (let r = 0; r < rounds; r++) {
      for (const name of r % 2 ? [...names].reverse() : names) {
        const [newShots, before, step] = steps[name];
        if (newShots) takeShots();
        const ready = before ? before() : null;
        const g = sheet();
        flush(g);
        const start = performance.now();
        const drawn = step(g, ready) || g;
        flush(drawn.getImageData ? drawn : g);
        times[name].push(performance.now() - start);
      }
    }
    const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
    return Object.entries(times).map(([k, v]) => [k, median(v)]);
  }, [frame, rounds, designedSheet]);
  console.log(`Chromium ${browser.version()}, ${rounds} rounds, medians`);
  for (const [name, ms] of result) console.log(`${ms.toFixed(3).padStart(7)} ms  ${name}`);
} finally {
  await browser.close();
  await server.close();
}
