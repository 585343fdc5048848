// The light transport of the page served by the Windows executable under Wine: the Windows
// build has no lights service, so the page's probe finds no /api/ble/ route (404) and the
// browser drives the lights itself. Run by the Windows tests (tests/windows), which hand the
// booth over as a wrapper that starts the .exe in a Wine prefix of its own.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { openPage, useNativeBooth } from './support.mjs';

const native = useNativeBooth();

describe('lights of the Windows executable', () => {
  test('the probe finds no lights service and the browser takes the lights', async () => {
    const booth = await native.startBooth({});
    const probe = await fetch(`${booth.origin}/api/ble/list`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Y4-Token': booth.token, Origin: booth.origin },
      body: '{}',
    });
    assert.equal(probe.status, 404);
    const page = await openPage(native.browser);
    const bleCalls = [];
    page.on('response', (response) => {
      const path = new URL(response.url()).pathname;
      if (path.startsWith('/api/ble/')) bleCalls.push(`${path.slice('/api/ble/'.length)} ${response.status()}`);
    });
    await page.goto(booth.address);
    await page.waitForFunction(() => window.Y4Lights.transport() !== 'pending', null, { timeout: 60000 });
    assert.equal(await page.evaluate(() => window.Y4Lights.transport()), 'browser');
    // One probe, shared by the first scene and the start-up restore, answered 404.
    assert.deepEqual(bleCalls, ['list 404']);
    assert.deepEqual(page.errors, []);
  });
});
