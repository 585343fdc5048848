#!/usr/bin/env node
// Draws the example print sheet of the test tab (dist/studio-print.webp): three black-and-white
// portraits of one couple laid out like a real booth sheet, rendered on a canvas in Chromium
// and encoded with cwebp. Run it after `npm ci` in tests/page:
//   node scripts/draw-studio-print.mjs
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '..', 'tests', 'page', 'package.json'));
const { chromium } = require('playwright-core');

// Runs inside the page: paints the sheet and answers a PNG data URL.
function paintSheet() {
  const sheet = document.createElement('canvas');
  sheet.width = 1200;
  sheet.height = 1800;
  const g = sheet.getContext('2d');
  g.fillStyle = '#fff';
  g.fillRect(0, 0, 1200, 1800);

  let seed = 7;
  const random = () => {
    seed = (seed * 16807) % 2147483647;
    return seed / 2147483647;
  };

  function ellipse(c, x, y, rx, ry, fill, rotation = 0) {
    c.beginPath();
    c.ellipse(x, y, rx, ry, rotation, 0, Math.PI * 2);
    c.fillStyle = fill;
    c.fill();
  }

  function backdrop(c, w, h, light) {
    const glow = c.createRadialGradient(w * light, h * 0.35, 40, w * 0.5, h * 0.5, w * 0.75);
    glow.addColorStop(0, '#d9d9d9');
    glow.addColorStop(0.55, '#9a9a9a');
    glow.addColorStop(1, '#3c3c3c');
    c.fillStyle = glow;
    c.fillRect(0, 0, w, h);
  }

  // One person: head centre (x, y), scale s, head tilt, facial turn (-1..1), look.
  function person(c, p) {
    const { x, y, s, tilt, turn, hair, shirt, mood } = p;
    c.save();
    // Shoulders and chest.
    const shoulders = c.createLinearGradient(x - 170 * s, 0, x + 170 * s, 0);
    shoulders.addColorStop(0, shirt[0]);
    shoulders.addColorStop(1, shirt[1]);
    c.fillStyle = shoulders;
    c.beginPath();
    c.moveTo(x - 200 * s, y + 420 * s);
    c.bezierCurveTo(x - 190 * s, y + 170 * s, x - 120 * s, y + 120 * s, x - 40 * s, y + 105 * s);
    c.lineTo(x + 40 * s, y + 105 * s);
    c.bezierCurveTo(x + 120 * s, y + 120 * s, x + 190 * s, y + 170 * s, x + 200 * s, y + 420 * s);
    c.closePath();
    c.fill();
    // Neck with a soft shadow under the chin.
    const neck = c.createLinearGradient(0, y + 50 * s, 0, y + 125 * s);
    neck.addColorStop(0, '#6f6f6f');
    neck.addColorStop(1, '#a8a8a8');
    c.fillStyle = neck;
    c.fillRect(x - 30 * s, y + 45 * s, 60 * s, 80 * s);
    if (p.collar) {
      c.fillStyle = '#e8e8e8';
      c.beginPath();
      c.moveTo(x - 42 * s, y + 104 * s);
      c.lineTo(x, y + 150 * s);
      c.lineTo(x + 42 * s, y + 104 * s);
      c.lineTo(x + 26 * s, y + 100 * s);
      c.lineTo(x, y + 128 * s);
      c.lineTo(x - 26 * s, y + 100 * s);
      c.closePath();
      c.fill();
    }

    c.translate(x, y);
    c.rotate(tilt);
    // Long hair falls behind the head.
    if (hair === 'long') {
      const back = c.createLinearGradient(0, -90 * s, 0, 150 * s);
      back.addColorStop(0, '#2a2a2a');
      back.addColorStop(1, '#161616');
      c.fillStyle = back;
      c.beginPath();
      c.moveTo(-70 * s, -30 * s);
      c.bezierCurveTo(-95 * s, 50 * s, -98 * s, 100 * s, -76 * s, 132 * s);
      c.bezierCurveTo(-40 * s, 150 * s, -30 * s, 112 * s, 0, 108 * s);
      c.bezierCurveTo(30 * s, 112 * s, 40 * s, 150 * s, 76 * s, 132 * s);
      c.bezierCurveTo(98 * s, 100 * s, 95 * s, 50 * s, 70 * s, -30 * s);
      c.closePath();
      c.fill();
    }
    // Ears, face.
    ellipse(c, -60 * s + turn * 8 * s, 6 * s, 11 * s, 18 * s, '#8d8d8d');
    ellipse(c, 60 * s + turn * 8 * s, 6 * s, 11 * s, 18 * s, '#8d8d8d');
    const skin = c.createRadialGradient(-22 * s, -28 * s, 10 * s, 0, 0, 90 * s);
    skin.addColorStop(0, '#d6d6d6');
    skin.addColorStop(0.6, '#b0b0b0');
    skin.addColorStop(1, '#7c7c7c');
    ellipse(c, 0, 0, 60 * s, 78 * s, skin);
    // Hair on top.
    c.fillStyle = hair === 'long' ? '#262626' : '#303030';
    c.beginPath();
    if (hair === 'long') {
      c.moveTo(-64 * s, 10 * s);
      c.bezierCurveTo(-72 * s, -70 * s, -20 * s, -96 * s, 10 * s, -90 * s);
      c.bezierCurveTo(60 * s, -84 * s, 76 * s, -40 * s, 64 * s, 20 * s);
      c.bezierCurveTo(50 * s, -30 * s, 20 * s, -52 * s, -10 * s, -54 * s);
      c.bezierCurveTo(-40 * s, -40 * s, -56 * s, -20 * s, -64 * s, 10 * s);
    } else {
      c.moveTo(-60 * s, -8 * s);
      c.bezierCurveTo(-66 * s, -70 * s, -24 * s, -92 * s, 6 * s, -88 * s);
      c.bezierCurveTo(50 * s, -86 * s, 66 * s, -56 * s, 60 * s, -8 * s);
      c.bezierCurveTo(52 * s, -40 * s, 30 * s, -52 * s, 0, -50 * s);
      c.bezierCurveTo(-30 * s, -52 * s, -52 * s, -40 * s, -60 * s, -8 * s);
    }
    c.fill();

    // Features move with the turn of the head.
    const fx = turn * 16 * s;
    c.strokeStyle = '#2b2b2b';
    c.lineCap = 'round';
    c.lineWidth = 4 * s;
    for (const side of [-1, 1]) {
      const ex = fx + side * 23 * s;
      c.beginPath();
      c.moveTo(ex - 12 * s, -26 * s);
      c.quadraticCurveTo(ex, -33 * s, ex + 12 * s, -26 * s);
      c.stroke();
      if (mood === 'laugh') {
        c.beginPath();
        c.arc(ex, -8 * s, 8 * s, Math.PI * 1.1, Math.PI * 1.9);
        c.stroke();
      } else {
        ellipse(c, ex, -10 * s, 6.5 * s, 5 * s, '#1c1c1c');
        ellipse(c, ex - 2 * s, -12 * s, 1.8 * s, 1.8 * s, '#e6e6e6');
      }
    }
    c.strokeStyle = '#858585';
    c.lineWidth = 3 * s;
    c.beginPath();
    c.moveTo(fx + 2 * s, -2 * s);
    c.quadraticCurveTo(fx + 8 * s, 18 * s, fx - 4 * s, 22 * s);
    c.stroke();
    // Mouth: a smile, or an open laugh.
    if (mood === 'laugh') {
      c.fillStyle = '#2a2a2a';
      c.beginPath();
      c.moveTo(fx - 22 * s, 36 * s);
      c.quadraticCurveTo(fx, 66 * s, fx + 22 * s, 36 * s);
      c.closePath();
      c.fill();
      c.fillStyle = '#ececec';
      c.fillRect(fx - 16 * s, 36 * s, 32 * s, 7 * s);
    } else {
      c.strokeStyle = '#3a3a3a';
      c.lineWidth = 4 * s;
      c.beginPath();
      c.moveTo(fx - 20 * s, 38 * s);
      c.quadraticCurveTo(fx, 52 * s, fx + 20 * s, 38 * s);
      c.stroke();
    }
    c.restore();
  }

  const poses = [
    [
      { x: 390, y: 250, s: 1.05, tilt: 0.1, turn: 0.15, hair: 'long', shirt: ['#eaeaea', '#bdbdbd'], mood: 'smile' },
      { x: 620, y: 225, s: 1.12, tilt: -0.06, turn: -0.1, hair: 'short', shirt: ['#3f3f3f', '#202020'], mood: 'smile', collar: true },
    ],
    [
      { x: 430, y: 300, s: 1.05, tilt: 0.32, turn: 0.4, hair: 'long', shirt: ['#eaeaea', '#bdbdbd'], mood: 'laugh' },
      { x: 610, y: 220, s: 1.12, tilt: -0.05, turn: -0.05, hair: 'short', shirt: ['#3f3f3f', '#202020'], mood: 'laugh', collar: true },
    ],
    [
      { x: 400, y: 240, s: 1.08, tilt: -0.04, turn: 0.05, hair: 'long', shirt: ['#eaeaea', '#bdbdbd'], mood: 'smile' },
      { x: 600, y: 250, s: 1.1, tilt: -0.22, turn: -0.7, hair: 'short', shirt: ['#3f3f3f', '#202020'], mood: 'smile', collar: true },
    ],
  ];

  poses.forEach((couple, index) => {
    const shot = document.createElement('canvas');
    shot.width = 1008;
    shot.height = 567;
    const c = shot.getContext('2d');
    backdrop(c, 1008, 567, 0.38 + index * 0.08);
    c.filter = 'blur(1.1px)';
    // The one further back is drawn first.
    const [a, b] = couple;
    for (const one of a.y >= b.y ? [b, a] : [a, b]) person(c, one);
    c.filter = 'none';
    // Vignette and film grain.
    const vignette = c.createRadialGradient(504, 283, 200, 504, 283, 640);
    vignette.addColorStop(0, 'rgba(0,0,0,0)');
    vignette.addColorStop(1, 'rgba(0,0,0,0.45)');
    c.fillStyle = vignette;
    c.fillRect(0, 0, 1008, 567);
    const image = c.getImageData(0, 0, 1008, 567);
    for (let i = 0; i < image.data.length; i += 4) {
      const grey = image.data[i] * 0.299 + image.data[i + 1] * 0.587 + image.data[i + 2] * 0.114;
      const value = Math.max(0, Math.min(255, grey + (random() - 0.5) * 22));
      image.data[i] = image.data[i + 1] = image.data[i + 2] = value;
    }
    c.putImageData(image, 0, 0);
    g.drawImage(shot, 96, 34 + 583 * index);
  });

  const out = document.createElement('canvas');
  out.width = 700;
  out.height = 1050;
  const o = out.getContext('2d');
  o.imageSmoothingQuality = 'high';
  o.drawImage(sheet, 0, 0, 700, 1050);
  return out.toDataURL('image/png');
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
});
try {
  const page = await browser.newPage();
  const dataUrl = await page.evaluate(paintSheet);
  const work = mkdtempSync(join(tmpdir(), 'studio-print-'));
  try {
    const png = join(work, 'studio-print.png');
    writeFileSync(png, Buffer.from(dataUrl.split(',')[1], 'base64'));
    const target = join(here, '..', 'dist', 'studio-print.webp');
    execFileSync('cwebp', ['-quiet', '-q', '80', '-m', '6', png, '-o', target]);
    console.log(`wrote ${target}`);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
} finally {
  await browser.close();
}
