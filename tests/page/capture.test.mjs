// The guest's series on the website: the test subject, Chromium's fake camera with pictures of
// chosen sizes, camera failures, the sheet, the download and the browser's print dialog. The
// page comes from a plain static server; the light scenes and the gallery view are stand-ins
// that record how the series calls them.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, afterEach, before, describe, test } from 'node:test';
import {
  bandedColour,
  canvasPixels,
  galleryStandIn,
  hex,
  jpegSize,
  launchWithCamera,
  nearest,
  scenesStandIn,
  temporaryFolder,
  uuidPattern,
  writeBandedY4M,
} from './capture_support.mjs';
import { closePages, launchBrowser, openPage, seriousViolations, startStaticServer } from './support.mjs';

let server;
let browser;

before(async () => {
  server = await startStaticServer({ '/scenes.js': scenesStandIn, '/gallery.js': galleryStandIn });
  browser = await launchWithCamera();
});

afterEach(closePages);

after(async () => {
  await browser?.close();
  await server?.close();
});

// Opens the website in the guest view with the chosen source, on the page clock.
async function guest(owner, { source = 'demo', clock = true, init, ...options } = {}) {
  const page = await openPage(owner, options);
  if (init) await page.addInitScript(init);
  const start = new Date('2026-06-01T10:00:00Z');
  if (clock) await page.clock.install({ time: start });
  await page.goto(server.url);
  // From here on page time moves only when the test runs the clock.
  if (clock) await page.clock.pauseAt(new Date(start.getTime() + 3600 * 1000));
  await page.evaluate(() => document.fonts.ready);
  await page.check(source === 'demo' ? '#demoCamera' : '#realCamera');
  await page.click('#startGuest');
  await page.waitForFunction(() => document.body.dataset.view === 'guest');
  return page;
}

const view = (page) =>
  page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    return {
      state: document.body.dataset.captureState,
      count: $('count').textContent,
      progress: $('shotProgress').hidden ? null : $('shotProgress').textContent,
      snap: [$('snap').textContent, $('snap').disabled],
      print: $('print').hidden ? null : [$('print').textContent, $('print').disabled],
      save: !$('save').hidden,
      review: !$('review').hidden,
      viewfinder: !$('viewfinder').hidden,
      status: $('status').textContent,
      scenes: window.sceneCalls.join(','),
      gallery: window.galleryCalls.length,
      options: $('options').disabled,
    };
  });

// Runs the page clock in steps until the series has ended.
async function finishSeries(page) {
  for (let i = 0; i < 40 && (await page.evaluate(() => window.Y4Capture.busy())); i++) {
    await page.clock.runFor(500);
  }
  await page.waitForFunction(() => !window.Y4Capture.busy());
}

// Where each of the three pictures lies on the sheet.
const pictureTop = (i) => 34 + 583 * i;
const subjects = [
  { background: '#942146', ring: '#FBF6EC' },
  { background: '#000080', ring: '#FFFFFF' },
  { background: '#360034', ring: '#FBF6EC' },
];
// A point on the innermost ring of test picture i, and one between the fourth and fifth ring.
const ringPoint = (i) => [810 - 58 * i + 42, 260 + 32 * i];
const gapPoint = (i) => [810 - 58 * i + 42 + 41 * 3 + 20, 260 + 32 * i];

describe('a series with the test subject', () => {
  test('counts down three times, takes the three test pictures and composes the sheet', async () => {
    const page = await guest(browser);
    await page.evaluate(() => {
      let applied;
      window.photoLight = new Promise((resolve) => (applied = resolve));
      window.applyPhotoLight = applied;
    });
    assert.equal(await page.evaluate(() => !document.getElementById('test-subject').hidden), true);
    assert.equal((await view(page)).state, 'idle');

    await page.click('#snap');
    const steps = [];
    for (let i = 0; i < 3; i++) {
      for (const n of ['3', '2', '1']) {
        const seen = await view(page);
        steps.push([seen.progress, seen.count]);
        assert.deepEqual(seen.snap, ['Fotograferar…', true]);
        assert.equal(seen.state, 'capturing');
        assert.equal(seen.options, true, 'no way to the studio during the series');
        assert.equal(seen.scenes, 'begin');
        await page.clock.runFor(1000);
      }
      if (i === 0) {
        // The first picture waits for the photo light, at most 350 ms.
        await page.clock.runFor(349);
        assert.equal(await page.evaluate(() => window.galleryCalls.length), 0);
        assert.equal(await canvasPixels(page, 'shot1', [[5, 5]]).then(([p]) => hex(p)), '#000000', 'not yet taken');
        await page.clock.runFor(1);
      }
    }
    assert.deepEqual(steps, [
      ['Bild 1 av 3', '3'], ['Bild 1 av 3', '2'], ['Bild 1 av 3', '1'],
      ['Bild 2 av 3', '3'], ['Bild 2 av 3', '2'], ['Bild 2 av 3', '1'],
      ['Bild 3 av 3', '3'], ['Bild 3 av 3', '2'], ['Bild 3 av 3', '1'],
    ]);
    await finishSeries(page);
    const done = await view(page);
    assert.deepEqual(
      { ...done, status: undefined },
      {
        state: 'review', count: '', progress: null, snap: ['Ta tre nya bilder', false], print: ['Skriv ut', false],
        save: true, review: true, viewfinder: false, status: undefined, scenes: 'begin,end', gallery: 1, options: false,
      },
    );
    const handed = await page.evaluate(() => window.galleryCalls[0]);
    assert.match(handed.id, uuidPattern);
    assert.deepEqual(handed.shots, [['shot1', 1008, 567], ['shot2', 1008, 567], ['shot3', 1008, 567]]);
    assert.deepEqual(handed.sheet, ['photo', 1200, 1800]);
    assert.deepEqual([handed.busy, handed.review], [true, true], 'the review shows while the gallery keeps the series');

    // Each shot is its test picture: background and the innermost ring where the table puts them.
    for (let i = 0; i < 3; i++) {
      const [background, ring] = await canvasPixels(page, `shot${i + 1}`, [gapPoint(i), ringPoint(i)]);
      assert.deepEqual([hex(background), hex(ring)], [subjects[i].background, subjects[i].ring], `shot ${i + 1}`);
    }
    // The sheet: white margins, the pictures at x = 96 and y = 34 + 583 i, 1008 x 567.
    const margins = [
      [0, 0], [95, 900], [1104, 900], [1199, 1799], [600, 33], [600, 601], [600, 616], [600, 1184], [600, 1199], [600, 1767],
    ];
    const marginColours = await canvasPixels(page, 'photo', margins);
    assert.deepEqual(marginColours.map(hex), margins.map(() => '#FFFFFF'), 'white margins');
    for (let i = 0; i < 3; i++) {
      const top = pictureTop(i);
      const corners = [[96, top], [1103, top], [96, top + 566], [1103, top + 566]];
      const [gx, gy] = gapPoint(i);
      const [rx, ry] = ringPoint(i);
      const seen = await canvasPixels(page, 'photo', [...corners, [96 + gx, top + gy], [96 + rx, top + ry]]);
      assert.deepEqual(seen.map(hex), [...corners.map(() => subjects[i].background), subjects[i].background, subjects[i].ring], `picture ${i + 1}`);
    }
    assert.deepEqual(page.errors, []);
  });

  test('draws the test pictures in the page fonts', async () => {
    const page = await guest(browser, { clock: false });
    // The same texts drawn with the page's fonts and with a fallback font: the test subject
    // must match the first and not the second.
    const match = await page.evaluate(async () => {
      await document.fonts.load('56px Lilita');
      await document.fonts.load('600 30px Source');
      const subject = document.getElementById('test-subject');
      const region = (canvas, x, y, w, h) => canvas.getContext('2d').getImageData(x, y, w, h).data;
      const drawText = (font, caption) => {
        const c = document.createElement('canvas');
        c.width = 1008;
        c.height = 567;
        const g = c.getContext('2d');
        g.fillStyle = '#942146';
        g.fillRect(0, 0, 1008, 567);
        g.fillStyle = '#FFFFFF';
        g.font = font;
        g.fillText('Testmotiv', 50, 97);
        g.font = caption;
        g.fillText('Bild 1 av 3', 52, 502);
        return c;
      };
      const same = (a, b) => a.every((v, k) => Math.abs(v - b[k]) <= 2);
      const pageFonts = drawText('56px Lilita', '600 30px Source');
      const fallback = drawText('56px serif', '600 30px serif');
      const areas = [[40, 30, 400, 80], [40, 470, 300, 45]];
      return areas.map(([x, y, w, h]) => [
        same(region(subject, x, y, w, h), region(pageFonts, x, y, w, h)),
        same(region(subject, x, y, w, h), region(fallback, x, y, w, h)),
      ]);
    });
    assert.deepEqual(match, [[true, false], [true, false]]);
  });

  test('a gallery that cannot keep the series says so and leaves the sheet', async () => {
    const page = await guest(browser);
    await page.evaluate(() => {
      window.galleryAnswer = Promise.reject(new Error('full'));
      window.galleryAnswer.catch(() => {});
    });
    await page.click('#snap');
    await finishSeries(page);
    const seen = await view(page);
    assert.equal(seen.state, 'review');
    assert.equal(seen.status, 'Serien kunde inte sparas i Bilder. Du kan fortfarande spara bildkartan här.');
    assert.equal(seen.save, true);
  });

  test('a new series from the review forgets the sheet, and a reset returns to idle', async () => {
    const page = await guest(browser);
    await page.click('#snap');
    await finishSeries(page);
    const first = await page.evaluate(() => window.galleryCalls[0].id);
    await page.click('#snap');
    await page.clock.runFor(100);
    const during = await view(page);
    assert.deepEqual([during.state, during.review, during.viewfinder, during.print], ['capturing', false, true, null]);
    assert.equal(await page.evaluate(() => window.Y4Capture.reset()), false, 'no reset during a series');
    await finishSeries(page);
    const second = await page.evaluate(() => window.galleryCalls[1].id);
    assert.notEqual(second, first);
    assert.equal(await page.evaluate(() => window.Y4Capture.reset()), true);
    const seen = await page.evaluate(() => ({
      state: document.body.dataset.captureState,
      subject: document.getElementById('test-subject').hidden,
      review: document.getElementById('review').hidden,
      sheet: [...document.getElementById('photo').getContext('2d').getImageData(600, 900, 1, 1).data],
      cameraState: document.getElementById('cameraState').textContent,
    }));
    assert.deepEqual(seen, { state: 'idle', subject: true, review: true, sheet: [0, 0, 0, 0], cameraState: 'Kameran är avstängd.' });
  });
});

describe('the camera', () => {
  // The crops: the whole of a 16:9 frame, the centred 16:9 part of the others.
  const sizes = [
    [1280, 720],
    [1440, 1080],
    [1920, 1200],
    [2560, 1080],
  ];
  for (const [width, height] of sizes) {
    test(`a frame of ${width} x ${height} gives the centred 16:9 part, not mirrored`, async () => {
      const files = temporaryFolder('y4-camera-');
      let owner;
      try {
        owner = await launchWithCamera({ file: writeBandedY4M(files.folder, width, height) });
        // Chromium scales and crops a camera's frames towards the size a page asks for. The page
        // asks for 1920 x 1080 as its ideal; so that its frames arrive at the file's own size,
        // the request is recorded and then made for exactly that size.
        const page = await guest(owner, {
          source: 'camera',
          init: `(() => {
            const open = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
            window.cameraRequests = [];
            navigator.mediaDevices.getUserMedia = (constraints) => {
              window.cameraRequests.push(JSON.parse(JSON.stringify(constraints)));
              return open({ ...constraints, video: { ...constraints.video, width: { exact: ${width} }, height: { exact: ${height} } } });
            };
          })();`,
        });
        await page.click('#snap');
        await page.waitForFunction(() => document.body.dataset.captureState === 'capturing' && document.getElementById('count').textContent === '3');
        const frame = await page.evaluate(() => [document.getElementById('video').videoWidth, document.getElementById('video').videoHeight]);
        assert.deepEqual(frame, [width, height]);
        assert.deepEqual(await page.evaluate(() => window.cameraRequests), [
          { video: { width: { ideal: 1920 }, height: { ideal: 1080 } }, audio: false },
        ]);
        await finishSeries(page);
        assert.equal((await view(page)).state, 'review', await page.textContent('#status'));
        // Sample the shot on a grid and compare with the frame's colour at the matching point of
        // the expected crop, away from the band edges (scaling blurs those).
        const cropWidth = Math.min(width, (height * 16) / 9);
        const cropHeight = (cropWidth * 9) / 16;
        const fractions = [0.02, 0.07, 0.13, 0.3, 0.45, 0.55, 0.7, 0.87, 0.93, 0.98];
        const points = fractions.flatMap((fx) => fractions.map((fy) => [Math.round(fx * 1007), Math.round(fy * 566)]));
        const seen = (await canvasPixels(page, 'shot1', points)).map(nearest);
        const expected = fractions.flatMap((fx) =>
          fractions.map((fy) => bandedColour(width, height, (width - cropWidth) / 2 + fx * cropWidth, (height - cropHeight) / 2 + fy * cropHeight)),
        );
        assert.deepEqual(seen, expected);
      } finally {
        await closePages();
        await owner?.close();
        files.remove();
      }
    });
  }

  test('camera errors give their reasons in the status and the camera state', async () => {
    const launches = [
      { name: 'refused', options: { ui: 'deny' }, text: 'Tillåt kameraåtkomst och försök igen.' },
      { name: 'missing', options: { devices: 0 }, text: 'Ingen kamera hittades. Anslut en kamera eller välj testmotivet på testfliken.' },
    ];
    // Errors that a fake camera cannot produce come from a refusing getUserMedia.
    const thrown = [
      { name: 'NotReadableError', text: 'Stäng andra program som använder kameran och försök igen.' },
      { name: 'AbortError', text: 'Kunde inte starta kameran. Kontrollera kameraåtkomsten.' },
    ];
    const cases = [
      ...launches.map((c) => ({ ...c, launch: true })),
      ...thrown.map(({ name, text }) => ({
        name,
        text,
        init: `navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException('no', '${name}'));`,
      })),
    ];
    for (const { name, options, text, launch, init } of cases) {
      const owner = launch ? await launchWithCamera(options) : browser;
      try {
        const page = await guest(owner, { source: 'camera', clock: false, init });
        // The guest view may have tried the camera already (when access was granted before).
        await page.evaluate(() => {
          window.cameraEvents = [];
          window.addEventListener('y4camera', (e) => window.cameraEvents.push(e.detail));
        });
        await page.click('#snap');
        await page.waitForFunction(() => !window.Y4Capture.busy() && document.getElementById('status').textContent !== '');
        const seen = await page.evaluate(() => ({
          status: document.getElementById('status').textContent,
          cameraState: document.getElementById('cameraState').textContent,
          state: document.body.dataset.captureState,
          cover: !document.getElementById('cover').hidden,
          // One event per failed opening, each with the reason.
          events: [...new Set(window.cameraEvents.map((e) => JSON.stringify(e)))].map((e) => JSON.parse(e)),
          scenes: window.sceneCalls.join(','),
          count: document.getElementById('count').textContent,
        }));
        assert.deepEqual(
          seen,
          { status: text, cameraState: text, state: 'idle', cover: true, events: [{ connected: false, label: '', message: text }], scenes: 'begin,end', count: '' },
          name,
        );
      } finally {
        await closePages();
        if (launch) await owner.close();
      }
    }
  });

  test('a camera that stops during the second countdown ends the series', async () => {
    const page = await guest(browser, { source: 'camera' });
    await page.click('#snap');
    await page.waitForFunction(() => document.getElementById('count').textContent === '3');
    await page.clock.runFor(3400);
    assert.equal((await view(page)).progress, 'Bild 2 av 3');
    await page.clock.runFor(1000);
    assert.equal((await view(page)).count, '2');
    await page.evaluate(() => document.getElementById('video').srcObject.getVideoTracks()[0].stop());
    await page.clock.runFor(1000);
    await page.waitForFunction(() => !window.Y4Capture.busy());
    const seen = await view(page);
    assert.deepEqual(
      { state: seen.state, count: seen.count, progress: seen.progress, status: seen.status, scenes: seen.scenes, gallery: seen.gallery, review: seen.review, print: seen.print },
      {
        state: 'idle', count: '', progress: null, status: 'Kamerabilden försvann. Kontrollera USB-kabeln och ta om serien.',
        scenes: 'begin,end', gallery: 0, review: false, print: null,
      },
    );
  });

  test('an unplugged camera says so; the camera list names each device', async () => {
    const page = await guest(browser, { source: 'camera', clock: false });
    await page.click('#snap');
    await page.waitForFunction(() => document.getElementById('count').textContent === '3');
    const live = await page.evaluate(() => ({
      cover: document.getElementById('cover').hidden,
      cameraState: document.getElementById('cameraState').textContent,
      options: [...document.getElementById('cam').options].map((o) => o.textContent),
      chosen: document.getElementById('cam').value === localStorage.getItem('camera'),
      label: localStorage.getItem('cameraLabel'),
    }));
    assert.equal(live.cover, true, 'the cover goes away while the camera is live');
    assert.match(live.cameraState, /^Aktiv kamera: fake_device_0/);
    assert.ok(live.options.length >= 1 && live.options[0].startsWith('fake_device_0'), live.options.join());
    assert.equal(live.chosen, true);
    assert.match(live.label, /^fake_device_0/);
    await page.evaluate(() => document.getElementById('video').srcObject.getVideoTracks()[0].dispatchEvent(new Event('ended')));
    const seen = await page.evaluate(() => [document.getElementById('status').textContent, document.getElementById('cameraState').textContent]);
    assert.deepEqual(seen, ['Kameran kopplades från. Anslut den igen.', 'Kameran kopplades från.']);
  });

  test('the guest view opens a camera it may use at once, and never one for the test subject', async () => {
    const countOpenings = () => {
      const open = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
      window.openings = 0;
      navigator.mediaDevices.getUserMedia = (c) => (window.openings++, open(c));
    };
    const camera = await guest(browser, { source: 'camera', clock: false, init: countOpenings, permissions: ['camera'] });
    await camera.waitForFunction(() => document.getElementById('video').srcObject !== null && !document.getElementById('snap').disabled);
    assert.deepEqual(
      await camera.evaluate(() => [window.openings, document.getElementById('cover').hidden, document.getElementById('cameraState').textContent.startsWith('Aktiv kamera: ')]),
      [1, true, true],
    );

    const demo = await guest(browser, { init: countOpenings });
    await demo.click('#snap');
    await finishSeries(demo);
    assert.deepEqual(await demo.evaluate(() => [window.openings, document.body.dataset.captureState]), [0, 'review']);
  });

  test('a click on the shutter while the camera opens does nothing', async () => {
    const page = await guest(browser, {
      source: 'camera',
      clock: false,
      init: () => {
        const open = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
        navigator.mediaDevices.getUserMedia = (c) => new Promise((resolve) => (window.releaseCamera = () => resolve(open(c))));
      },
    });
    await page.evaluate(() => document.getElementById('refreshCam').click());
    assert.equal(await page.evaluate(() => document.getElementById('snap').disabled), true);
    await page.evaluate(() => document.getElementById('snap').click());
    assert.equal(await page.evaluate(() => document.body.dataset.captureState), 'idle');
    assert.equal(await page.evaluate(() => window.sceneCalls.length), 0);
    await page.evaluate(() => window.releaseCamera());
    await page.waitForFunction(() => !document.getElementById('snap').disabled);
  });
});

describe('choosing the camera', () => {
  let owner;
  before(async () => {
    owner = await launchWithCamera({ devices: 2 });
  });
  after(async () => {
    await owner?.close();
  });

  // The two fake cameras as the browser lists them once access was given.
  async function cameras(page) {
    return page.evaluate(async () => {
      const stream = await navigator.mediaDevices.getUserMedia({ video: true });
      for (const track of stream.getTracks()) track.stop();
      const all = await navigator.mediaDevices.enumerateDevices();
      return all.filter((d) => d.kind === 'videoinput').map((d) => ({ id: d.deviceId, label: d.label }));
    });
  }

  const opened = (page) =>
    page.evaluate(() => {
      const track = document.getElementById('video').srcObject?.getVideoTracks()[0];
      return {
        label: track ? track.label : null,
        camera: localStorage.getItem('camera'),
        cameraLabel: localStorage.getItem('cameraLabel'),
        cameraState: document.getElementById('cameraState').textContent,
      };
    });

  test('a stored camera whose id changed is found again by its label', async () => {
    const page = await openPage(owner);
    await page.goto(server.url);
    const [first, second] = await cameras(page);
    assert.ok(first && second && first.label !== second.label, 'two cameras');
    const cases = [
      { name: 'label of an attached camera', label: second.label, expected: second },
      { name: 'label of a camera no longer attached', label: 'Borttagen kamera', expected: first },
    ];
    for (const { name, label, expected } of cases) {
      await page.evaluate((l) => {
        window.Y4Capture.reset();
        localStorage.setItem('camera', 'an-id-of-another-profile');
        localStorage.setItem('cameraLabel', l);
      }, label);
      await page.evaluate(() => window.Y4Studio.show('test'));
      await page.check('#realCamera');
      await page.click('#startGuest');
      await page.waitForFunction(() => document.body.dataset.view === 'guest');
      await page.evaluate(() => document.getElementById('refreshCam').click());
      await page.waitForFunction(() => document.getElementById('video').srcObject !== null && !document.getElementById('snap').disabled);
      assert.deepEqual(
        await opened(page),
        { label: expected.label, camera: expected.id, cameraLabel: label, cameraState: `Aktiv kamera: ${expected.label}` },
        name,
      );
      await page.evaluate(() => window.Y4Admin.open('test'));
      await page.fill('#admin-pin', '9274');
      await page.click('#admin-unlock');
      await page.waitForFunction(() => document.body.dataset.view === 'studio');
    }
  });

  test('choosing a camera in the settings stores it and only inspects it', async () => {
    const page = await openPage(owner);
    await page.goto(server.url);
    const [, second] = await cameras(page);
    await page.evaluate(() => window.Y4Admin.open('settings'));
    await page.fill('#admin-pin', '9274');
    await page.click('#admin-unlock');
    await page.click('#refreshCam');
    await page.waitForFunction(() => document.getElementById('cam').options.length === 2 && !document.getElementById('cam').disabled);
    await page.selectOption('#cam', second.id);
    await page.waitForFunction((label) => document.getElementById('cameraState').textContent === `Vald kamera: ${label}`, second.label);
    assert.deepEqual(await opened(page), {
      label: null,
      camera: second.id,
      cameraLabel: second.label,
      cameraState: `Vald kamera: ${second.label}`,
    });
  });
});

describe('the sheet on the website', () => {
  test('is downloaded as Y4-<id>.jpg, a 1200 x 1800 JPEG', async () => {
    const page = await guest(browser);
    await page.click('#snap');
    await finishSeries(page);
    const id = await page.evaluate(() => window.galleryCalls[0].id);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
    assert.equal(download.suggestedFilename(), `Y4-${id}.jpg`);
    const bytes = readFileSync(await download.path());
    assert.deepEqual(jpegSize(bytes), { width: 1200, height: 1800 });
    assert.deepEqual([...bytes.subarray(-2)], [0xff, 0xd9]);
    assert.equal(await page.evaluate(() => document.getElementById('save').disabled), false);
    assert.equal(await page.evaluate(() => document.querySelectorAll('a[download]').length), 1, 'the temporary link is gone');
  });

  test('prints only the sheet through the print dialog, on a 10 x 15 cm page', async () => {
    const page = await guest(browser, {
      init: () => {
        window.printed = [];
        window.print = () => {
          const sheet = document.getElementById('browserPrintSheet');
          window.printed.push(sheet && sheet.parentElement === document.body ? [sheet.width, sheet.height] : null);
        };
      },
    });
    await page.click('#snap');
    await finishSeries(page);
    await page.click('#print');
    assert.deepEqual(await page.evaluate(() => window.printed), [[1200, 1800]]);
    await page.emulateMedia({ media: 'print' });
    const printed = await page.evaluate(() => {
      const visible = [...document.body.children].filter((e) => getComputedStyle(e).display !== 'none').map((e) => e.id || e.tagName);
      const box = document.getElementById('browserPrintSheet').getBoundingClientRect();
      const copy = document.getElementById('browserPrintSheet').getContext('2d').getImageData(600, 34 + 283, 1, 1).data;
      const original = document.getElementById('photo').getContext('2d').getImageData(600, 34 + 283, 1, 1).data;
      return { visible, width: Math.round(box.width), height: Math.round(box.height), same: copy.join() === original.join() };
    });
    assert.deepEqual(printed, { visible: ['browserPrintSheet'], width: 378, height: 567, same: true });
    await page.emulateMedia({ media: 'screen' });
    // A second print replaces the sheet; the end of printing removes it.
    await page.click('#print');
    assert.equal(await page.evaluate(() => document.querySelectorAll('#browserPrintSheet').length), 1);
    await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
    assert.equal(await page.evaluate(() => document.getElementById('browserPrintSheet')), null);
  });

  test('the test print asks first and sends the test picture to the print dialog', async () => {
    const page = await openPage(browser);
    await page.addInitScript(() => {
      window.printed = [];
      window.print = () => {
        const sheet = document.getElementById('browserPrintSheet');
        const g = sheet.getContext('2d');
        const at = (x, y) => '#' + [...g.getImageData(x, y, 1, 1).data.slice(0, 3)].map((v) => v.toString(16).padStart(2, '0')).join('');
        window.printed.push({ size: [sheet.width, sheet.height], colours: [at(20, 20), at(90 + 185, 700), at(500 + 185, 700), at(910 + 185, 700), at(1320 + 185, 700), at(1790, 1190)] });
      };
    });
    await page.goto(server.url);
    const controls = await page.evaluate(() => ({
      text: document.getElementById('testPrint').textContent,
      hidden: ['queue', 'refreshPrint'].map((id) => document.getElementById(id).hidden),
      labels: [document.querySelector('label[for="queue"]').hidden, document.getElementById('auto').closest('label').hidden],
      auto: document.getElementById('auto').disabled,
      state: document.getElementById('printState').textContent,
    }));
    assert.deepEqual(controls, {
      text: 'Prova utskriftsdialogen',
      hidden: [true, true],
      labels: [true, true],
      auto: true,
      state: 'På webben väljer du skrivare i utskriftsdialogen. Automatisk utskrift till DNP finns i Windows-appen.',
    });
    const questions = [];
    let answer = false;
    page.on('dialog', (dialog) => {
      questions.push(dialog.message());
      return answer ? dialog.accept() : dialog.dismiss();
    });
    await page.evaluate(() => document.getElementById('testPrint').click());
    assert.deepEqual(await page.evaluate(() => window.printed), []);
    answer = true;
    await page.evaluate(() => document.getElementById('testPrint').click());
    assert.deepEqual(questions, ['Skriva ut en provbild på fotopapper?', 'Skriva ut en provbild på fotopapper?']);
    assert.deepEqual(await page.evaluate(() => window.printed), [
      { size: [1800, 1200], colours: ['#360034', '#942146', '#000080', '#fbf6ec', '#de019e', '#360034'] },
    ]);
  });
});

describe('accessibility', () => {
  for (const size of [{ width: 1280, height: 800 }, { width: 800, height: 1280 }]) {
    test(`the review at ${size.width} x ${size.height} has no serious violations`, async () => {
      const page = await guest(browser, size);
      await page.click('#snap');
      await finishSeries(page);
      assert.equal(await page.evaluate(() => document.body.dataset.captureState), 'review');
      // The audit runs on timers of its own.
      await page.clock.resume();
      assert.deepEqual(await seriousViolations(page), []);
    });
  }
});
