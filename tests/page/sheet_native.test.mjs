// The operator's sheet design in the Windows app's page, served by the real booth executable:
// the design and the frame kept by the service, the guest's series stored and printed with
// them through a private CUPS with a PDF printer (cups-pdf, so this needs root, as .ci/run
// has), and the printed title and date read back from the PDF by OCR.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { printedFile, takeSeries, temporaryFolder, unlockAdmin, until, usePrivateCups } from './capture_support.mjs';
import { choosePrinter, makePng, near, sheetBoothPage } from './sheet_support.mjs';
import { useNativeBooth } from './support.mjs';

const queueName = 'RX1HS';
const native = useNativeBooth();
const cups = usePrivateCups();

// An opaque magenta border of 40 pixels round a transparent middle.
const borderFrame = (x, y) => (x < 40 || y < 40 || x >= 1160 || y >= 1760 ? [255, 0, 255, 255] : [0, 0, 0, 0]);

async function editorState(page, text) {
  await until(page, (t) => document.getElementById('sheetState').textContent === t, text);
}

describe('the designed sheet in the Windows app', () => {
  test('is kept by the service, stored with the series and printed with its title and date', async () => {
    const folder = cups.start({ queue: queueName });
    const out = join(folder, 'out', queueName);
    const { page } = await sheetBoothPage(native, { CUPS_SERVER: join(folder, 'cups.sock') });
    await unlockAdmin(page);
    await choosePrinter(page);

    // The operator's design: the text layout, a title, the date, a frame.
    await until(page, () => document.getElementById('sheetPreview').dataset.drawn !== undefined);
    await page.selectOption('#sheetLayout', 'withText');
    await page.fill('#sheetLine1Text', 'Annas och Eriks bröllop');
    await page.fill('#sheetLine1Size', '84');
    await page.fill('#sheetLine2Text', '12 juni 2027');
    await page.fill('#sheetLine2Size', '60');
    await page.setInputFiles('#sheetFrameFile', { name: 'ram.png', mimeType: 'image/png', buffer: makePng(1200, 1800, borderFrame) });
    await editorState(page, 'Ramen är sparad.');
    assert.ok(existsSync(join(native.booth.configDir, 'sheet-frame.png')));
    await page.click('#sheetSave');
    await editorState(page, 'Bildkartan är sparad.');
    const saved = await page.evaluate(() => fetch('/api/sheet/design').then((a) => a.json()));
    assert.deepEqual(saved, {
      layout: 'withText', background: '#ffffff',
      lines: [
        { text: 'Annas och Eriks bröllop', font: 'lilita', size: 84, color: '#360034', place: 'middle' },
        { text: '12 juni 2027', font: 'sourceSemibold', size: 60, color: '#360034', place: 'middle' },
      ],
      frame: true, shareCode: false, sharePlace: 'bottomRight',
    });

    // A refused frame leaves the stored one and says why.
    await page.setInputFiles('#sheetFrameFile', { name: 'liten.png', mimeType: 'image/png', buffer: makePng(600, 900, borderFrame) });
    await editorState(page, 'Ramen ska vara exakt 1200 × 1800 pixlar.');

    await takeSeries(page);
    const id = await page.evaluate(() => document.getElementById('print').dataset.sent);
    assert.ok(id, 'the sheet was sent to the printer');
    // The review shows the designed sheet; kept here, as the studio clears the review.
    assert.equal(await page.evaluate(() => {
      const shown = document.getElementById('reviewSheetPicture');
      window.reviewed = shown.getContext('2d').getImageData(0, 0, shown.width, shown.height);
      return !document.getElementById('reviewSheet').hidden;
    }), true, 'the review shows the sheet');

    // The stored sheet carries the frame and the layout (the gallery is the operator's), and
    // is the sheet the review showed (a JPEG of it, so near it).
    await unlockAdmin(page);
    const stored = await page.evaluate(async (series) => {
      const answer = await fetch(`/api/gallery/image?id=${series}&part=sheet`);
      const picture = await createImageBitmap(await answer.blob());
      const canvas = document.createElement('canvas');
      canvas.width = picture.width;
      canvas.height = picture.height;
      const g = canvas.getContext('2d');
      g.drawImage(picture, 0, 0);
      const at = (x, y) => [...g.getImageData(x, y, 1, 1).data.slice(0, 3)];
      const kept = g.getImageData(0, 0, picture.width, picture.height).data;
      const { data: reviewed } = window.reviewed;
      let sum = 0;
      for (let i = 0; i < reviewed.length; i += 4) for (let c = 0; c < 3; c++) sum += Math.abs(kept[i + c] - reviewed[i + c]);
      const fromReview = kept.length === reviewed.length ? sum / ((reviewed.length / 4) * 3) : 255;
      return { size: [picture.width, picture.height], border: at(20, 900), beside: at(100, 300), fromReview };
    }, id);
    assert.deepEqual(stored.size, [1200, 1800]);
    assert.ok(stored.fromReview < 2, `mean difference from the review's sheet ${stored.fromReview}`);
    assert.ok(near(stored.border, [255, 0, 255], 24), `frame ${stored.border}`);
    assert.ok(near(stored.beside, [255, 255, 255], 24), `background beside the smaller pictures ${stored.beside}`);

    // The printed page, rendered and read.
    const pdf = await printedFile(out);
    const work = temporaryFolder('y4-sheet-ocr-');
    try {
      execFileSync('pdftoppm', ['-r', '200', '-png', '-singlefile', pdf, join(work.folder, 'page')]);
      const text = execFileSync('tesseract', [join(work.folder, 'page.png'), '-', '-l', 'swe'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
      assert.match(text, /Annas och Eriks bröllop/, text);
      assert.match(text, /12 juni 2027/, text);
    } finally {
      work.remove();
    }

    // "Ta bort ramen" removes the stored frame.
    await page.click('#sheetFrameRemove');
    await editorState(page, 'Ramen är borttagen.');
    assert.equal(existsSync(join(native.booth.configDir, 'sheet-frame.png')), false);
    const after = await page.evaluate(() => fetch('/api/sheet/design').then((a) => a.json()));
    assert.equal(after.frame, false);
    assert.deepEqual(page.errors, []);
  });
});
