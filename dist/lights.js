// The light transport of the page. In the Windows app every command goes to the booth
// service's lights API, which owns the connections; on the website the page connects to the
// light bars itself over Web Bluetooth, remembers them in local storage and builds their
// command frames.
'use strict';
window.Y4Lights = (() => {
  'use strict';
  const token = window.Y4Runtime.token;
  const serviceUuid = '69400001-b5a3-f393-e0a9-e50e24dcca99';
  const controlUuid = '69400002-b5a3-f393-e0a9-e50e24dcca99';
  const rememberedKey = 'y4-ble-remembered-v1';
  const maxLights = 6;
  const reconnectDelaysMs = [1000, 2500, 5000, 10000, 20000, 30000];
  const connectDeadlineMs = 8000;
  const writeDeadlineMs = 3500;
  const pollMs = 3500;
  const text = {
    badMode: 'Ogiltigt ljusläge.',
    noAnswer: 'Bluetooth-anslutningen svarar inte.',
    disconnected: 'Lampan är frånkopplad.',
    aborted: 'Anslutningen avbröts.',
    removed: 'Lampan togs bort.',
    notWritable: 'Lampan saknar skrivbar ljusstyrning.',
    serviceSilent: window.Y4Runtime.text('lightsSilent'),
    pickFromScan: 'Välj en lampa i sökresultatet.',
    noBluetooth: 'Bluetooth kräver Microsoft Edge eller kompatibel webbläsare.',
    sixRemembered: 'Sex lampor är sparade. Ta bort en först.',
  };
  const ranges = {
    brightness: { min: 0, max: 100, fallback: 65 },
    kelvin: { min: 2500, max: 10000, fallback: 5000 },
    hue: { min: 0, max: 359, fallback: 0 },
    saturation: { min: 0, max: 100, fallback: 100 },
  };

  let state = window.Y4Runtime.native ? 'pending' : 'browser';
  // The scene last handed to send; a queued command for any other scene has been superseded.
  let desired = null;
  let probing = null;

  function changed() {
    window.dispatchEvent(new Event('y4lights'));
  }

  function normalise(scene) {
    const mode = scene && scene.mode;
    if (mode !== 'off' && mode !== 'white' && mode !== 'color') throw new Error(text.badMode);
    const result = { mode };
    for (const [key, range] of Object.entries(ranges)) {
      const value = scene[key];
      result[key] =
        typeof value === 'number' && Number.isFinite(value)
          ? Math.min(range.max, Math.max(range.min, Math.round(value)))
          : range.fallback;
    }
    return result;
  }

  // ---- Windows app: the service's lights API ----

  function serviceError(message, status) {
    const error = new Error(message || text.serviceSilent);
    error.status = status;
    return error;
  }

  async function call(action, payload) {
    let answer;
    try {
      answer = await fetch(`/api/ble/${action}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Y4-Token': token() },
        body: JSON.stringify(payload === undefined ? {} : payload),
      });
    } catch (error) {
      // The service is unreachable: the browser's own wording would not be Swedish.
      throw serviceError('', 0);
    }
    if (!answer.ok) {
      const message = (await answer.text().catch(() => '')).trim();
      throw serviceError(message, answer.status);
    }
    return answer.json();
  }

  let nativeRows = [];
  let nativeChain = Promise.resolve();
  let polling = false;
  let pollRunning = false;

  function takeNativeList(answer) {
    if (!answer || !Array.isArray(answer.devices)) return;
    const next = answer.devices.map((device) => ({
      id: device.id,
      name: device.name || 'Neewer',
      connected: device.connected === true,
    }));
    if (JSON.stringify(next) === JSON.stringify(nativeRows)) return;
    nativeRows = next;
    changed();
  }

  async function probe() {
    try {
      const answer = await call('list');
      if (answer && answer.supported === true) {
        state = 'native';
        takeNativeList(answer);
      } else {
        state = 'browser';
      }
    } catch (error) {
      if (error.status !== 404 && error.status !== 405) throw error;
      state = 'browser';
    }
    changed();
  }

  // Settles the transport before the first command; callers at the same time share one probe.
  function settle() {
    if (state !== 'pending') return Promise.resolve();
    if (!probing) {
      probing = probe().finally(() => {
        probing = null;
      });
    }
    return probing;
  }

  function nativeSend(scene, fromAdmin) {
    const run = nativeChain.then(async () => {
      if (scene !== desired) return { sent: 0, total: nativeRows.length };
      const answer = await call(fromAdmin ? 'manual' : 'send', scene);
      return { sent: answer.sent, total: answer.total };
    });
    nativeChain = run.catch(() => {});
    return run;
  }

  async function poll() {
    if (pollRunning) return;
    pollRunning = true;
    try {
      takeNativeList(await call('list'));
    } catch (error) {
      if (nativeRows.some((row) => row.connected)) {
        nativeRows = nativeRows.map((row) => ({ ...row, connected: false }));
        changed();
      }
    } finally {
      pollRunning = false;
    }
  }

  async function nativeRestore() {
    takeNativeList(await call('list'));
    if (!polling) {
      polling = true;
      setInterval(poll, pollMs);
    }
    const remembered = list();
    return { supported: true, remembered, restored: remembered.filter((row) => row.connected) };
  }

  // ---- Website: Web Bluetooth ----

  const rows = new Map();

  function modelFor(name, requested) {
    const upper = String(name || '').toUpperCase();
    if (upper.includes('TL98C')) return 'TL98C';
    if (upper.includes('TL21C')) return 'TL21C';
    return requested === 'TL21C' ? 'TL21C' : 'TL98C';
  }

  function newRow(id, name, model) {
    return {
      id,
      name,
      model,
      device: null,
      characteristic: null,
      attempt: null,
      connecting: null,
      writes: Promise.resolve(),
      timer: null,
      tries: 0,
      onDisconnect: null,
    };
  }

  function present(row) {
    return rows.get(row.id) === row;
  }

  function live(row) {
    return Boolean(row.device && row.device.gatt && row.device.gatt.connected && row.characteristic);
  }

  function loadRemembered() {
    let entries;
    try {
      entries = JSON.parse(localStorage.getItem(rememberedKey) || '[]');
    } catch (error) {
      entries = [];
    }
    if (!Array.isArray(entries)) return;
    for (const entry of entries.slice(0, maxLights)) {
      if (!entry || typeof entry.id !== 'string' || rows.has(entry.id)) continue;
      const name = typeof entry.name === 'string' && entry.name ? entry.name : 'Neewer';
      rows.set(entry.id, newRow(entry.id, name, modelFor(name, entry.model)));
    }
  }

  function saveRemembered() {
    const entries = [...rows.values()].map(({ id, name, model }) => ({ id, name, model }));
    try {
      localStorage.setItem(rememberedKey, JSON.stringify(entries));
    } catch (error) {
      // Without local storage the lights are forgotten at the next start.
    }
    changed();
  }

  function disconnect(device) {
    try {
      if (device && device.gatt && device.gatt.connected) device.gatt.disconnect();
    } catch (error) {
      // Already gone.
    }
  }

  function attach(row, device) {
    if (row.device && row.onDisconnect) {
      row.device.removeEventListener('gattserverdisconnected', row.onDisconnect);
    }
    row.device = device;
    if (device.name) row.name = device.name;
    row.onDisconnect = () => {
      row.characteristic = null;
      changed();
      scheduleReconnect(row);
    };
    device.addEventListener('gattserverdisconnected', row.onDisconnect);
  }

  function withDeadline(promise, ms, onTimeout) {
    let timer;
    const expiry = new Promise((resolve, reject) => {
      timer = setTimeout(() => {
        try {
          onTimeout();
        } finally {
          reject(new Error(text.noAnswer));
        }
      }, ms);
    });
    return Promise.race([promise, expiry]).finally(() => clearTimeout(timer));
  }

  async function reachControl(row, device, attempt) {
    const server = await device.gatt.connect();
    if (attempt.expired || !present(row)) {
      const newer = present(row) && row.attempt !== attempt && row.connecting;
      if (!newer) disconnect(device);
      throw new Error(text.aborted);
    }
    const service = await server.getPrimaryService(serviceUuid);
    return service.getCharacteristic(controlUuid);
  }

  async function openControl(row, attempt) {
    const device = row.device;
    try {
      const characteristic = await withDeadline(reachControl(row, device, attempt), connectDeadlineMs, () => {
        attempt.expired = true;
        disconnect(device);
      });
      if (!present(row)) throw new Error(text.removed);
      const properties = characteristic.properties || {};
      if (!properties.write && !properties.writeWithoutResponse) throw new Error(text.notWritable);
      row.characteristic = characteristic;
      if (desired) await writeScene(row, desired);
      row.tries = 0;
      changed();
    } catch (error) {
      if (row.attempt === attempt) {
        row.characteristic = null;
        disconnect(device);
      }
      throw error;
    }
  }

  // One connection attempt per row at a time; a live row needs none.
  function connect(row) {
    if (live(row)) return Promise.resolve();
    if (row.connecting) return row.connecting;
    const attempt = { expired: false };
    row.attempt = attempt;
    const run = openControl(row, attempt).finally(() => {
      if (row.connecting === run) row.connecting = null;
    });
    row.connecting = run;
    return run;
  }

  function cancelReconnect(row) {
    clearTimeout(row.timer);
    row.timer = null;
  }

  function scheduleReconnect(row) {
    if (!present(row) || !row.device || row.timer || row.tries >= reconnectDelaysMs.length) return;
    row.timer = setTimeout(() => {
      row.timer = null;
      row.tries += 1;
      connect(row).catch(() => scheduleReconnect(row));
    }, reconnectDelaysMs[row.tries]);
  }

  function lightFrame(model, scene) {
    let body;
    if (scene.mode === 'color') {
      body = [0x86, 4, scene.hue & 0xff, (scene.hue >> 8) & 0xff, scene.saturation, scene.brightness];
    } else {
      const tl98c = model === 'TL98C';
      const temperature = Math.min(Math.round(scene.kelvin / 100), tl98c ? 100 : 85);
      const brightness = scene.mode === 'off' ? 0 : scene.brightness;
      body = tl98c ? [0x87, 4, brightness, temperature, 50, 0] : [0x87, 2, brightness, temperature];
    }
    const bytes = [0x78, ...body].map((value) => value & 0xff);
    bytes.push(bytes.reduce((sum, value) => sum + value, 0) & 0xff);
    return new Uint8Array(bytes);
  }

  // True when the frame was written, false when the scene had been superseded.
  async function writeNow(row, scene) {
    if (!present(row) || !live(row)) throw new Error(text.disconnected);
    if (scene !== desired) return false;
    const { characteristic, device } = row;
    const frame = lightFrame(row.model, scene);
    const write = characteristic.properties.write
      ? characteristic.writeValueWithResponse(frame)
      : characteristic.writeValueWithoutResponse(frame);
    try {
      await withDeadline(write, writeDeadlineMs, () => disconnect(device));
      return true;
    } catch (error) {
      if (row.characteristic === characteristic) disconnect(device);
      throw error;
    }
  }

  function writeScene(row, scene) {
    const run = row.writes.then(() => writeNow(row, scene));
    row.writes = run.catch(() => {});
    return run;
  }

  async function browserSend(scene) {
    const targets = [...rows.values()];
    const outcomes = await Promise.allSettled(targets.map((row) => writeScene(row, scene)));
    const sent = outcomes.filter((outcome) => outcome.status === 'fulfilled' && outcome.value === true).length;
    return { sent, total: targets.length };
  }

  function dropRow(id) {
    const row = rows.get(id);
    if (row) {
      rows.delete(id);
      cancelReconnect(row);
      if (row.device && row.onDisconnect) {
        row.device.removeEventListener('gattserverdisconnected', row.onDisconnect);
      }
      row.characteristic = null;
      disconnect(row.device);
    }
    saveRemembered();
  }

  async function browserAdd(model) {
    const bluetooth = navigator.bluetooth;
    if (!bluetooth || typeof bluetooth.requestDevice !== 'function') throw new Error(text.noBluetooth);
    const device = await bluetooth.requestDevice({
      filters: [
        { services: [serviceUuid] },
        { namePrefix: 'NEEWER' },
        { namePrefix: 'NW-' },
        { namePrefix: 'TL98C' },
        { namePrefix: 'TL21C' },
      ],
      optionalServices: [serviceUuid],
    });
    let row = rows.get(device.id);
    const added = !row;
    if (added) {
      if (rows.size >= maxLights) throw new Error(text.sixRemembered);
      const name = device.name || 'Neewer';
      row = newRow(device.id, name, modelFor(name, model));
      rows.set(row.id, row);
    }
    attach(row, device);
    cancelReconnect(row);
    row.tries = 0;
    try {
      await connect(row);
    } catch (error) {
      if (added) dropRow(row.id);
      else scheduleReconnect(row);
      throw error;
    }
    saveRemembered();
  }

  async function browserRestore() {
    loadRemembered();
    changed();
    const bluetooth = navigator.bluetooth;
    const supported = Boolean(bluetooth && typeof bluetooth.getDevices === 'function');
    if (supported) {
      const devices = await bluetooth.getDevices();
      const attempts = devices
        .filter((device) => rows.has(device.id))
        .map((device) => {
          const row = rows.get(device.id);
          attach(row, device);
          row.tries = 0;
          return connect(row).catch(() => scheduleReconnect(row));
        });
      await Promise.all(attempts);
    }
    const remembered = list();
    return { supported, remembered, restored: remembered.filter((row) => row.connected) };
  }

  // ---- The interface ----

  function list() {
    if (state === 'browser') {
      return [...rows.values()].map((row) => ({ id: row.id, name: row.name, connected: live(row) }));
    }
    return nativeRows.map((row) => ({ ...row }));
  }

  async function send(scene, fromAdmin = false) {
    const normalised = normalise(scene);
    desired = normalised;
    await settle();
    return state === 'native' ? nativeSend(normalised, fromAdmin) : browserSend(normalised);
  }

  async function scan() {
    await settle();
    if (state !== 'native') return null;
    const answer = await call('scan');
    return answer && Array.isArray(answer.devices) ? answer.devices : [];
  }

  async function add(id, model) {
    // The browser's chooser opens only inside the click: no waiting once the path is known.
    if (state === 'pending') await settle();
    if (state === 'browser') return browserAdd(model);
    if (!id) throw new Error(text.pickFromScan);
    takeNativeList(await call('add', { id, model }));
    return undefined;
  }

  async function remove(id) {
    await settle();
    if (state === 'browser') {
      dropRow(id);
      return;
    }
    takeNativeList(await call('remove', { id }));
  }

  async function restore() {
    await settle();
    return state === 'native' ? nativeRestore() : browserRestore();
  }

  return { send, scan, add, remove, restore, list, transport: () => state };
})();
