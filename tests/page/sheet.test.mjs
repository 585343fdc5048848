// The guest's sheet as the operator designs it, on the website: the composition of each
// layout, the frame, the text and the share code, the default that equals the plain sheet
// pixel for pixel, and the editor with its live preview, kept in the browser's storage.
// Y4Share is replaced by the tests' stand-in where the share code is drawn.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';
import { runCountdowns, scenesStandIn, unlockAdmin, until } from './capture_support.mjs';
import { frameColour, makePng, near, pixelsOf } from './sheet_support.mjs';
import { closePages, launchBrowser, openPage, seriousViolations, startStaticServer } from './support.mjs';

let server;
let browser;
before(async () => {
  server = await startStaticServer({ '/scenes.js': scenesStandIn });
  browser = await launchBrowser();
});
afterEach(closePages);
after(async () => {
  await browser?.close();
  await server?.close();
});

const colours = { red: [255, 0, 0], green: [0, 160, 0], blue: [0, 0, 255], yellow: [255, 255, 0] };
const background = [16, 32, 48];

// Where each layout puts the three pictures on the 1200 x 1800 sheet (the strips twice).
const slots = {
  classic: [0, 1, 2].map((i) => [96, 34 + 583 * i, 1008, 567]),
  withText: [0, 1, 2].map((i) => [160, 40 + 511 * i, 880, 495]),
  strips: [0, 600].flatMap((x) => [0, 1, 2].map((i) => [x + 28, 60 + 340 * i, 544, 306])),
  grid: [[24, 24, 564, 852], [612, 24, 564, 852], [24, 900, 564, 852]],
};
const pictureColours = ['red', 'green', 'blue'];

function design(changes = {}) {
  return { layout: 'classic', background: '#102030', lines: [], frame: false, shareCode: false, sharePlace: 'bottomRight', ...changes };
}

async function sitePage(init) {
  const page = await openPage(browser, { width: 1280, height: 900 });
  await page.goto(server.url);
  // After the page's own share module, which on the website offers no link.
  if (init) await page.evaluate(init);
  await page.evaluate(() => window.Y4Sheet.loaded());
  // Three 16:9 test pictures: one colour each inside a yellow band of a tenth at every edge,
  // so that a crop or a stretch shows at the slot's edges.
  await page.evaluate((names) => {
    const tones = { red: '#ff0000', green: '#00a000', blue: '#0000ff' };
    window.testShots = names.map((name) => {
      const canvas = document.createElement('canvas');
      canvas.width = 1008;
      canvas.height = 567;
      const g = canvas.getContext('2d');
      g.fillStyle = '#ffff00';
      g.fillRect(0, 0, 1008, 567);
      g.fillStyle = tones[name];
      g.fillRect(101, 57, 806, 453);
      return canvas;
    });
    window.composed = (id, options) => {
      let canvas = document.getElementById(id);
      if (!canvas) {
        canvas = document.createElement('canvas');
        canvas.id = id;
        canvas.hidden = true;
        document.body.append(canvas);
      }
      return window.Y4Sheet.draw(canvas, window.testShots, options);
    };
  }, pictureColours);
  return page;
}

// The guest's own series with the test subject, the page clock installed for its countdowns;
// returns once it waits in the review.
async function guestSeries(page) {
  await page.clock.install();
  await page.check('#demoCamera');
  await page.click('#startGuest');
  await until(page, () => document.body.dataset.view === 'guest');
  await runCountdowns(page);
  await until(page, () => document.body.dataset.captureState === 'review');
}

// Noisy shots in window.noisyShots, so that any shift, scaling or smoothing shows.
async function noisyShots(page) {
  await page.evaluate(() => {
    window.noisyShots = [0, 1, 2].map((i) => {
      const canvas = document.createElement('canvas');
      window.Y4Demo.draw(canvas, i);
      const g = canvas.getContext('2d');
      const image = g.getImageData(0, 0, canvas.width, canvas.height);
      for (let at = 0; at < image.data.length; at += 4) image.data[at + 1] = (at * 2654435761) >>> 24;
      g.putImageData(image, 0, 0);
      return canvas;
    });
  });
}

// Gives the page window.plainDifferences(sheet, shots): the bytes in which the 1200 × 1800
// `sheet` differs from the plain sheet drawn by hand, the three `shots` on white.
async function addPlainDifferences(page) {
  await page.evaluate(() => {
    window.plainDifferences = (sheet, shots) => {
      const plain = document.createElement('canvas');
      plain.width = 1200;
      plain.height = 1800;
      const g = plain.getContext('2d');
      g.fillStyle = '#FFFFFF';
      g.fillRect(0, 0, 1200, 1800);
      shots.forEach((shot, i) => g.drawImage(shot, 96, 34 + 583 * i, 1008, 567));
      const a = sheet.getContext('2d').getImageData(0, 0, 1200, 1800).data;
      const b = g.getImageData(0, 0, 1200, 1800).data;
      let count = 0;
      for (let at = 0; at < a.length; at++) if (a[at] !== b[at]) count++;
      return count;
    };
  });
}

async function frameBitmap(page, png) {
  await page.evaluate(async (base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    window.testFrame = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
  }, png.toString('base64'));
}

describe('the default design', () => {
  test('gives the plain sheet pixel for pixel, also for the series the guest takes', async () => {
    const page = await sitePage();
    await noisyShots(page);
    await addPlainDifferences(page);
    const differences = await page.evaluate(async () => {
      const ours = document.createElement('canvas');
      await window.Y4Sheet.compose(ours, window.noisyShots, 'a-series');
      return [ours.width, ours.height, window.plainDifferences(ours, window.noisyShots)];
    });
    assert.deepEqual(differences, [1200, 1800, 0]);

    // The guest's own series goes through the same composition.
    await guestSeries(page);
    const sheetDifferences = await page.evaluate(() =>
      window.plainDifferences(document.getElementById('photo'), ['shot1', 'shot2', 'shot3'].map((id) => document.getElementById(id))),
    );
    assert.equal(sheetDifferences, 0);
    assert.deepEqual(page.errors, []);
  });
});

describe('each layout', () => {
  for (const [layout, boxes] of Object.entries(slots)) {
    test(`${layout} puts the pictures in their slots, cropped and never stretched`, async () => {
      const page = await sitePage();
      await page.evaluate((d) => window.composed('sheet', { design: d }), design({ layout }));
      for (const [index, [x, y, w, h]] of boxes.entries()) {
        const name = pictureColours[index % 3];
        const cx = x + Math.floor(w / 2);
        const cy = y + Math.floor(h / 2);
        const points = [
          [cx, cy], // the picture's colour in the middle
          [x + 3, cy], // its left edge
          [cx, y + 3], // its top edge
          [x + w - 4, cy], // its right edge
          [x - 3, cy], // the gap left of the slot
          [cx, y - 3], // the gap above it
          [cx, y + h + 2], // the gap below it
        ];
        const [middle, left, top, right, gapLeft, gapAbove, gapBelow] = await pixelsOf(page, 'sheet', points);
        const where = `${layout} slot ${index + 1}`;
        assert.ok(near(middle, colours[name]), `${where} middle ${middle}`);
        // A 16:9 slot shows the whole picture, yellow band included; a tall tile crops the
        // sides (the middle colour reaches its edges) but keeps the top band.
        const sidesCropped = layout === 'grid';
        assert.ok(near(left, sidesCropped ? colours[name] : colours.yellow), `${where} left ${left}`);
        assert.ok(near(right, sidesCropped ? colours[name] : colours.yellow), `${where} right ${right}`);
        assert.ok(near(top, colours.yellow), `${where} top ${top}`);
        for (const gap of [gapLeft, gapAbove, gapBelow]) assert.ok(near(gap, background), `${where} gap ${gap}`);
      }
      if (layout === 'grid') {
        // The fourth tile holds no picture.
        const [empty] = await pixelsOf(page, 'sheet', [[894, 1326]]);
        assert.ok(near(empty, background), `text tile ${empty}`);
      }
      assert.deepEqual(page.errors, []);
    });
  }

  test('the two strips are the same, so a cut at the middle gives two', async () => {
    const page = await sitePage();
    const lines = [{ text: 'Anna & Erik', font: 'lilita', size: 64, color: '#ff0000', place: 'middle' }];
    const halves = await page.evaluate(async (d) => {
      await window.composed('sheet', { design: d });
      const g = document.getElementById('sheet').getContext('2d');
      const left = g.getImageData(0, 0, 600, 1800).data;
      const right = g.getImageData(600, 0, 600, 1800).data;
      let differences = 0;
      for (let at = 0; at < left.length; at++) if (left[at] !== right[at]) differences++;
      return differences;
    }, design({ layout: 'strips', lines }));
    assert.equal(halves, 0);
  });
});

describe('the frame', () => {
  for (const kind of ['rgba8', 'rgba16', 'palette']) {
    test(`a ${kind} frame lands over the pictures: opaque parts cover, transparent parts show them`, async () => {
      const page = await sitePage();
      await frameBitmap(page, makePng(1200, 1800, frameColour, kind));
      await page.evaluate((d) => window.composed('sheet', { design: d, frame: window.testFrame }), design({ frame: true }));
      // Picture 1 spans y 34 to 600 and picture 2 y 617 to 1183 in the classic layout.
      const [covered, shown, blended, margin] = await pixelsOf(page, 'sheet', [[600, 100], [600, 400], [600, 1050], [50, 1050]]);
      assert.ok(near(covered, [255, 0, 255]), `opaque ${covered}`);
      assert.ok(near(shown, colours.red), `transparent ${shown}`);
      // Half-transparent green over the green picture and over the background.
      assert.ok(near(blended, [0, Math.round(160 + (255 - 160) * 0.502), 0], 4), `blended ${blended}`);
      assert.ok(near(margin, [8, Math.round(32 * 0.498 + 255 * 0.502), 24], 4), `blended margin ${margin}`);
    });
  }

  test('a design without the frame, or no frame, draws none', async () => {
    const page = await sitePage();
    await frameBitmap(page, makePng(1200, 1800, frameColour));
    await page.evaluate((d) => window.composed('off', { design: d, frame: window.testFrame }), design({ frame: false }));
    await page.evaluate((d) => window.composed('none', { design: d, frame: null }), design({ frame: true }));
    for (const id of ['off', 'none']) {
      const [top] = await pixelsOf(page, id, [[600, 100]]);
      assert.ok(near(top, colours.red), `${id}: ${top}`);
    }
  });
});

describe('the text', () => {
  // Counts the pixels near each colour in the rows from y0 to y1 (all columns).
  function countColours(page, id, y0, y1, wanted) {
    return page.evaluate(
      ([canvasId, from, to, tones]) => {
        const canvas = document.getElementById(canvasId);
        const data = canvas.getContext('2d').getImageData(0, from, canvas.width, to - from).data;
        const counts = Object.fromEntries(Object.keys(tones).map((k) => [k, 0]));
        for (let at = 0; at < data.length; at += 4) {
          for (const [name, [r, g, b]] of Object.entries(tones)) {
            if (Math.abs(data[at] - r) < 40 && Math.abs(data[at + 1] - g) < 40 && Math.abs(data[at + 2] - b) < 40) counts[name]++;
          }
        }
        return counts;
      },
      [id, y0, y1, wanted],
    );
  }

  const lines = [
    { text: 'Annas och Eriks bröllop', font: 'lilita', size: 80, color: '#ff00ff', place: 'top' },
    { text: '12 juni 2027', font: 'sourceSemibold', size: 48, color: '#00ffff', place: 'bottom' },
  ];
  const tones = { title: [255, 0, 255], date: [0, 255, 255] };

  test('lines are drawn in their colours at their places in the text area', async () => {
    const page = await sitePage();
    await page.evaluate((d) => window.composed('sheet', { design: d }), design({ layout: 'withText', lines }));
    // The text area of this layout: y 1581 to 1776, below the pictures.
    const above = await countColours(page, 'sheet', 0, 1581, tones);
    const upper = await countColours(page, 'sheet', 1581, 1678, tones);
    const lower = await countColours(page, 'sheet', 1678, 1776, tones);
    const below = await countColours(page, 'sheet', 1776, 1800, tones);
    assert.deepEqual([above, below], [{ title: 0, date: 0 }, { title: 0, date: 0 }], 'nothing outside the text area');
    assert.ok(upper.title > 500 && upper.date === 0, `top half ${JSON.stringify(upper)}`);
    assert.ok(lower.date > 300 && lower.title === 0, `bottom half ${JSON.stringify(lower)}`);

    // Both in the middle: the title above the date, together in the area's middle.
    const middle = lines.map((l) => ({ ...l, place: 'middle' }));
    await page.evaluate((d) => window.composed('middle', { design: d }), design({ layout: 'grid', lines: middle }));
    // The grid's text tile: x 612 to 1176, y 900 to 1752, middle at 1326.
    const tileTop = await countColours(page, 'middle', 900, 1200, tones);
    const aboveMiddle = await countColours(page, 'middle', 1200, 1326, tones);
    const belowMiddle = await countColours(page, 'middle', 1326, 1452, tones);
    assert.deepEqual(tileTop, { title: 0, date: 0 });
    assert.ok(aboveMiddle.title > 500, `above the middle ${JSON.stringify(aboveMiddle)}`);
    assert.ok(belowMiddle.date > 300, `below the middle ${JSON.stringify(belowMiddle)}`);
    assert.deepEqual(page.errors, []);
  });

  test('the classic layout has no place for text and draws none', async () => {
    const page = await sitePage();
    await page.evaluate((d) => window.composed('sheet', { design: d }), design({ lines }));
    const all = await countColours(page, 'sheet', 0, 1800, tones);
    assert.deepEqual(all, { title: 0, date: 0 });
  });
});

describe('a design drawn once and reused by every series', () => {
  // A frame with a border, sparse opaque squares and a band of half-transparent diagonal
  // lines across picture edges: some blocks of each slot show it, most do not.
  function sparseFrame(x, y) {
    if (x < 40 || x >= 1160 || y < 40 || y >= 1760) return [40, 200, 120, 255];
    if (x % 300 < 20 && y % 400 < 20) return [0, 0, 0, 255];
    if (y >= 480 && y < 700 && (x + y) % 97 < 9) return [255, 255, 255, 100];
    return [0, 0, 0, 0];
  }
  // The text area of each layout (each panel's), where one line in the middle is centred.
  const textAreas = {
    withText: [[60, 1581, 1080, 195]],
    strips: [[30, 1080, 540, 680], [630, 1080, 540, 680]],
    grid: [[612, 900, 564, 852]],
  };

  async function withFrames(page) {
    for (const [name, colourAt] of [['frameA', sparseFrame], ['frameB', (x, y) => sparseFrame(y % 1200, x)]]) {
      await frameBitmap(page, makePng(1200, 1800, colourAt));
      await page.evaluate((n) => (window[n] = window.testFrame), name);
    }
  }

  // Differing bytes between the composed sheet and one drawn step by step: the background,
  // each picture cropped and scaled to its slot's size and put there, the frame, the lines
  // (all of one size, in the middle) stacked in each text area. `readyFor` says, shot by shot,
  // the design and frame (by name) the shot was made ready for, in that order; none: the
  // shots are drawn as they were taken. The shot `missing` is left out.
  function differencesFromSteps(page, d, frameName, readyFor = null, missing = -1) {
    return page.evaluate(
      async ([d, frameName, readyFor, boxes, areas, missing]) => {
        const frame = frameName ? window[frameName] : null;
        const shots = window.noisyShots.map((s, i) => (i === missing ? null : s));
        const pictures = readyFor
          ? readyFor.map(([design, name], i) => window.Y4Sheet.prepare(shots[i], i, { design, frame: name ? window[name] : null }))
          : shots;
        const ours = document.createElement('canvas');
        await window.Y4Sheet.draw(ours, pictures, { design: d, frame });
        const steps = document.createElement('canvas');
        steps.width = 1200;
        steps.height = 1800;
        const g = steps.getContext('2d');
        g.fillStyle = d.background;
        g.fillRect(0, 0, 1200, 1800);
        boxes.forEach(([x, y, w, h], i) => {
          const shot = shots[i % 3];
          if (!shot) return;
          const cw = Math.min(shot.width, (shot.height * w) / h);
          const ch = (cw * h) / w;
          const scaled = document.createElement('canvas');
          scaled.width = w;
          scaled.height = h;
          scaled.getContext('2d').drawImage(shot, (shot.width - cw) / 2, (shot.height - ch) / 2, cw, ch, 0, 0, w, h);
          g.drawImage(scaled, x, y);
        });
        if (frame && d.frame) g.drawImage(frame, 0, 0, 1200, 1800);
        const step = d.lines.length > 0 ? d.lines[0].size * 1.25 : 0;
        g.textAlign = 'center';
        g.textBaseline = 'middle';
        for (const [x, y, w, h] of areas) {
          d.lines.forEach((line, k) => {
            g.font = `${line.size}px Lilita`;
            g.fillStyle = line.color;
            g.fillText(line.text, x + w / 2, y + (h - step * d.lines.length) / 2 + step * (k + 0.5));
          });
        }
        const a = ours.getContext('2d').getImageData(0, 0, 1200, 1800).data;
        const b = g.getImageData(0, 0, 1200, 1800).data;
        let count = 0;
        for (let at = 0; at < a.length; at++) if (a[at] !== b[at]) count++;
        return count;
      },
      [d, frameName, readyFor, slots[d.layout], textAreas[d.layout] || [], missing],
    );
  }

  test('each sheet equals the one drawn step by step, also after the design or the frame changes', async () => {
    const page = await sitePage();
    await withFrames(page);
    await noisyShots(page);
    await page.evaluate(() => document.fonts.load('200px Lilita', 'Åsa'));
    // One line in the middle, or two; two of 200 pixels in "Med text" stack beyond the text
    // area, up into the third picture, where they must lie over the picture and the frame.
    const line = (size, color) => [{ text: 'Åsa', font: 'lilita', size, color, place: 'middle' }];
    const tall = [...line(200, '#ff00ff'), { text: 'Åke', font: 'lilita', size: 200, color: '#ff00ff', place: 'middle' }];
    const cases = [
      [design({ layout: 'withText', background: '#fbf6ec', lines: tall, frame: true }), 'frameA'],
      [design({ layout: 'withText', background: '#fbf6ec', lines: line(200, '#ff00ff'), frame: true }), 'frameA'],
      [design({ layout: 'withText', background: '#fbf6ec', lines: line(200, '#0000ff'), frame: true }), 'frameA'],
      [design({ layout: 'withText', background: '#203040', lines: line(200, '#0000ff'), frame: true }), 'frameA'],
      [design({ layout: 'withText', background: '#203040', lines: line(200, '#0000ff'), frame: true }), 'frameB'],
      [design({ layout: 'withText', background: '#203040', lines: line(80, '#0000ff'), frame: false }), 'frameB'],
      [design({ layout: 'strips', background: '#fbf6ec', lines: line(120, '#360034'), frame: true }), 'frameA'],
      [design({ layout: 'grid', background: '#fbf6ec', lines: line(160, '#942146'), frame: true }), 'frameB'],
      [design({ layout: 'withText', background: '#fbf6ec', lines: line(200, '#ff00ff'), frame: true }), 'frameA'],
    ];
    for (const [d, frameName] of cases) {
      for (const prepared of [false, true]) {
        const where = `${d.layout} ${d.background} ${d.lines.length} × ${d.lines[0].color} ${d.lines[0].size} ${d.frame ? frameName : 'no frame'}${prepared ? ', shots made ready' : ''}`;
        const readyFor = prepared ? [0, 1, 2].map(() => [d, frameName]) : null;
        assert.equal(await differencesFromSteps(page, d, frameName, readyFor), 0, where);
      }
    }
    // Without the second picture, the frame and the text still lie over its slot.
    for (const [d, frameName] of [cases[0], cases[6]]) {
      for (const readyFor of [null, [0, 1, 2].map(() => [d, frameName])]) {
        assert.equal(await differencesFromSteps(page, d, frameName, readyFor, 1), 0, `${d.layout} without the second picture${readyFor ? ', shots made ready' : ''}`);
      }
    }
    // The tall lines really reached into the third picture (y 1062 to 1557).
    await page.evaluate(([d]) => window.composed('tall', { design: d, frame: window.frameA }), cases[0]);
    const inked = await page.evaluate(() => {
      const data = document.getElementById('tall').getContext('2d').getImageData(160, 1400, 880, 157).data;
      let count = 0;
      for (let at = 0; at < data.length; at += 4) if (data[at] > 200 && data[at + 1] < 60 && data[at + 2] > 200) count++;
      return count;
    });
    assert.ok(inked > 100, `text pixels over the third picture: ${inked}`);
    assert.deepEqual(page.errors, []);
  });

  test('shots made ready for one design never bring its frame or text into the sheet of another', async () => {
    const page = await sitePage();
    await withFrames(page);
    await noisyShots(page);
    await page.evaluate(() => document.fonts.load('200px Lilita', 'Åsa'));
    // The lines of 200 pixels stack up into the third picture, so its tile carries text.
    const tall = (color) => ['Åsa', 'Åke'].map((text) => ({ text, font: 'lilita', size: 200, color, place: 'middle' }));
    const first = design({ layout: 'withText', background: '#fbf6ec', lines: tall('#ff00ff'), frame: true });
    const changes = [
      ['another frame', first, 'frameB'],
      ['another text colour', { ...first, lines: tall('#00ffff') }, 'frameA'],
      ['another text', { ...first, lines: [{ ...tall('#ff00ff')[0], text: 'Åke' }, { ...tall('#ff00ff')[1], text: 'Åsa' }] }, 'frameA'],
      ['another background', { ...first, background: '#203040' }, 'frameA'],
      ['the frame turned off', { ...first, frame: false }, 'frameA'],
      ['no text', { ...first, lines: [] }, 'frameA'],
      ['the strips', { ...first, layout: 'strips' }, 'frameA'],
      ['the classic sheet', design({ background: '#fbf6ec' }), null],
      ['the plain sheet', design({ background: '#ffffff' }), null],
    ];
    const made = [first, 'frameA'];
    for (const [what, d, frameName] of changes) {
      const now = [d, frameName];
      for (const [when, readyFor] of [
        ['all shots made ready before', [made, made, made]],
        ['the last shot made ready after', [made, made, now]],
        ['the first shots made ready after', [now, now, made]],
      ]) {
        assert.equal(await differencesFromSteps(page, d, frameName, readyFor), 0, `${what}, ${when}`);
      }
      // And back: the tiles of the second design are not the first's either.
      assert.equal(await differencesFromSteps(page, first, 'frameA', [now, now, now]), 0, `back from ${what}`);
    }
    // A shot made ready again, for another design, after the sheet's pictures were answered:
    // the earlier answer's sheet is still the one of its own design.
    const reused = await page.evaluate(async ([a, b]) => {
      const shots = window.noisyShots;
      const pictures = shots.map((s, i) => window.Y4Sheet.prepare(s, i, { design: a, frame: window.frameA }));
      window.Y4Sheet.prepare(shots[2], 2, { design: b, frame: window.frameB });
      const sheet = document.createElement('canvas');
      const fromShots = document.createElement('canvas');
      await window.Y4Sheet.draw(sheet, pictures, { design: a, frame: window.frameA });
      await window.Y4Sheet.draw(fromShots, shots, { design: a, frame: window.frameA });
      const x = sheet.getContext('2d').getImageData(0, 0, 1200, 1800).data;
      const y = fromShots.getContext('2d').getImageData(0, 0, 1200, 1800).data;
      let count = 0;
      for (let at = 0; at < x.length; at++) if (x[at] !== y[at]) count++;
      return count;
    }, [first, { ...first, background: '#203040', lines: tall('#00ffff') }]);
    assert.equal(reused, 0);
    // Shots made ready for a design not drawn before, while its fonts still load: the sheet
    // finishes their tiles with the frame and the text.
    const early = { ...first, background: '#405060' };
    await page.evaluate(() => {
      window.fontsCheck = document.fonts.check.bind(document.fonts);
      document.fonts.check = () => false;
    });
    const readyEarly = [0, 1, 2].map(() => [early, 'frameA']);
    assert.equal(await differencesFromSteps(page, early, 'frameA', readyEarly), 0, 'made ready while the fonts load');
    await page.evaluate(() => (document.fonts.check = window.fontsCheck));
    assert.deepEqual(page.errors, []);
  });

  test('a sheet drawn over an earlier one on its canvas is the sheet drawn on a new canvas', async () => {
    const page = await sitePage();
    await withFrames(page);
    await noisyShots(page);
    const lines = [{ text: 'Åsa', font: 'lilita', size: 120, color: '#ff00ff', place: 'middle' }];
    const designs = [
      [design({ layout: 'grid', background: '#203040', lines, frame: true }), 'frameB'],
      [design({ layout: 'withText', background: '#fbf6ec', lines, frame: true }), 'frameA'],
      [design({ layout: 'strips', background: '#fbf6ec', lines: [], frame: true }), 'frameA'],
      [design({ layout: 'withText', background: '#fbf6ec', lines: [], frame: false }), null],
      [design({ background: '#ffffff' }), null],
    ];
    const differences = await page.evaluate(async (designs) => {
      const shots = window.noisyShots;
      const bytes = (canvas) => canvas.getContext('2d').getImageData(0, 0, 1200, 1800).data;
      // Left half transparent, in a drawing state that other code might have left behind.
      const canvas = document.createElement('canvas');
      canvas.width = 1200;
      canvas.height = 1800;
      const g = canvas.getContext('2d');
      g.fillStyle = 'rgba(255, 0, 0, 0.5)';
      g.fillRect(600, 0, 600, 1800);
      g.translate(17, 33);
      g.globalAlpha = 0.5;
      g.globalCompositeOperation = 'multiply';
      g.shadowColor = '#000000';
      g.shadowBlur = 8;
      const answers = [];
      for (const [d, name] of designs) {
        const options = { design: d, frame: name ? window[name] : null };
        const fresh = document.createElement('canvas');
        await window.Y4Sheet.draw(fresh, shots, options);
        for (const pictures of [shots, shots.map((s, i) => window.Y4Sheet.prepare(s, i, options))]) {
          await window.Y4Sheet.draw(canvas, pictures, options);
          const [a, b] = [bytes(canvas), bytes(fresh)];
          let count = 0;
          for (let at = 0; at < a.length; at++) if (a[at] !== b[at]) count++;
          answers.push(count);
        }
      }
      return answers;
    }, designs);
    assert.deepEqual(differences, designs.flatMap(() => [0, 0]));
    assert.deepEqual(page.errors, []);
  });

  test('a shot is made ready for the slot of the layout, and given back as it is for the classic one', async () => {
    const page = await sitePage();
    const sizes = await page.evaluate((layouts) => layouts.map((layout) => {
      const d = { ...window.Y4Sheet.plainDesign(), layout };
      const ready = window.Y4Sheet.prepare(window.testShots[0], 0, { design: d });
      return [layout, ready === window.testShots[0], ready.width, ready.height];
    }), ['classic', 'withText', 'strips', 'grid']);
    assert.deepEqual(sizes, [
      ['classic', true, 1008, 567],
      ['withText', false, 880, 495],
      ['strips', false, 544, 306],
      ['grid', false, 564, 852],
    ]);
  });

  test("the guest's series carries the saved design as drawn from its own shots", async () => {
    const saved = design({ layout: 'withText', background: '#fbf6ec', lines: [{ text: 'Annas och Eriks bröllop', font: 'lilita', size: 84, color: '#360034', place: 'middle' }] });
    const page = await sitePage();
    await page.evaluate((d) => localStorage.setItem('y4-sheet-design-v1', JSON.stringify(d)), saved);
    await page.reload();
    await page.evaluate(() => window.Y4Sheet.loaded());
    await guestSeries(page);
    const differences = await page.evaluate(async () => {
      const steps = document.createElement('canvas');
      await window.Y4Sheet.draw(steps, ['shot1', 'shot2', 'shot3'].map((id) => document.getElementById(id)));
      const a = document.getElementById('photo').getContext('2d').getImageData(0, 0, 1200, 1800).data;
      const b = steps.getContext('2d').getImageData(0, 0, 1200, 1800).data;
      let count = 0;
      for (let at = 0; at < a.length; at++) if (a[at] !== b[at]) count++;
      return count;
    });
    assert.equal(differences, 0);
    assert.equal(await page.evaluate(() => window.Y4Sheet.saved().layout), 'withText');
    assert.deepEqual(page.errors, []);
  });
});

describe('the share code', () => {
  // A stand-in for the share feature: a black square as the code for series "shared".
  const share = () => {
    window.linkCalls = [];
    window.Y4Share = {
      linkFor(id) {
        window.linkCalls.push(id);
        if (id !== 'shared') return Promise.resolve(null);
        const code = '<svg xmlns="http://www.w3.org/2000/svg" width="21" height="21"><rect width="21" height="21" fill="#000000"/></svg>';
        return Promise.resolve({ link: 'http://10.0.0.1/s/shared', code, wifi: '' });
      },
    };
  };

  test('is drawn at its place with the series link, and its place stays background without one', async () => {
    const page = await sitePage(share);
    const codeDesign = design({ layout: 'grid', shareCode: true, sharePlace: 'bottomRight' });
    await page.evaluate((d) => window.composed('with', { design: d, id: 'shared' }), codeDesign);
    await page.evaluate((d) => window.composed('without', { design: d, id: 'not-shared' }), codeDesign);
    await page.evaluate((d) => window.composed('off', { design: d, id: 'shared' }), { ...codeDesign, shareCode: false });
    assert.deepEqual(await page.evaluate(() => window.linkCalls), ['shared', 'not-shared']);
    // The light square: 200 x 200, 24 from the sheet's right and bottom edges; the code of 21
    // modules in its middle at 9 pixels a module (981-1169, 1581-1769).
    const square = [[1076, 1676], [981, 1581], [1169, 1769]];
    const margin = [[977, 1577], [1174, 1774]];
    const outside = [[960, 1676]];
    for (const [id, expected, light] of [['with', [0, 0, 0], [255, 255, 255]], ['without', background, background], ['off', background, background]]) {
      const seen = await pixelsOf(page, id, [...square, ...margin, ...outside]);
      seen.slice(0, 3).forEach((p) => assert.ok(near(p, expected), `${id} ${p}`));
      seen.slice(3, 5).forEach((p) => assert.ok(near(p, light), `${id} margin ${p}`));
      assert.ok(near(seen[5], background), `${id} outside ${seen[5]}`);
    }
    // On the strips each strip carries its code.
    await page.evaluate((d) => window.composed('strips', { design: d, id: 'shared' }), { ...codeDesign, layout: 'strips', sharePlace: 'topLeft' });
    const [left, right] = await pixelsOf(page, 'strips', [[104, 104], [704, 104]]);
    assert.deepEqual([left, right], [[0, 0, 0], [0, 0, 0]]);
  });

  // A code of 45 modules like the service's (a light quiet zone of four modules round a
  // checkerboard), drawn where the classic layout's third picture lies.
  const checkerShare = () => {
    const side = 45;
    let path = '';
    for (let y = 4; y < side - 4; y++) for (let x = 4; x < side - 4; x++) if ((x + y) % 2 === 0) path += `M${x} ${y}h1v1h-1z`;
    const code = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${side} ${side}" width="${side}" height="${side}" shape-rendering="crispEdges">` +
      `<rect width="${side}" height="${side}" fill="#fff"/><path fill="#000" d="${path}"/></svg>`;
    window.Y4Share = { linkFor: () => Promise.resolve({ link: 'http://10.0.0.1/s/shared', code, wifi: null }) };
  };

  // Where the light square lies ([x, y, side]): 200 / 45 gives 4 pixels a module, a code of
  // 180 in the middle of the classic layout's square, which lies over the blue picture (up to
  // 1104, 1767); the strips' place of 160 grows inwards to the 180 the code needs.
  const crispCases = [
    { layout: 'classic', place: 'bottomRight', squares: [[976, 1576, 200]], beside: [970, 1700], besideColour: colours.blue },
    { layout: 'strips', place: 'topLeft', squares: [[24, 24, 180], [624, 24, 180]], beside: [210, 100], besideColour: colours.red },
  ];
  for (const { layout, place, squares, beside, besideColour } of crispCases) {
    test(`is drawn crisp at whole pixels a module on a light square (${layout})`, async () => {
      const page = await sitePage(checkerShare);
      await page.evaluate((d) => window.composed('coded', { design: d, id: 'shared' }), design({ layout, shareCode: true, sharePlace: place }));
      for (const square of squares) {
        const faults = await page.evaluate(([left, top, side]) => {
          const g = document.getElementById('coded').getContext('2d', { willReadFrequently: true });
          const { data } = g.getImageData(left, top, side, side);
          const offset = Math.floor((side - 180) / 2);
          const found = [];
          for (let y = 0; y < side; y++) {
            for (let x = 0; x < side; x++) {
              const [mx, my] = [Math.floor((x - offset) / 4), Math.floor((y - offset) / 4)];
              const inside = mx >= 4 && mx < 41 && my >= 4 && my < 41;
              const want = inside && (mx + my) % 2 === 0 ? 0 : 255;
              const at = (y * side + x) * 4;
              if ([0, 1, 2].some((c) => data[at + c] !== want) && found.length < 5) found.push([left + x, top + y, ...data.slice(at, at + 3)]);
            }
          }
          return found;
        }, square);
        assert.deepEqual(faults, [], `square ${square}`);
      }
      // Round the light square the picture shows as before.
      const [seen] = await pixelsOf(page, 'coded', [beside]);
      assert.ok(near(seen, besideColour), `${seen}`);
    });
  }

  test('without the share feature its place stays background', async () => {
    const page = await sitePage();
    await page.evaluate((d) => window.composed('sheet', { design: d, id: 'shared' }), design({ layout: 'grid', shareCode: true }));
    const [middle] = await pixelsOf(page, 'sheet', [[1076, 1676]]);
    assert.ok(near(middle, background), `${middle}`);
  });
});

describe('the editor on the website', () => {
  async function settings(page) {
    await unlockAdmin(page, 'settings');
    await until(page, () => document.getElementById('sheetPreview')?.dataset.drawn !== undefined);
  }

  const preview = (page, points) => pixelsOf(page, 'sheetPreview', points);

  test('the preview follows every change before it is saved; the saved design is the guests', async () => {
    const page = await sitePage();
    await settings(page);
    assert.deepEqual(await seriousViolations(page), []);
    assert.equal(await page.evaluate(() => document.getElementById('sheetPreview').dataset.pictures), 'sample');
    await page.selectOption('#sheetLayout', 'grid');
    await page.fill('#sheetBackground', '#00ff00');
    await until(page, () => JSON.parse(document.getElementById('sheetPreview').dataset.drawn).background === '#00ff00');
    // The gap between the grid's tiles shows the new background at once.
    const [gap] = await preview(page, [[600, 450]]);
    assert.ok(near(gap, [0, 255, 0]), `${gap}`);
    assert.equal(await page.evaluate(() => window.Y4Sheet.saved().layout), 'classic', 'not saved yet');
    assert.equal(await page.textContent('#sheetState'), 'Ändringarna syns i förhandsvisningen. Spara dem för gästernas bildkartor.');

    await page.fill('#sheetLine1Text', 'Anna & Erik');
    await page.fill('#sheetLine1Color', '#ff0000');
    await until(page, () => JSON.parse(document.getElementById('sheetPreview').dataset.drawn).lines.length === 1);
    await page.click('#sheetSave');
    await until(page, () => document.getElementById('sheetState').textContent === 'Bildkartan är sparad.');
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('y4-sheet-design-v1')));
    assert.deepEqual(stored, {
      layout: 'grid', background: '#00ff00',
      lines: [{ text: 'Anna & Erik', font: 'lilita', size: 88, color: '#ff0000', place: 'middle' }],
      frame: false, shareCode: false, sharePlace: 'bottomRight',
    });

    // A reload starts from the saved design, in the editor and for the guests' sheets.
    await page.reload();
    await page.evaluate(() => window.Y4Sheet.loaded());
    assert.deepEqual(await page.evaluate(() => window.Y4Sheet.saved()), stored);
    const guestSheet = await page.evaluate(async () => {
      const shots = [0, 1, 2].map((i) => {
        const c = document.createElement('canvas');
        window.Y4Demo.draw(c, i);
        return c;
      });
      const canvas = document.createElement('canvas');
      await window.Y4Sheet.compose(canvas, shots, 'x');
      return [...canvas.getContext('2d').getImageData(600, 450, 1, 1).data.slice(0, 3)];
    });
    assert.ok(near(guestSheet, [0, 255, 0]), `${guestSheet}`);
    await settings(page);
    assert.equal(await page.inputValue('#sheetLayout'), 'grid');
    assert.equal(await page.inputValue('#sheetLine1Text'), 'Anna & Erik');
    assert.deepEqual(page.errors, []);
  });

  test('the preview shows the latest stored series', async () => {
    const page = await sitePage();
    await page.evaluate(async () => {
      const sheet = document.createElement('canvas');
      await window.Y4Gallery.capture(crypto.randomUUID(), window.testShots, sheet);
    });
    await settings(page);
    await until(page, () => document.getElementById('sheetPreview').dataset.pictures === 'latest');
    const [first, second] = await preview(page, [[600, 317], [600, 900]]);
    // The stored pictures are JPEGs: near their colours.
    assert.ok(near(first, colours.red, 24), `${first}`);
    assert.ok(near(second, colours.green, 24), `${second}`);
    assert.equal(await page.textContent('#sheetPreviewNote'), 'Förhandsvisningen visar den senaste serien.');
  });

  test('frames of each kind are kept in the browser and removed again; bad ones are refused', async () => {
    const page = await sitePage();
    await settings(page);
    const upload = async (name, buffer) => {
      await page.evaluate(() => (document.getElementById('sheetState').textContent = ''));
      await page.setInputFiles('#sheetFrameFile', { name, mimeType: 'image/png', buffer });
      await until(page, () => document.getElementById('sheetState').textContent !== '');
      return page.textContent('#sheetState');
    };
    const refusals = [
      ['not a PNG', Buffer.from('GIF89a not a png'), 'Ramen är ingen PNG-bild.'],
      ['wrong size', makePng(600, 900, frameColour), 'Ramen ska vara exakt 1200 × 1800 pixlar.'],
      ['opaque', makePng(1200, 1800, () => [1, 2, 3, 255]), 'Ramen behöver genomskinliga delar där bilderna ska synas.'],
      ['truncated', makePng(1200, 1800, frameColour).subarray(0, 300), 'Ramen är skadad och kan inte läsas.'],
    ];
    for (const [name, bytes, message] of refusals) {
      assert.equal(await upload(`${name}.png`, bytes), message, name);
      assert.equal(await page.evaluate(() => window.Y4Sheet.saved().frame), false, name);
    }
    for (const kind of ['palette', 'rgba16']) {
      assert.equal(await upload(`${kind}.png`, makePng(1200, 1800, frameColour, kind)), 'Ramen är sparad.', kind);
      await until(page, () => JSON.parse(document.getElementById('sheetPreview').dataset.drawn).frame === true);
      const [covered] = await preview(page, [[600, 100]]);
      assert.ok(near(covered, [255, 0, 255]), `${kind} ${covered}`);
    }
    // Kept across a reload, from IndexedDB.
    await page.reload();
    await page.evaluate(() => window.Y4Sheet.loaded());
    assert.equal(await page.evaluate(() => window.Y4Sheet.saved().frame), true);
    await settings(page);
    await page.click('#sheetFrameRemove');
    await until(page, () => document.getElementById('sheetState').textContent === 'Ramen är borttagen.');
    await page.reload();
    await page.evaluate(() => window.Y4Sheet.loaded());
    assert.equal(await page.evaluate(() => window.Y4Sheet.saved().frame), false);
    assert.deepEqual(page.errors, []);
  });

  test('a stored design that breaks a rule is not used', async () => {
    const page = await sitePage(() => {
      localStorage.setItem('y4-sheet-design-v1', JSON.stringify({
        layout: 'grid', background: '#ffffff', lines: [], frame: false, shareCode: false, sharePlace: 'bottomRight', logo: 'x',
      }));
    });
    assert.deepEqual(await page.evaluate(() => window.Y4Sheet.saved()), {
      layout: 'classic', background: '#ffffff', lines: [], frame: false, shareCode: false, sharePlace: 'bottomRight',
    });
  });
});

describe("the guest's review", () => {
  const designed = {
    layout: 'withText', background: '#203040',
    lines: [{ text: 'Annas och Eriks bröllop', font: 'lilita', size: 84, color: '#ffcc00', place: 'middle' }],
  };

  // Saves `wanted` (layout, background, lines) through the editor of the unlocked settings tab.
  async function saveDesign(page, wanted) {
    await unlockAdmin(page, 'settings');
    await until(page, () => document.getElementById('sheetPreview')?.dataset.drawn !== undefined);
    await page.selectOption('#sheetLayout', wanted.layout);
    await page.fill('#sheetBackground', wanted.background);
    for (const n of [1, 2]) {
      const line = wanted.lines[n - 1];
      await page.fill(`#sheetLine${n}Text`, line ? line.text : '');
      if (line) {
        await page.selectOption(`#sheetLine${n}Font`, line.font);
        await page.fill(`#sheetLine${n}Size`, String(line.size));
        await page.fill(`#sheetLine${n}Color`, line.color);
        await page.selectOption(`#sheetLine${n}Place`, line.place);
      }
    }
    await page.click('#sheetSave');
    await until(page, () => document.getElementById('sheetState').textContent === 'Bildkartan är sparad.');
    assert.deepEqual(await page.evaluate(() => window.Y4Sheet.saved()), { ...design(), ...wanted });
  }

  // A series in the guest view, started from the studio, on the page clock installed once.
  async function series(page) {
    await page.evaluate(() => window.Y4Studio.show('test'));
    await page.check('#demoCamera');
    await page.click('#startGuest');
    await until(page, () => document.body.dataset.view === 'guest' && !window.Y4Admin.unlocked());
    await runCountdowns(page);
    await until(page, () => document.body.dataset.captureState === 'review' && !window.Y4Capture.busy());
  }

  // What the review shows: the sheet figure, its name and caption, how the review is laid
  // out, and where the sheet's picture and the three pictures lie on the screen.
  function review(page) {
    return page.evaluate(() => {
      const $ = (id) => document.getElementById(id);
      const box = (node) => {
        const r = node.getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
      };
      const figure = $('reviewSheet');
      return {
        shown: !figure.hidden && getComputedStyle(figure).display !== 'none',
        role: $('reviewSheetPicture').getAttribute('role'),
        label: $('reviewSheetPicture').getAttribute('aria-label'),
        caption: figure.querySelector('figcaption').textContent,
        display: getComputedStyle($('review')).display,
        sheet: box($('reviewSheetPicture')),
        photos: box(document.querySelector('.review-photos')),
        shots: ['shot1', 'shot2', 'shot3'].map((id) => box($(id))),
        captions: [...document.querySelectorAll('.review-photos figcaption')].map((c) => c.textContent),
        labels: ['shot1', 'shot2', 'shot3'].map((id) => $(id).getAttribute('aria-label')),
        actions: box(document.querySelector('#booth .actions')),
      };
    });
  }

  // Bytes in which the review's sheet differs from the canvas `id`.
  function differencesFrom(page, id) {
    return page.evaluate((other) => {
      const read = (canvas) => canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      const shown = document.getElementById('reviewSheetPicture');
      const a = read(shown);
      const b = read(document.getElementById(other));
      if (a.length !== b.length) return -1;
      let count = 0;
      for (let at = 0; at < a.length; at++) if (a[at] !== b[at]) count++;
      return count;
    }, id);
  }

  // The mean difference per colour channel between the review's sheet and the sheet the
  // gallery stored (a JPEG in the browser's IndexedDB), and the stored sheet's size.
  function storedDifference(page) {
    return page.evaluate(async () => {
      const db = await new Promise((resolve, reject) => {
        const open = indexedDB.open('Y4RuzuvarGallery');
        open.onsuccess = () => resolve(open.result);
        open.onerror = () => reject(open.error);
      });
      const blobs = await new Promise((resolve, reject) => {
        const request = db.transaction('images').objectStore('images').getAll();
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      const keys = await new Promise((resolve) => {
        const request = db.transaction('images').objectStore('images').getAllKeys();
        request.onsuccess = () => resolve(request.result);
      });
      db.close();
      const sheets = keys.map((key, i) => [key, blobs[i]]).filter(([key]) => key[1] === 'sheet');
      const picture = await createImageBitmap(sheets[sheets.length - 1][1]);
      const canvas = document.createElement('canvas');
      canvas.width = picture.width;
      canvas.height = picture.height;
      const g = canvas.getContext('2d');
      g.drawImage(picture, 0, 0);
      const stored = g.getImageData(0, 0, canvas.width, canvas.height).data;
      const shownCanvas = document.getElementById('reviewSheetPicture');
      const shown = shownCanvas.getContext('2d').getImageData(0, 0, shownCanvas.width, shownCanvas.height).data;
      let sum = 0;
      for (let at = 0; at < shown.length; at += 4) for (let c = 0; c < 3; c++) sum += Math.abs(shown[at + c] - stored[at + c]);
      return { stored: sheets.length, size: [picture.width, picture.height], mean: sum / ((shown.length / 4) * 3) };
    });
  }

  // The review as it was before sheets were designed: the three pictures alone, in a row.
  function assertPlainReview(seen, where) {
    assert.equal(seen.shown, false, `${where}: no sheet figure`);
    assert.equal(seen.display, 'block', `${where}: the review's own layout`);
    assert.deepEqual(seen.shots.map((s) => s.top), [seen.shots[0].top, seen.shots[0].top, seen.shots[0].top], `${where}: one row`);
    assert.ok(Math.abs(seen.shots[0].width * 3 + 2 * 14 + 6 * 8 - seen.photos.width) < 2, `${where}: three columns across ${JSON.stringify(seen)}`);
  }

  test('with the default design the review shows the three pictures alone, as before', async () => {
    const page = await sitePage();
    await page.clock.install();
    await series(page);
    assertPlainReview(await review(page), 'default');
    assert.deepEqual(page.errors, []);
  });

  test('a designed sheet is shown as the very sheet that is stored and printed, until the design is plain again', async () => {
    const page = await sitePage();
    await page.clock.install();
    await saveDesign(page, designed);
    await series(page);
    const seen = await review(page);
    assert.equal(seen.shown, true);
    assert.deepEqual([seen.role, seen.label, seen.caption], ['img', 'Din bildkarta', 'Så blir din bildkarta']);
    assert.deepEqual(seen.labels, ['Första bilden', 'Andra bilden', 'Tredje bilden']);
    assert.deepEqual(seen.captions, ['1 / 3', '2 / 3', '3 / 3']);
    // The sheet in the review is the composed sheet, pixel for pixel, with the design on it:
    // the coloured background beside the smaller pictures and the title below them.
    assert.equal(await differencesFrom(page, 'photo'), 0, 'the composed sheet');
    const [margin, title] = await page.evaluate(() => {
      const g = document.getElementById('reviewSheetPicture').getContext('2d');
      const data = g.getImageData(60, 1581, 1080, 195).data;
      let inked = 0;
      for (let at = 0; at < data.length; at += 4) if (data[at] > 200 && data[at + 1] > 160 && data[at + 2] < 80) inked++;
      return [[...g.getImageData(80, 300, 1, 1).data.slice(0, 3)], inked];
    });
    assert.ok(near(margin, [0x20, 0x30, 0x40]), `background ${margin}`);
    assert.ok(title > 500, `title pixels ${title}`);
    // The gallery stored that sheet (as a JPEG, so near it).
    const stored = await storedDifference(page);
    assert.deepEqual([stored.stored, stored.size], [1, [1200, 1800]]);
    assert.ok(stored.mean < 2, `mean difference from the stored sheet ${stored.mean}`);
    // And the print dialog gets it.
    await page.evaluate(() => {
      window.printedDifferences = [];
      window.print = () => {
        const read = (canvas) => canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        const a = read(document.getElementById('browserPrintSheet'));
        const b = read(document.getElementById('reviewSheetPicture'));
        let count = a.length === b.length ? 0 : -1;
        for (let at = 0; count >= 0 && at < a.length; at++) if (a[at] !== b[at]) count++;
        window.printedDifferences.push(count);
      };
    });
    await page.click('#print');
    assert.deepEqual(await page.evaluate(() => window.printedDifferences), [0], 'the printed sheet');

    // Back to the plain design: the next series' review is the three pictures alone again.
    await saveDesign(page, { layout: 'classic', background: '#ffffff', lines: [] });
    await series(page);
    assertPlainReview(await review(page), 'plain again');
    assert.deepEqual(page.errors, []);
  });

  // The sheet beside the pictures, at its proportion, all of the review and the buttons on
  // the screen, in landscape and portrait windows; in a narrow one the sheet comes first, above
  // the pictures, and the page scrolls to the buttons.
  const windows = [
    { width: 1280, height: 800, beside: true },
    { width: 800, height: 1280, beside: true },
    { width: 1920, height: 1080, beside: true },
    { width: 500, height: 900, beside: false },
  ];
  for (const { beside, ...size } of windows) {
    test(`at ${size.width} x ${size.height} the sheet stands ${beside ? 'beside the pictures, all on the screen' : 'above the pictures'}`, async () => {
      const page = await openPage(browser, size);
      await page.goto(server.url);
      await page.evaluate((d) => localStorage.setItem('y4-sheet-design-v1', JSON.stringify(d)), design(designed));
      await page.reload();
      await page.evaluate(() => window.Y4Sheet.loaded());
      await page.clock.install();
      await series(page);
      await page.evaluate(() => document.fonts.ready);
      const seen = await review(page);
      assert.equal(seen.shown, true);
      const { sheet, photos, shots, actions } = seen;
      const where = JSON.stringify(seen);
      assert.ok(Math.abs(sheet.width * 3 - sheet.height * 2) < 3, `2:3 ${where}`);
      if (beside) {
        assert.ok(sheet.right <= photos.left, `beside ${where}`);
        assert.ok(Math.abs(sheet.top + sheet.height / 2 - (photos.top + photos.height / 2)) < 40, `side by side ${where}`);
        assert.ok(actions.bottom <= size.height, `the buttons on the screen ${where}`);
      } else {
        assert.ok(sheet.bottom <= photos.top, `above ${where}`);
      }
      for (const shot of shots) {
        assert.ok(Math.abs(shot.width * 9 - shot.height * 16) < 3, `16:9 ${where}`);
        assert.ok(shot.width >= 150, `a picture to see ${where}`);
      }
      assert.ok(sheet.height >= 400, `a sheet to see ${where}`);
      assert.ok(Math.min(sheet.left, photos.left) >= 0 && Math.max(sheet.right, photos.right) <= size.width, `across ${where}`);
      assert.ok(actions.top >= Math.max(sheet.bottom, photos.bottom), `the buttons below ${where}`);
      // The audit runs on timers of its own.
      await page.clock.resume();
      assert.deepEqual(await seriousViolations(page), []);
      assert.deepEqual(page.errors, []);
    });
  }
});
