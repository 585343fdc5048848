// Guests take their photos home: the Windows app's page shows the QR code of a stored series,
// and a phone on another computer's network (a namespace of its own, see phone_network.mjs)
// reads it from a screenshot with a real QR reader, opens the link in Chromium with a phone's
// viewport, and saves the very bytes the booth stored. From that phone, nothing else of the
// booth is reachable.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, test } from 'node:test';
import { galleryStandIn, gotoOnPageClock, routeStandIns, scenesStandIn, takeSeries, unlockAdmin, until } from './capture_support.mjs';
import { addBoothAddress, boothAddress, boothInterface, removeBoothAddress, startPhoneNetwork } from './phone_network.mjs';
import { openPage, startStaticServer, launchBrowser, closePages, useNativeBooth } from './support.mjs';

const native = useNativeBooth();
let phone;
let phoneBrowser;
afterEach(async () => {
  await phoneBrowser?.close();
  phoneBrowser = undefined;
  await phone?.stop();
  phone = undefined;
});

const sharePort = 41877;
const shareOrigin = `http://${boothAddress}:${sharePort}`;
const wifiName = 'Bås;1,a:b\\c';
const wifiPassword = 'hemlig;,:\\kod1';
const wifiText = 'WIFI:T:WPA;S:Bås\\;1\\,a\\:b\\\\c;P:hemlig\\;\\,\\:\\\\kod1;;';
const parts = ['sheet', 'shot1', 'shot2', 'shot3'];

async function boothPage() {
  phone = await startPhoneNetwork();
  const booth = await native.startBooth();
  const page = await openPage(native.browser);
  // Every answer of the sharing routes, to look for the Wi-Fi password in them.
  page.shareAnswers = [];
  page.on('response', (response) => {
    if (new URL(response.url()).pathname.startsWith('/api/share/')) {
      page.shareAnswers.push(response.text().catch((error) => `unread: ${error.message}`));
    }
  });
  await routeStandIns(page, { 'scenes.js': scenesStandIn, 'gallery.js': galleryStandIn });
  // The gallery stand-in posts each series to the service as the gallery view does.
  await page.addInitScript(() => (window.galleryPosts = true));
  const start = new Date('2026-06-01T10:00:00Z');
  await gotoOnPageClock(page, booth.address, start);
  return { booth, page };
}

async function turnSharingOn(page, { wifi = true } = {}) {
  await unlockAdmin(page, 'settings');
  const option = `${boothInterface} – ${boothAddress}`;
  await until(page, (text) => [...document.querySelectorAll('#shareAddress option')].some((o) => o.textContent === text), option);
  const listed = await page.$$eval('#shareAddress option', (options) => options.map((o) => o.value));
  assert.ok(!listed.some((a) => a.startsWith('127.')), `loopback offered: ${listed}`);
  await page.check('#shareEnabled');
  await page.selectOption('#shareAddress', boothAddress);
  if (wifi) {
    await page.fill('#shareWifiName', wifiName);
    await page.fill('#shareWifiPassword', wifiPassword);
  }
  await page.click('#shareSave');
  await until(page, (text) => document.getElementById('shareState').textContent === text, `Delning är på: ${shareOrigin}`);
  assert.equal(await page.inputValue('#shareWifiPassword'), '');
}

// Takes a whole series on the page clock (the first one starts the guest view); its id.
async function seriesId(page) {
  const started = await page.evaluate(() => document.body.dataset.view === 'guest');
  await takeSeries(page, { started, timeoutMs: 30000 });
  return page.evaluate(() => window.galleryCalls.at(-1).id);
}

// Reads the QR code in one element of the page as a camera would see it on the screen.
async function readCode(page, selector) {
  await until(page, (s) => {
    const image = document.querySelector(s);
    return image && image.complete && image.naturalWidth > 0 && !image.closest('[hidden]');
  }, selector);
  const file = join(phone.folder, `code-${Date.now()}.png`);
  await page.locator(selector).screenshot({ path: file });
  return execFileSync('zbarimg', ['--raw', '-q', '-Sbinary', file], { encoding: 'utf8' }).replace(/\n$/, '');
}

function stored(booth, id, part) {
  return readFileSync(join(booth.home, 'Pictures', 'Y4 Ruzodir', 'Serier', id, `${part}.jpg`));
}

// One request from the phone: { status: curl's exit status, code: the HTTP status }.
function phoneFetch(url, extra = []) {
  const answer = phone.run('curl', ['-s', '-o', '/dev/null', '-w', '%{http_code}', '--max-time', '20', ...extra, url]);
  return { status: answer.status, code: Number(answer.stdout) };
}

async function openOnPhone(link) {
  phoneBrowser = await phone.launchBrowser();
  const context = await phoneBrowser.newContext({
    viewport: { width: 390, height: 844 },
    deviceScaleFactor: 3,
    isMobile: true,
    hasTouch: true,
    acceptDownloads: true,
    userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Mobile Safari/537.36',
  });
  context.setDefaultTimeout(60000);
  // The phone's share sheet: records the files it is handed (as base64, since a page on
  // plain http has no crypto.subtle to digest them).
  await context.addInitScript(() => {
    window.shared = [];
    navigator.canShare = (data) => Boolean(data && Array.isArray(data.files));
    navigator.share = async (data) => {
      for (const file of data.files) {
        const bytes = new Uint8Array(await file.arrayBuffer());
        let binary = '';
        for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        window.shared.push({ name: file.name, type: file.type, base64: btoa(binary) });
      }
    };
  });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  const response = await page.goto(link);
  return { page, response };
}

describe('sharing to the phone', () => {
  test('a phone reads the code on the screen and saves the stored pictures', async () => {
    const { booth, page } = await boothPage();
    await turnSharingOn(page);
    const id = await seriesId(page);
    await until(page, () => !document.getElementById('shareCodes')?.hidden);
    assert.equal(await page.textContent('#shareCodes h3'), 'Hämta bilderna i mobilen');
    assert.equal(await page.textContent('#shareWifiStep figcaption'), '1. Anslut till fotobåsets wifi');
    assert.equal(await page.textContent('#shareLinkCaption'), '2. Hämta bilderna');
    // The code is drawn as large as the screen allows, and the next guest's button stays on
    // the screen below it.
    const box = await page.locator('#shareLinkCode').boundingBox();
    assert.ok(box.width >= 300, `code only ${box.width} px wide`);
    const snap = await page.locator('#snap').boundingBox();
    assert.ok(snap.y + snap.height <= 800, `"Ta tre bilder" at ${snap.y}`);

    assert.equal(await readCode(page, '#shareWifiCode'), wifiText);
    const link = await readCode(page, '#shareLinkCode');
    assert.match(link, new RegExp(`^${shareOrigin}/s/${id}/[A-Za-z0-9_-]{22}$`));
    // Nothing the page was told holds the Wi-Fi password.
    const answers = await Promise.all(page.shareAnswers);
    assert.ok(answers.some((a) => a.includes('"wifiPasswordSet":true')), answers.join('\n'));
    for (const answer of answers) assert.ok(!answer.includes('hemlig'), answer);
    const content = await page.content();
    assert.ok(!content.includes('hemlig'), content.slice(Math.max(0, content.indexOf('hemlig') - 300), content.indexOf('hemlig') + 100));

    const { page: phonePage, response } = await openOnPhone(link);
    assert.equal(response.status(), 200);
    assert.equal(await phonePage.title(), 'Dina bilder');
    await until(phonePage, () => [...document.images].every((i) => i.complete && i.naturalWidth > 0) && document.images.length === 4);
    const saveLabels = await phonePage.$$eval('a.save', (links) => links.map((l) => l.textContent));
    assert.deepEqual(saveLabels, ['Spara arket', 'Spara bild 1', 'Spara bild 2', 'Spara bild 3']);
    for (const [index, part] of parts.entries()) {
      const [download] = await Promise.all([phonePage.waitForEvent('download'), phonePage.locator('a.save').nth(index).tap()]);
      const saved = readFileSync(await download.path());
      assert.ok(saved.equals(stored(booth, id, part)), `${part} differs from the stored picture`);
    }
    // "Dela" where the browser can share files: the shared file is the stored one.
    assert.equal(await phonePage.locator('button.share:visible').count(), 4);
    await phonePage.locator('button.share').first().tap();
    await until(phonePage, () => window.shared.length === 1);
    const [shared] = await phonePage.evaluate(() => window.shared);
    assert.equal(shared.type, 'image/jpeg');
    assert.ok(Buffer.from(shared.base64, 'base64').equals(stored(booth, id, 'sheet')), 'the shared sheet differs');
    assert.deepEqual(phonePage.errors, []);

    // The code stays until the next guest starts a series.
    await page.click('#snap');
    await until(page, () => document.getElementById('shareCodes').hidden);
  });

  test('from the phone nothing else of the booth is reachable', async () => {
    const { page } = await boothPage();
    await turnSharingOn(page, { wifi: false });
    const first = await seriesId(page);
    await until(page, () => !document.getElementById('shareCodes')?.hidden);
    assert.equal(await page.textContent('#shareLinkCaption'), 'Skanna koden med mobilens kamera.');
    assert.ok(await page.locator('#shareWifiStep').isHidden());
    const second = await seriesId(page);
    const linkOf = (id) => page.evaluate((i) => window.Y4Share.linkFor(i).then((s) => s && s.link), id);
    const linkA = await linkOf(first);
    const linkB = await linkOf(second);
    const tagA = linkA.split('/').at(-1);
    assert.equal(phoneFetch(linkA).code, 200);
    assert.equal(phoneFetch(`${linkA}/sheet.jpg`).code, 200);

    // The booth's own port answers only on loopback.
    assert.equal(phoneFetch(`http://${boothAddress}:41876/`).status, 7);
    for (const path of ['/', '/index.html', '/booth-config.js', '/api/gallery/series', '/api/admin/status',
      '/api/share/status', `/s/${second}/${tagA}`, `/s/${second}/${tagA}/sheet.jpg`, `/s/${first}/${tagA}/thumb.jpg`,
      `/s/${first}/${'A'.repeat(22)}`, `/s/${first}/${tagA}/`, '/s/dela.html']) {
      assert.equal(phoneFetch(`${shareOrigin}${path}`).code, 404, path);
    }
    assert.equal(phoneFetch(linkA, ['-X', 'POST']).code, 405);
    assert.equal(phoneFetch(`${shareOrigin}/api/booth-settings`, ['-X', 'POST', '-d', '{}']).code, 405);

    // 10,000 random tags, over one connection: every one 404 with nothing of a series.
    const config = [];
    for (let i = 0; i < 10000; i++) {
      const tag = randomBytes(16).toString('base64url').slice(0, 22);
      config.push(`url = "${shareOrigin}/s/${first}/${tag}${i % 2 ? '/sheet.jpg' : ''}"`, 'output = "/dev/null"');
    }
    const configFile = join(phone.folder, 'random-tags.curl');
    writeFileSync(configFile, config.join('\n') + '\n');
    const answers = phone.run('curl', ['-s', '-K', configFile, '-w', '%{http_code} %{size_download}\n']).stdout.trim().split('\n');
    assert.equal(answers.length, 10000);
    assert.deepEqual([...new Set(answers)], ['404 18']);

    // "Nya länkar": every earlier link stops working, the new ones work.
    await unlockAdmin(page, 'settings');
    await page.click('#shareRenew');
    await until(page, () => document.getElementById('shareState').textContent.startsWith('Nya länkar'));
    assert.equal(phoneFetch(linkA).code, 404);
    assert.equal(phoneFetch(linkB).code, 404);
    const renewed = await linkOf(first);
    assert.notEqual(renewed, linkA);
    assert.equal(phoneFetch(renewed).code, 200);

    // Sharing turned off: the phone's connection is refused.
    await page.uncheck('#shareEnabled');
    await page.click('#shareSave');
    await until(page, () => document.getElementById('shareState').textContent === 'Delning till mobilen är av.');
    assert.equal(phoneFetch(renewed).status, 7);
    assert.equal(await linkOf(first), null);
  });

  test('the listener follows its address', async () => {
    const { page } = await boothPage();
    await turnSharingOn(page, { wifi: false });
    const link = await page.evaluate(() => window.Y4Share.linkFor('0f8fad5b-d9cb-469f-a165-70867728950e').then((s) => s && s.link));
    assert.ok(link.startsWith(shareOrigin));
    removeBoothAddress();
    const stateIs = (text) => until(page, async (t) => {
      await window.Y4Share.refresh();
      return document.getElementById('shareState').textContent === t;
    }, text);
    await stateIs('Adressen finns inte längre.');
    assert.equal(await page.evaluate(() => window.Y4Share.linkFor('0f8fad5b-d9cb-469f-a165-70867728950e')), null);
    addBoothAddress();
    await stateIs(`Delning är på: ${shareOrigin}`);
    // The series is not stored: its page is refused, but the listener answers again.
    assert.equal(phoneFetch(link).code, 404);
    assert.equal(phoneFetch(`${shareOrigin}/s/dela.css`).code, 200);
  });
});

describe('the website', () => {
  test('shows nothing of the sharing', async () => {
    const server = await startStaticServer();
    const browser = await launchBrowser();
    try {
      const page = await openPage(browser);
      await page.goto(server.url);
      assert.equal(await page.evaluate(() => window.Y4Share.linkFor('0f8fad5b-d9cb-469f-a165-70867728950e')), null);
      assert.equal(await page.locator('#shareSettings').count(), 0);
      assert.equal(await page.locator('#shareCodes').count(), 0);
      assert.ok(!server.requests.some((r) => r.path.startsWith('/api/share/')));
    } finally {
      await closePages();
      await browser.close();
      await server.close();
    }
  });
});
