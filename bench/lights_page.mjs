// Measures a light change made by the operator, from the click on "Aktivera valt ljusläge" in
// the Windows app's page to the frame written at six simulated light bars, through the page
// and the booth service (the page shows "Ljuskontroll skickad till 6 av 6." once the service
// has every light's write confirmed). The anchor is the same change posted by the page straight
// to /api/ble/manual, the service's share alone. Rounds alternate A B A B; the medians and
// their ratio are printed. The booth binds 127.0.0.1:41876, so nothing else may hold it.
// Usage: node bench/lights_page.mjs [rounds]
// Needs build/y4-ruzuvar (or Y4_BOOTH_EXECUTABLE), the page tests' npm packages
// (tests/page/install-modules.sh), Debian's chromium and python3-dbusmock.
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startPrivateBluez } from '../tests/page/private_bluez.mjs';
import { launchBrowser, startBooth } from '../tests/page/support.mjs';

const rounds = Number(process.argv[2] || 30);
process.env.Y4_BOOTH_EXECUTABLE ||= join(dirname(fileURLToPath(import.meta.url)), '..', 'build', 'y4-ruzuvar');

const lights = Array.from({ length: 6 }, (_, i) => ({
  id: `A4:C1:38:00:00:${String(i + 1).padStart(2, '0')}`,
  name: i % 2 ? 'NEEWER-TL98C' : 'NW-TL21C',
  model: i % 2 ? 'TL98C' : 'TL21C',
}));
const settings = {
  idle: { mode: 'white', brightness: 30, kelvin: 5000, hue: 0, saturation: 100 },
  photo: { mode: 'white', brightness: 90, kelvin: 5600, hue: 0, saturation: 0 },
  program: 'custom',
  automatic: true,
  blackout: false,
  manual: 'idle',
};
const photoFrames = { TL21C: '78 87 02 5A 38 93', TL98C: '78 87 04 5A 38 32 00 C7' };

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// A: click to the status of six confirmed frames, timed inside the page.
function clickToSixFrames(page) {
  return page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const state = document.getElementById('lightState');
        state.textContent = '';
        const timer = setTimeout(() => reject(new Error(`no confirmation: ${state.textContent}`)), 10000);
        const observer = new MutationObserver(() => {
          if (state.textContent !== 'Ljuskontroll skickad till 6 av 6.') return;
          observer.disconnect();
          clearTimeout(timer);
          resolve(performance.now() - start);
        });
        observer.observe(state, { childList: true, characterData: true, subtree: true });
        const start = performance.now();
        document.getElementById('send').click();
      }),
  );
}

// B: the same scene posted to the service directly.
function directManual(page, scene) {
  return page.evaluate(async (scene) => {
    const start = performance.now();
    const answer = await fetch('/api/ble/manual', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Y4-Token': sessionStorage.getItem('token') || '' },
      body: JSON.stringify(scene),
    });
    const result = await answer.json();
    if (result.sent !== 6) throw new Error(`direct: ${JSON.stringify(result)}`);
    return performance.now() - start;
  }, scene);
}

async function main() {
  const bluez = await startPrivateBluez();
  let booth;
  let browser;
  try {
    for (const light of lights) await bluez.addLight(light.id, light.name);
    booth = await startBooth({
      env: bluez.env,
      configFiles: {
        'lights.json': `${JSON.stringify(lights.map((light) => ({ ...light, connected: false })))}\n`,
        'settings.json': `${JSON.stringify({ cameraLabel: '', autoPrint: false, lights: settings })}\n`,
      },
    });
    browser = await launchBrowser();
    const page = await (await browser.newContext()).newPage();
    await page.goto(booth.address);
    await page.waitForFunction(() => document.getElementById('devicesState').textContent === '6 av 6 lampor anslutna.', null, {
      timeout: 60000,
    });
    await page.evaluate(() => window.Y4Admin.open('settings'));
    await page.fill('#admin-pin', '9274');
    await page.click('#admin-unlock');
    await page.waitForSelector('#lighting', { state: 'visible' });
    await page.click('#advanced summary');
    await page.selectOption('#preset', 'photo');

    const a = [];
    const b = [];
    await clickToSixFrames(page);
    await directManual(page, settings.photo);
    for (let round = 0; round < rounds; round += 1) {
      a.push(await clickToSixFrames(page));
      b.push(await directManual(page, settings.photo));
    }
    for (const light of lights) {
      const last = (await bluez.writes(light.id)).at(-1);
      if (last !== photoFrames[light.model]) throw new Error(`${light.id} shows ${last}`);
    }
    const [ma, mb] = [median(a), median(b)];
    console.log(`rounds: ${rounds} each, interleaved`);
    console.log(`A click on "Aktivera valt ljusläge" to six written frames: median ${ma.toFixed(1)} ms (min ${Math.min(...a).toFixed(1)}, max ${Math.max(...a).toFixed(1)})`);
    console.log(`B POST /api/ble/manual to six written frames (anchor): median ${mb.toFixed(1)} ms (min ${Math.min(...b).toFixed(1)}, max ${Math.max(...b).toFixed(1)})`);
    console.log(`ratio of medians A/B: ${(ma / mb).toFixed(2)}`);
  } finally {
    await browser?.close();
    await booth?.stop();
    await bluez.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
