// Studio navigation, the guest view and the administrator lock of the website version: the
// page runs from a plain static server, with no booth service behind it.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { openPage, recordFullscreenRequests, seriousViolations, useWebsite } from './support.mjs';

const site = useWebsite();

async function studio(options) {
  const page = await openPage(site.browser, options);
  await page.goto(site.server.url);
  return page;
}

async function unlock(page, code = '9274') {
  // The guest view asks for the code through "Admin"; the studio view, which has no "Admin"
  // button, through its settings tab.
  await page.click((await page.isVisible('#options')) ? '#options' : '#tab-settings');
  await page.fill('#admin-pin', code);
  await page.click('#admin-unlock');
  await codeAnswered(page);
}

// The code is checked after the click has returned: wait until it is answered, by the unlock
// or by the error line.
function codeAnswered(page) {
  return page.waitForFunction(
    () => window.Y4Admin.unlocked() || document.getElementById('admin-error').textContent !== '');
}

const state = (page) =>
  page.evaluate(() => ({
    view: document.body.dataset.view,
    tab: document.body.dataset.tab,
    unlocked: window.Y4Admin.unlocked(),
    dialog: document.getElementById('admin-dialog').open,
    visible: ['testPanel', 'galleryPanel', 'panel', 'booth'].filter((id) => !document.getElementById(id).hidden),
    current: ['tab-test', 'tab-gallery', 'tab-settings'].filter((id) => document.getElementById(id).hasAttribute('aria-current')),
  }));

describe('tabs', () => {
  test('gallery and settings ask for the code while locked, the test tab never does', async () => {
    const page = await studio();
    assert.equal(await page.evaluate(() => window.Y4Studio.show('gallery')), false);
    assert.equal(await page.evaluate(() => window.Y4Studio.show('nowhere')), false);
    assert.deepEqual(await state(page), {
      view: 'studio', tab: 'test', unlocked: false, dialog: false, visible: ['testPanel'], current: ['tab-test'],
    });

    await page.click('#tab-gallery');
    assert.equal((await state(page)).dialog, true);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'admin-pin');
    assert.equal((await state(page)).tab, 'test');
    await page.click('#admin-cancel');
    await page.click('#tab-test');
    assert.equal((await state(page)).dialog, false);

    // After the code the chosen tab opens; once unlocked the tabs switch directly.
    await page.click('#tab-gallery');
    await page.fill('#admin-pin', '9274');
    await page.click('#admin-unlock');
    await codeAnswered(page);
    assert.deepEqual(await state(page), {
      view: 'studio', tab: 'gallery', unlocked: true, dialog: false, visible: ['galleryPanel'], current: ['tab-gallery'],
    });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'tab-gallery');
    await page.click('#tab-settings');
    assert.deepEqual((await state(page)).visible, ['panel']);
    assert.equal(await page.evaluate(() => window.Y4Studio.show('gallery')), true);
    assert.deepEqual(page.errors, []);
  });

  test('calls the gallery view when its tab opens and closes', async () => {
    const page = await studio();
    await page.evaluate(() => {
      window.calls = [];
      window.Y4Gallery = { show: () => window.calls.push('show'), hide: () => window.calls.push('hide') };
    });
    await unlock(page);
    await page.click('#tab-gallery');
    await page.click('#tab-gallery');
    await page.click('#tab-settings');
    assert.deepEqual(await page.evaluate(() => window.calls), ['show', 'show', 'hide']);
  });

  test('the lock button shows while unlocked and locking returns to the test tab', async () => {
    const page = await studio();
    const lockShown = () => page.evaluate(() => !document.getElementById('studioLock').hidden);
    assert.equal(await lockShown(), false);
    await unlock(page);
    assert.equal(await lockShown(), true);
    assert.equal(await page.getAttribute('#options', 'aria-expanded'), 'true');
    assert.equal(await page.evaluate(() => document.getElementById('admin-exit').hidden), true, 'no exit on the website');
    await page.click('#studioLock');
    await page.waitForFunction(() => !window.Y4Admin.unlocked());
    assert.equal(await lockShown(), false);
    assert.equal(await page.getAttribute('#options', 'aria-expanded'), 'false');
    assert.deepEqual((await state(page)).visible, ['testPanel']);
    assert.equal(await page.evaluate(() => window.Y4Studio.show('settings')), false);
  });

  test('the source hint follows the chosen source', async () => {
    const page = await studio();
    await page.click('label:has(#demoCamera)');
    assert.equal(await page.textContent('#sourceHint'), 'Prova tre bilder utan att ansluta en kamera.');
    await page.click('label:has(#realCamera)');
    assert.equal(await page.textContent('#sourceHint'), 'Tillåt kameraåtkomst vid första användningen.');
  });
});

describe('code dialog', () => {
  const keypadCases = [
    { name: 'a digit joins at the caret', value: '12', selection: [2, 2], keys: ['3'], expect: '123', caret: 3 },
    { name: '"Radera" removes the digit before the caret', value: '12', selection: [2, 2], keys: ['Radera'], expect: '1', caret: 1 },
    { name: '"Radera" at the start removes nothing', value: '12', selection: [0, 0], keys: ['Radera'], expect: '12', caret: 0 },
    { name: '"Radera" removes a selection', value: '1234', selection: [1, 3], keys: ['Radera'], expect: '14', caret: 1 },
    { name: 'a full field takes no more digits', value: '1234', selection: [4, 4], keys: ['5'], expect: '1234', caret: 4 },
    { name: 'a digit replaces selected digits of a full field', value: '1234', selection: [1, 3], keys: ['9'], expect: '194', caret: 2 },
    { name: 'a digit goes in at the caret', value: '13', selection: [1, 1], keys: ['2', '0'], expect: '1203', caret: 3 },
  ];

  test('the keypad edits the field at its selection', async () => {
    const page = await studio();
    await page.click('#tab-settings');
    const labels = await page.$$eval('#admin-keypad button', (b) => b.map((k) => k.getAttribute('aria-label') || k.textContent));
    assert.deepEqual(labels, ['1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 'Radera föregående siffra']);
    for (const { name, value, selection, keys, expect, caret } of keypadCases) {
      await page.evaluate(([v, [start, end]]) => {
        const pin = document.getElementById('admin-pin');
        pin.value = v;
        pin.setSelectionRange(start, end);
      }, [value, selection]);
      for (const key of keys) await page.click(`#admin-keypad button:text-is("${key}")`);
      const seen = await page.evaluate(() => {
        const pin = document.getElementById('admin-pin');
        return { value: pin.value, caret: [pin.selectionStart, pin.selectionEnd], focused: document.activeElement === pin };
      });
      assert.deepEqual(seen, { value: expect, caret: [caret, caret], focused: true }, name);
    }
  });

  test('digits typed into the dialog opened again right after "Tillbaka" stay', async () => {
    const page = await studio();
    const left = await page.evaluate(() => {
      const dialog = document.getElementById('admin-dialog');
      const pin = document.getElementById('admin-pin');
      window.Y4Admin.open();
      // The close event of the first closing comes a task later, after the new digits.
      const closed = new Promise((resolve) => dialog.addEventListener('close', () => resolve(pin.value), { once: true }));
      document.getElementById('admin-cancel').click();
      window.Y4Admin.open();
      pin.value = '9274';
      return closed;
    });
    assert.equal(left, '9274');
  });

  test('typing keeps only digits', async () => {
    const page = await studio();
    await page.evaluate(() => window.Y4Admin.open());
    await page.type('#admin-pin', 'a1-b 2x');
    assert.equal(await page.inputValue('#admin-pin'), '12');
  });

  test('a wrong code is refused inside the browser and the right one unlocks', async () => {
    const page = await studio();
    const before = site.server.requests.length;
    await unlock(page, '1234');
    assert.equal(await page.textContent('#admin-error'), 'Fel kod. Försök igen.');
    assert.equal(await page.inputValue('#admin-pin'), '');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'admin-pin');
    assert.equal((await state(page)).unlocked, false);
    // Reopening empties the error line and the field.
    await page.click('#admin-cancel');
    await page.evaluate(() => window.Y4Admin.open());
    assert.equal(await page.textContent('#admin-error'), '');
    await page.fill('#admin-pin', '9274');
    await page.click('#admin-unlock');
    await codeAnswered(page);
    assert.equal((await state(page)).unlocked, true);
    assert.equal((await state(page)).tab, 'settings');
    assert.equal(await page.evaluate(() => sessionStorage.getItem('y4-admin-open')), null);
    const posted = site.server.requests.slice(before).filter((r) => r.method !== 'GET');
    assert.deepEqual(posted, [], 'the website sends nothing');
  });

  test('Escape closes the dialog and empties the field', async () => {
    const page = await studio();
    await page.evaluate(() => window.Y4Admin.open());
    await page.fill('#admin-pin', '12');
    await page.keyboard.press('Escape');
    assert.equal((await state(page)).dialog, false);
    assert.equal(await page.inputValue('#admin-pin'), '');
  });

  test('opening does nothing while a series is taken', async () => {
    const page = await studio();
    await page.evaluate(() => {
      window.Y4Capture = { busy: () => true, reset: () => false, prepare: async () => {} };
      window.Y4Admin.open('gallery');
    });
    assert.equal((await state(page)).dialog, false);
  });

  test('locks by itself ten minutes after unlocking, however it is used', async () => {
    const page = await openPage(site.browser);
    await page.clock.install();
    await page.goto(site.server.url);
    await unlock(page);
    await page.clock.fastForward('05:00');
    await page.click('#tab-gallery');
    await page.click('#tab-settings');
    await page.clock.fastForward('04:58');
    assert.equal((await state(page)).unlocked, true);
    await page.clock.fastForward('00:03');
    await page.waitForFunction(() => !window.Y4Admin.unlocked());
    assert.deepEqual((await state(page)).visible, ['testPanel']);
  });
});

describe('guest view', () => {
  test('starts after locking, asks for full screen inside the click and plays the splash', async () => {
    const page = await studio({ reducedMotion: 'no-preference' });
    await recordFullscreenRequests(page);
    await page.evaluate(() => {
      window.addEventListener('y4admin', (e) => window.steps.push(`admin:${e.detail.unlocked}`));
      window.Y4Capture = {
        reset: () => (window.steps.push(`reset:${document.body.dataset.view}`), true),
        prepare: () => (window.steps.push('prepare'), Promise.resolve()),
        busy: () => false,
      };
    });
    await unlock(page);
    await page.click('#tab-test');
    await page.evaluate(() => (window.steps = window.steps.filter((s) => !s.startsWith('admin:true'))));
    await page.click('#startGuest');
    await page.waitForFunction(() => document.body.dataset.view === 'guest' && !document.getElementById('startGuest').disabled);
    const seen = await page.evaluate(() => ({
      steps: window.steps,
      unlocked: window.Y4Admin.unlocked(),
      fullscreen: document.fullscreenElement === document.documentElement,
      splash: !document.getElementById('splash').hidden,
      focused: document.activeElement.id,
      visible: ['testPanel', 'galleryPanel', 'panel', 'booth'].filter((id) => !document.getElementById(id).hidden),
      displayMode: !document.getElementById('guestDisplayMode').hidden,
      fullscreenButton: !document.getElementById('guestFullscreen').hidden,
    }));
    assert.deepEqual(seen.steps, ['fullscreen:true', 'admin:false', 'reset:studio', 'prepare']);
    assert.equal(seen.unlocked, false);
    assert.equal(seen.fullscreen, true);
    assert.equal(seen.splash, true);
    assert.equal(seen.focused, 'snap');
    assert.deepEqual(seen.visible, ['booth']);
    assert.equal(seen.displayMode, false);
    assert.equal(seen.fullscreenButton, false);
    // The header shows only the way back.
    const header = await page.evaluate(() =>
      ['studioTabs', 'runtimeLabel', 'studioLock', 'options'].map((id) => getComputedStyle(document.getElementById(id)).display !== 'none'),
    );
    assert.deepEqual(header, [false, false, false, true]);
    await page.waitForFunction(() => document.getElementById('splash').hidden);
  });

  test('says "Gästläge i fliken" when full screen is refused or missing', async () => {
    const cases = [
      { name: 'refused', script: () => (Element.prototype.requestFullscreen = () => Promise.reject(new TypeError('refused'))), button: true },
      {
        name: 'missing',
        script: () => {
          for (const name of ['fullscreenEnabled', 'webkitFullscreenEnabled']) {
            Object.defineProperty(Document.prototype, name, { get: () => false });
          }
        },
        button: false,
      },
    ];
    for (const { name, script, button } of cases) {
      const page = await openPage(site.browser);
      await page.addInitScript(script);
      await page.goto(site.server.url);
      await page.click('#startGuest');
      await page.waitForFunction(() => !document.getElementById('guestDisplayMode').hidden);
      const seen = await page.evaluate(() => ({
        view: document.body.dataset.view,
        text: document.getElementById('guestDisplayMode').textContent,
        button: !document.getElementById('guestFullscreen').hidden,
      }));
      assert.deepEqual(seen, { view: 'guest', text: 'Gästläge i fliken', button }, name);
      assert.deepEqual(await seriousViolations(page), [], `${name}: accessibility`);
    }
  });

  test('offers full screen again once the guest view has left it, and the button enters it', async () => {
    const page = await studio();
    const controls = () =>
      page.evaluate(() => ({
        fullscreen: document.fullscreenElement === document.documentElement,
        button: !document.getElementById('guestFullscreen').hidden,
        displayMode: !document.getElementById('guestDisplayMode').hidden,
      }));
    await page.click('#startGuest');
    await page.waitForFunction(() => document.body.dataset.view === 'guest' && !document.getElementById('startGuest').disabled);
    assert.deepEqual(await controls(), { fullscreen: true, button: false, displayMode: false }, 'started');
    // What Escape or the browser's own controls do.
    await page.evaluate(() => document.exitFullscreen());
    await page.waitForFunction(() => !document.getElementById('guestFullscreen').hidden);
    assert.deepEqual(await controls(), { fullscreen: false, button: true, displayMode: false }, 'left');
    await page.click('#guestFullscreen');
    await page.waitForFunction(() => document.fullscreenElement !== null);
    assert.deepEqual(await controls(), { fullscreen: true, button: false, displayMode: false }, 'entered again');
  });

  test('starts once for a double click', async () => {
    const page = await studio();
    const prepared = await page.evaluate(async () => {
      let count = 0;
      window.Y4Capture = { reset: () => true, prepare: async () => count++, busy: () => false };
      const start = document.getElementById('startGuest');
      start.click();
      start.click();
      await new Promise((r) => setTimeout(r, 300));
      return count;
    });
    assert.equal(prepared, 1);
  });

  test('stays in the studio while a series or print is running', async () => {
    const page = await studio();
    await page.evaluate(() => (window.Y4Capture = { reset: () => false, prepare: async () => {}, busy: () => false }));
    await page.click('#startGuest');
    await page.waitForFunction(() => !document.getElementById('startGuest').disabled);
    const seen = await state(page);
    assert.equal(seen.view, 'studio');
    assert.equal(await page.evaluate(() => document.fullscreenElement), null);
  });

  test('leaves only through the code, and not while a series runs', async () => {
    const page = await studio();
    await page.evaluate(() => (window.Y4Capture = { reset: () => !window.running, prepare: async () => {}, busy: () => false }));
    await page.click('#startGuest');
    await page.waitForFunction(() => document.body.dataset.view === 'guest');
    assert.equal(await page.evaluate(() => window.Y4Studio.show('test')), false, 'locked');
    assert.equal(await page.evaluate(() => window.Y4Studio.isGuest()), true);

    await page.evaluate(() => (window.running = true));
    await unlock(page);
    const refused = await state(page);
    assert.equal(refused.unlocked, true);
    assert.equal(refused.view, 'guest', 'a running series keeps the guest view');
    assert.equal(await page.evaluate(() => window.Y4Studio.show('test')), false);

    await page.evaluate(() => (window.running = false));
    assert.equal(await page.evaluate(() => window.Y4Studio.show('settings')), true);
    const back = await state(page);
    assert.equal(back.view, 'studio');
    assert.deepEqual(back.visible, ['panel']);
    assert.equal(await page.evaluate(() => document.getElementById('splash').hidden), true);
    // Leaving full screen is the browser's to finish.
    await page.waitForFunction(() => document.fullscreenElement === null);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'tab-settings');
  });
});

describe('accessibility', () => {
  for (const size of [{ width: 1280, height: 800 }, { width: 800, height: 1280 }]) {
    test(`studio, settings, code dialog and guest view at ${size.width} x ${size.height}`, async () => {
      const page = await studio(size);
      assert.deepEqual(await seriousViolations(page), [], 'studio view');
      await page.click('#tab-settings');
      assert.deepEqual(await seriousViolations(page), [], 'code dialog');
      await page.fill('#admin-pin', '9274');
      await page.click('#admin-unlock');
      await codeAnswered(page);
      assert.deepEqual(await seriousViolations(page), [], 'settings tab');
      await page.click('#tab-test');
      await page.click('#startGuest');
      await page.waitForFunction(() => document.body.dataset.view === 'guest');
      assert.deepEqual(await seriousViolations(page), [], 'guest view');
      assert.deepEqual(page.errors, []);
    });
  }
});
