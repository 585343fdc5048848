// The page document and its stylesheets, served the way a static web host serves dist/.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { openPage, startStaticServer, useWebsite } from './support.mjs';

const stylesheets = [
  'style.css',
  'admin.css',
  'runtime.css',
  'studio.css',
  'gallery.css',
  'sheet.css',
  'share.css',
];
const scripts = [
  'booth-config.js',
  'runtime.js',
  'preferences.js',
  'lights.js',
  'demo.js',
  'app.js',
  'printer-status.js',
  'scenes.js',
  'admin.js',
  'gallery.js',
  'sheet.js',
  'share.js',
  'studio.js',
  'startup.js',
];

// Every id the other modules rely on.
const ids = `splash studioTabs tab-test tab-gallery tab-settings runtimeLabel studioLock
  guestDisplayMode guestFullscreen options testPanel testHeading realCamera demoCamera sourceHint
  startGuest studioNotice galleryPanel galleryHeading galleryContent booth viewfinder video cover
  shotProgress count review shot1 shot2 shot3 photo snap print save status panel settingsHeading
  cameraSettings cam refreshCam cameraState printerSettings queue refreshPrint testPrint auto
  printState printerStatus resumePrinter resumeError lighting lightPreview add blackout lampModel devicePicker discovered connectDevice
  devicesState lights scene activeLight advanced lightProgram preset mode brightnessField levelOut
  level temperatureField tempOut temp colorFields colorPick hueOut hue saturationOut saturation
  send lightState`.split(/\s+/);

const site = useWebsite();

describe('document', () => {
  test('links the stylesheets and loads the scripts at the end of the body in order', async () => {
    const page = await openPage(site.browser);
    await page.goto(site.server.url);
    const served = await page.evaluate(async () => {
      const html = await (await fetch('/')).text();
      const doc = new DOMParser().parseFromString(html, 'text/html');
      const bodyChildren = [...doc.body.children];
      const firstScript = bodyChildren.findIndex((e) => e.tagName === 'SCRIPT');
      return {
        lang: doc.documentElement.lang,
        charset: doc.querySelector('meta[charset]')?.getAttribute('charset'),
        viewport: doc.querySelector('meta[name=viewport]')?.content,
        title: doc.title,
        theme: doc.querySelector('meta[name=theme-color]')?.content,
        description: doc.querySelector('meta[name=description]')?.content,
        sheets: [...doc.head.querySelectorAll('link[rel=stylesheet]')].map((l) => l.getAttribute('href')),
        scriptsInHead: doc.head.querySelectorAll('script').length,
        trailing: bodyChildren.slice(firstScript).map((e) => e.tagName + ':' + (e.getAttribute('src') || '')),
        regions: bodyChildren.slice(0, firstScript).map((e) => e.id || e.tagName.toLowerCase()),
        sections: [...doc.querySelectorAll('main > section')].map((s) => s.id),
        idCounts: Object.fromEntries(
          [...doc.querySelectorAll('[id]')].reduce((m, e) => m.set(e.id, (m.get(e.id) || 0) + 1), new Map()),
        ),
      };
    });
    assert.equal(served.lang, 'sv');
    assert.equal(served.charset, 'utf-8');
    assert.equal(served.viewport, 'width=device-width, initial-scale=1');
    assert.equal(served.title, 'Y4 Ruzodir');
    assert.equal(served.theme, '#360034');
    assert.equal(
      served.description,
      'Testa Y4 Ruzodir i helskärm, se dina bildserier och ställ in utrustningen.',
    );
    assert.deepEqual(served.sheets, stylesheets);
    assert.equal(served.scriptsInHead, 0);
    assert.deepEqual(served.trailing, scripts.map((s) => `SCRIPT:${s}`));
    assert.deepEqual(served.regions, ['splash', 'header', 'main']);
    assert.deepEqual(served.sections, ['testPanel', 'galleryPanel', 'booth', 'panel']);
    for (const id of ids) assert.equal(served.idCounts[id], 1, `id ${id} once`);
    for (const [id, count] of Object.entries(served.idCounts)) assert.equal(count, 1, `id ${id} is unique`);
  });

  test('carries the texts, states and attributes the modules rely on', async () => {
    const page = await openPage(site.browser);
    await page.goto(site.server.url);
    const facts = await page.evaluate(() => {
      const $ = (s) => document.querySelector(s);
      const text = (s) => $(s).textContent.replace(/\s+/g, ' ').trim();
      return {
        body: { ...document.body.dataset },
        current: $('#tab-test').getAttribute('aria-current'),
        tabs: [text('#tab-test'), text('#tab-gallery'), text('#tab-settings')],
        nav: $('#studioTabs').getAttribute('aria-label'),
        options: [text('#options'), $('#options').getAttribute('aria-expanded'), $('#options').getAttribute('aria-controls')],
        hidden: ['splash', 'studioLock', 'guestDisplayMode', 'guestFullscreen', 'galleryPanel', 'booth', 'panel', 'review', 'photo', 'print', 'save', 'shotProgress', 'studioNotice', 'devicePicker', 'colorFields'].filter((id) => !document.getElementById(id).hidden),
        stage: [$('.stage-photo').getAttribute('src'), $('.stage-photo').getAttribute('width'), $('.stage-photo').getAttribute('height'), $('.stage-photo').alt],
        start: text('#startGuest'),
        footer: text('.test-footer p'),
        download: $('.windows-download').hasAttribute('download') && /^downloads\/.+\.zip$/.test($('.windows-download').getAttribute('href')),
        photo: [$('#photo').width, $('#photo').height],
        video: [$('#video').muted, $('#video').autoplay, $('#video').playsInline],
        count: [$('#count').getAttribute('aria-live'), $('#count').getAttribute('aria-atomic')],
        shots: ['shot1', 'shot2', 'shot3'].map((id) => document.getElementById(id).getAttribute('aria-label')),
        icons: [...document.querySelectorAll('.ui-icon')].every((i) => i.tagName === 'I' && i.getAttribute('aria-hidden') === 'true' && i.textContent === ''),
        ranges: ['level', 'temp', 'hue', 'saturation'].map((id) => [document.getElementById(id).min, document.getElementById(id).max, document.getElementById(id).step]),
        programs: [...$('#lightProgram').options].map((o) => o.value),
        models: [...$('#lampModel').options].map((o) => `${o.value}=${o.text}`),
        blackout: $('#blackout').getAttribute('aria-pressed'),
        // The series list is found by its class, and its rows are styled through it.
        series: [...document.querySelectorAll('dl.series-spec > div')].map((row) => [
          row.querySelector('dt').textContent,
          row.querySelector('dd').textContent,
          getComputedStyle(row).display,
        ]),
      };
    });
    assert.deepEqual(facts.body, { view: 'studio', tab: 'test', captureState: 'idle' });
    assert.equal(facts.current, 'page');
    assert.deepEqual(facts.tabs, ['Testkörning', 'Bilder', 'Inställningar']);
    assert.equal(facts.nav, 'Fotobåsets arbetsyta');
    assert.deepEqual(facts.options, ['Admin', 'false', 'panel']);
    assert.deepEqual(facts.hidden, [], 'elements that start hidden');
    assert.deepEqual(facts.stage, [
      'studio-print.webp',
      '700',
      '1050',
      'Exempel på en bildkarta med tre svartvita porträtt av samma par',
    ]);
    assert.equal(facts.start, 'Starta i helskärm');
    assert.equal(facts.footer, 'Återgå till arbetsytan via Admin i gästlägets övre högra hörn.');
    assert.ok(facts.download);
    assert.deepEqual(facts.photo, [1200, 1800]);
    assert.deepEqual(facts.video, [true, true, true]);
    assert.deepEqual(facts.count, ['assertive', 'true']);
    assert.deepEqual(facts.shots, ['Första bilden', 'Andra bilden', 'Tredje bilden']);
    assert.ok(facts.icons);
    assert.deepEqual(facts.ranges, [['0', '100', ''], ['2500', '10000', '100'], ['0', '359', ''], ['0', '100', '']]);
    assert.deepEqual(facts.programs, ['show', 'custom']);
    assert.deepEqual(facts.models, ['TL98C=Neewer TL98C', 'TL21C=Neewer TL21C']);
    assert.equal(facts.blackout, 'false');
    assert.deepEqual(facts.series, [
      ['Bildserie', '3 bilder', 'flex'],
      ['Nedräkning', '3 sekunder per bild', 'flex'],
      ['Utskriftsformat', '10 × 15 cm', 'flex'],
    ]);
  });

  test('loads the fonts, pictures and licence texts', async () => {
    const page = await openPage(site.browser);
    const failed = [];
    page.on('response', (r) => {
      const name = new URL(r.url()).pathname;
      if (r.status() >= 400 && !/\/(lights|demo|app|scenes|gallery)\.js$/.test(name)) failed.push(name);
    });
    await page.goto(site.server.url);
    const loaded = await page.evaluate(async () => {
      await document.fonts.ready;
      await Promise.all([...document.fonts].map((f) => f.load().catch(() => f)));
      const faces = [...document.fonts].map((f) => `${f.family.replace(/"/g, '')} ${f.weight} ${f.status}`);
      const images = [...document.images].map((i) => [i.getAttribute('src'), i.complete && i.naturalWidth > 0]);
      const licences = await Promise.all(
        ['SourceSans3-OFL.txt', 'lilitaone-OFL.txt'].map(async (n) => (await (await fetch(n)).text()).includes('SIL OPEN FONT LICENSE')),
      );
      return {
        faces,
        images,
        licences,
        bodyFont: getComputedStyle(document.body).fontFamily,
        headingFont: getComputedStyle(document.querySelector('h1')).fontFamily,
      };
    });
    assert.deepEqual(loaded.faces.sort(), ['Lilita 400 loaded', 'Source 400 loaded', 'Source 600 loaded']);
    assert.ok(loaded.images.every(([, ok]) => ok), JSON.stringify(loaded.images));
    assert.deepEqual(loaded.licences, [true, true]);
    assert.match(loaded.bodyFont, /^"?Source"?/);
    assert.match(loaded.headingFont, /^"?Lilita"?/);
    assert.deepEqual(failed, []);
  });

  test('the hidden attribute wins over every display rule', async () => {
    const page = await openPage(site.browser);
    await page.goto(site.server.url);
    const displays = await page.evaluate(() => {
      const style = document.createElement('style');
      style.textContent = '#studioNotice { display: flex; } .test-footer { display: grid; }';
      document.head.append(style);
      const footer = document.querySelector('.test-footer');
      footer.hidden = true;
      const notice = document.getElementById('studioNotice');
      const before = [getComputedStyle(notice).display, getComputedStyle(footer).display];
      notice.hidden = false;
      return [...before, getComputedStyle(notice).display];
    });
    assert.deepEqual(displays, ['none', 'none', 'flex']);
  });

  test('shows the Windows download only on the website', async () => {
    const page = await openPage(site.browser);
    await page.goto(site.server.url);
    const display = () => page.evaluate(() => getComputedStyle(document.querySelector('.windows-download')).display);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.runtime), 'web');
    assert.notEqual(await display(), 'none');
    await page.evaluate(() => (document.documentElement.dataset.runtime = 'windows'));
    assert.equal(await display(), 'none');
  });

  test('keeps the header a plum bar at the top in both views', async () => {
    const page = await openPage(site.browser);
    await page.goto(site.server.url);
    const header = () =>
      page.evaluate(() => {
        const bar = document.querySelector('.topbar').getBoundingClientRect();
        return [bar.top, bar.height, bar.width, getComputedStyle(document.querySelector('.topbar')).backgroundColor];
      });
    assert.deepEqual(await header(), [0, 72, 1280, 'rgb(54, 0, 52)']);
    await page.evaluate(() => (document.body.dataset.view = 'guest'));
    assert.deepEqual(await header(), [0, 72, 1280, 'rgb(54, 0, 52)']);
  });

  test('prints only the browser print sheet on a 10 x 15 cm page', async () => {
    const page = await openPage(site.browser);
    await page.goto(site.server.url);
    await page.evaluate(() => {
      const sheet = document.createElement('canvas');
      sheet.id = 'browserPrintSheet';
      sheet.width = 1200;
      sheet.height = 1800;
      const g = sheet.getContext('2d');
      g.fillStyle = '#000';
      g.fillRect(0, 0, 1200, 1800);
      document.body.append(sheet);
    });
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('browserPrintSheet')).display), 'none');
    await page.emulateMedia({ media: 'print' });
    const printed = await page.evaluate(() => {
      const visible = [...document.body.children].filter((e) => getComputedStyle(e).display !== 'none').map((e) => e.id || e.tagName);
      const box = document.getElementById('browserPrintSheet').getBoundingClientRect();
      return { visible, width: Math.round(box.width), height: Math.round(box.height) };
    });
    // 100 mm x 150 mm at 96 CSS pixels per inch.
    assert.deepEqual(printed, { visible: ['browserPrintSheet'], width: 378, height: 567 });

    const folder = mkdtempSync(join(tmpdir(), 'y4-print-'));
    try {
      const pdf = join(folder, 'sheet.pdf');
      writeFileSync(pdf, await page.pdf({ preferCSSPageSize: true, printBackground: true }));
      const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
      assert.match(info, /Pages:\s+1\n/);
      const [, width, height] = info.match(/Page size:\s+([\d.]+) x ([\d.]+) pts/);
      assert.ok(Math.abs(Number(width) - 283.46) < 1 && Math.abs(Number(height) - 425.2) < 1, info);
      // Without margins the black sheet covers the page to its edges.
      execFileSync('pdftoppm', ['-r', '30', '-png', '-singlefile', pdf, join(folder, 'page')]);
      const corner = await page.evaluate(async (png) => {
        const image = new Image();
        image.src = `data:image/png;base64,${png}`;
        await image.decode();
        const canvas = new OffscreenCanvas(image.width, image.height);
        const g = canvas.getContext('2d');
        g.drawImage(image, 0, 0);
        return [...g.getImageData(1, 1, 1, 1).data.slice(0, 3), ...g.getImageData(image.width - 2, image.height - 2, 1, 1).data.slice(0, 3)];
      }, (await import('node:fs')).readFileSync(join(folder, 'page.png')).toString('base64'));
      assert.ok(corner.every((v) => v < 40), `corners ${corner}`);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});

describe('texts of each system', () => {
  test('the Windows table keeps the original texts, the Linux one names no Windows thing', async () => {
    const local = await startStaticServer({ '/booth-config.js': 'window.Y4Native=true;window.Y4Platform="linux";' });
    try {
      const page = await openPage(site.browser);
      await page.goto(`${local.url}#abc`);
      const seen = await page.evaluate(() => ({
        tables: window.Y4Runtime.platformTexts,
        platform: window.Y4Runtime.platform,
        lightsText: window.Y4Runtime.text('lightsSilent'),
        queueLabel: document.querySelector('label[for="queue"]').textContent,
      }));
      assert.deepEqual(seen.tables.windows, {
        runtimeLabel: 'Windows-app',
        lightsSilent: 'Windows svarade inte på ljuskommandot.',
        printQueue: 'Windows utskriftskö',
      });
      assert.deepEqual(Object.keys(seen.tables.linux), Object.keys(seen.tables.windows));
      for (const [name, text] of Object.entries(seen.tables.linux)) {
        assert.doesNotMatch(text, /Windows|Edge|PowerShell|\.exe|Aktivitetshanteraren|WebView2/, name);
        assert.notEqual(text, seen.tables.windows[name], name);
      }
      assert.equal(seen.platform, 'linux');
      assert.equal(seen.lightsText, 'Datorn svarade inte på ljuskommandot.');
      assert.equal(seen.queueLabel, 'Utskriftskö i CUPS');
    } finally {
      await local.close();
    }
  });
});

describe('runtime switch', () => {
  const cases = [
    { name: 'boolean true is the Windows app', value: 'true', runtime: 'windows', label: 'Windows-app' },
    { name: 'the text "true" is the website', value: '"true"', runtime: 'web', label: 'Webbversion' },
    { name: 'false is the website', value: 'false', runtime: 'web', label: 'Webbversion' },
    { name: 'the Linux booth names its own system', value: 'true;window.Y4Platform="linux"', runtime: 'windows', label: 'Linux-app' },
    { name: 'a website is no Linux booth', value: 'false;window.Y4Platform="linux"', runtime: 'web', label: 'Webbversion' },
  ];
  for (const { name, value, runtime, label } of cases) {
    test(name, async () => {
      const local = await startStaticServer({ '/booth-config.js': `window.Y4Native=${value};` });
      try {
        const page = await openPage(site.browser);
        await page.goto(`${local.url}?x=1#abc`);
        const seen = await page.evaluate(() => ({
          runtime: document.documentElement.dataset.runtime,
          native: window.Y4Runtime.native,
          label: document.getElementById('runtimeLabel').textContent,
          token: sessionStorage.getItem('token'),
          address: location.href,
        }));
        assert.equal(seen.runtime, runtime);
        assert.equal(seen.native, runtime === 'windows');
        assert.equal(seen.label, label);
        if (runtime === 'windows') {
          assert.equal(seen.token, 'abc');
          assert.equal(seen.address, `${local.url}?x=1`);
        } else {
          assert.equal(seen.token, null);
          assert.equal(seen.address, `${local.url}?x=1#abc`);
        }
      } finally {
        await local.close();
      }
    });
  }
});

describe('light preview', () => {
  const cases = [
    { scene: { mode: 'white', brightness: 0, kelvin: 5000, hue: 0, saturation: 0 }, color: '#3d3641', label: 'Vitt ljus vid 0 procent' },
    { scene: { mode: 'off', brightness: 80, kelvin: 5000, hue: 0, saturation: 0 }, color: '#3d3641', label: 'Släckt ljus vid 80 procent' },
    { scene: { mode: 'off', brightness: 0, kelvin: 5000, hue: 0, saturation: 0 }, color: '#3d3641', label: 'Släckt ljus vid 0 procent' },
    { scene: { mode: 'white', brightness: 40, kelvin: 4499, hue: 0, saturation: 0 }, color: '#ffe4b9', label: 'Vitt ljus vid 40 procent' },
    { scene: { mode: 'white', brightness: 40, kelvin: 4500, hue: 0, saturation: 0 }, color: '#fffaf1', label: 'Vitt ljus vid 40 procent' },
    { scene: { mode: 'white', brightness: 40, kelvin: 6500, hue: 0, saturation: 0 }, color: '#fffaf1', label: 'Vitt ljus vid 40 procent' },
    { scene: { mode: 'white', brightness: 40, kelvin: 6501, hue: 0, saturation: 0 }, color: '#deefff', label: 'Vitt ljus vid 40 procent' },
    { scene: { mode: 'color', brightness: 100, kelvin: 5600, hue: 332, saturation: 90 }, color: 'hsl(332 90% 55%)', label: 'Färgat ljus vid 100 procent' },
    { scene: { mode: 'color', brightness: 0, kelvin: 5600, hue: 332, saturation: 90 }, color: '#3d3641', label: 'Färgat ljus vid 0 procent' },
  ];

  test('chooses the colour and label of each scene and reports it', async () => {
    const page = await openPage(site.browser);
    // Without the light scenes, which preview their first scene at start-up, nothing is
    // previewed before the test's own scenes.
    await page.route('**/scenes.js', (route) => route.abort());
    await page.goto(site.server.url);
    assert.equal(await page.evaluate(() => window.Y4Runtime.scene()), undefined);
    for (const { scene, color, label } of cases) {
      const seen = await page.evaluate((s) => {
        let detail;
        window.addEventListener('y4scene', (e) => (detail = e.detail), { once: true });
        window.Y4Runtime.previewLight(s);
        const kept = window.Y4Runtime.scene();
        kept.brightness = -1; // a copy: changing it changes nothing inside
        return {
          color: document.documentElement.style.getPropertyValue('--scene-color'),
          label: document.getElementById('lightPreview').getAttribute('aria-label'),
          background: document.getElementById('lightPreview').style.backgroundColor !== '',
          detail,
          scene: window.Y4Runtime.scene(),
        };
      }, scene);
      assert.equal(seen.color, color, JSON.stringify(scene));
      assert.equal(seen.label, label);
      assert.ok(seen.background);
      assert.deepEqual(seen.detail, scene);
      assert.deepEqual(seen.scene, scene);
    }
  });
});
