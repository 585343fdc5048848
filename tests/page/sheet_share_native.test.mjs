// The share code printed on the guest's sheet, in the Windows app's page served by the real
// booth executable: sharing on at an address that exists only inside the test's own networks
// (phone_network.mjs), a design that prints the code over a picture, a series taken and
// printed through a private CUPS with a PDF printer (cups-pdf, so this needs root, as .ci/run
// has). A real QR reader (zbarimg) must read the series' link from the rendered page and from
// the stored sheet, and the phone must open it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, test } from 'node:test';
import { printedFile, takeSeries, temporaryFolder, unlockAdmin, until, usePrivateCups } from './capture_support.mjs';
import { boothAddress, boothInterface, startPhoneNetwork } from './phone_network.mjs';
import { choosePrinter, sheetBoothPage } from './sheet_support.mjs';
import { useNativeBooth } from './support.mjs';

const queueName = 'RX1HS';
const native = useNativeBooth();
const cups = usePrivateCups();
let phone;
afterEach(async () => {
  await phone?.stop();
  phone = undefined;
});

const shareOrigin = `http://${boothAddress}:41877`;

async function turnSharingOn(page) {
  const option = `${boothInterface} – ${boothAddress}`;
  await until(page, (text) => [...document.querySelectorAll('#shareAddress option')].some((o) => o.textContent === text), option);
  await page.check('#shareEnabled');
  await page.selectOption('#shareAddress', boothAddress);
  await page.click('#shareSave');
  await until(page, (text) => document.getElementById('shareState').textContent === text, `Delning är på: ${shareOrigin}`);
}

// Every code a real QR reader finds in a picture file, one text each.
function codesIn(file) {
  let out = '';
  try {
    out = execFileSync('zbarimg', ['--raw', '-q', file], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (error) {
    // zbarimg ends with 4 when it finds no code.
    out = String(error.stdout ?? '');
  }
  return out.split('\n').filter((line) => line !== '');
}

// The classic layout puts the code's corner over the third picture; the strips give each strip
// a code of its own in a smaller place.
const cases = [
  { layout: 'classic', place: 'bottomRight', codes: 1 },
  { layout: 'strips', place: 'topLeft', codes: 2 },
];

describe('the share code on the printed sheet', () => {
  for (const { layout, place, codes } of cases) test(`reads as the series link from the print and the stored sheet (${layout}, ${place})`, async () => {
    phone = await startPhoneNetwork();
    const folder = cups.start({ queue: queueName });
    const out = join(folder, 'out', queueName);
    const { booth, page } = await sheetBoothPage(native, { CUPS_SERVER: join(folder, 'cups.sock') });
    await unlockAdmin(page);
    await choosePrinter(page);
    await turnSharingOn(page);

    await until(page, () => document.getElementById('sheetPreview').dataset.drawn !== undefined);
    await page.selectOption('#sheetLayout', layout);
    await page.check('#sheetShareCode');
    await page.selectOption('#sheetSharePlace', place);
    await page.click('#sheetSave');
    await until(page, () => document.getElementById('sheetState').textContent === 'Bildkartan är sparad.');
    const design = await page.evaluate(() => fetch('/api/sheet/design').then((a) => a.json()));
    assert.equal(design.shareCode, true);
    assert.equal(design.layout, layout);

    await takeSeries(page);
    const id = await page.evaluate(() => document.getElementById('print').dataset.sent);
    assert.ok(id, 'the sheet was sent to the printer');

    // The review shows the sheet beside the code on the screen, which stays as large as the
    // screen allows, with the next guest's button on the screen below them.
    await until(page, () => !document.getElementById('shareCodes')?.hidden);
    const [sheet, code, snap] = await Promise.all(['#reviewSheetPicture', '#shareLinkCode', '#snap'].map((s) => page.locator(s).boundingBox()));
    assert.ok(sheet && sheet.height >= 300, `sheet ${JSON.stringify(sheet)}`);
    assert.ok(sheet.x + sheet.width <= code.x, `the sheet beside the code ${JSON.stringify([sheet, code])}`);
    assert.ok(code.width >= 300, `code only ${code.width} px wide`);
    assert.ok(snap.y + snap.height <= 900, `"Ta tre nya bilder" at ${snap.y}`);

    // The link the service gives for the series, and the phone opens it.
    const link = await page.evaluate(async (series) => {
      const answer = await fetch('/api/share/link', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Y4-Token': window.Y4Runtime.token() },
        body: JSON.stringify({ id: series }),
      });
      return (await answer.json()).link;
    }, id);
    assert.match(link, new RegExp(`^${shareOrigin}/s/${id}/[A-Za-z0-9_-]{22}$`));
    const phonePage = phone.run('curl', ['-s', '--max-time', '20', link]);
    assert.equal(phonePage.status, 0);
    assert.match(phonePage.stdout, /<title>Dina bilder<\/title>/);

    // The stored sheet carries the code, and the phone gets the very same sheet.
    const sheetFile = join(booth.home, 'Pictures', 'Y4 Ruzodir', 'Serier', id, 'sheet.jpg');
    assert.ok(existsSync(sheetFile), 'the series was stored');
    assert.deepEqual(codesIn(sheetFile), Array(codes).fill(link));
    const work = temporaryFolder('y4-sheet-code-');
    try {
      const fromPhone = join(work.folder, 'phone-sheet.jpg');
      assert.equal(phone.run('curl', ['-s', '--max-time', '20', '-o', fromPhone, `${link}/sheet.jpg`]).status, 0);
      assert.ok(readFileSync(fromPhone).equals(readFileSync(sheetFile)), 'the phone got another sheet');

      // The printed page, rendered at the printer's resolution and read as a guest's phone would.
      const pdf = await printedFile(out);
      execFileSync('pdftoppm', ['-r', '300', '-png', '-singlefile', pdf, join(work.folder, 'page')]);
      assert.deepEqual(codesIn(join(work.folder, 'page.png')), Array(codes).fill(link));
    } finally {
      work.remove();
    }
    assert.deepEqual(page.errors, []);
  });
});
