// A stand-in for the browser's Web Bluetooth (this machine's chromium has no adapter), put in
// place before the page's own scripts run. Light bars are described by the test; the page
// finds them through the device chooser (the test names the device the operator picks) and
// through the list of devices the site was allowed before, which outlives a reload like the
// browser's own permission store. Everything the page does to them is logged in
// window.bluetoothDouble.log.
//
// Device description: { id, name, properties: { write, writeWithoutResponse },
//   connectFails, connectHangs, writeFails, writeHangs } (all but id optional).
// Options: devices, getDevices (false: the browser offers no list of allowed devices),
// bluetooth (false: no Web Bluetooth at all).

function bluetoothDouble(config) {
  'use strict';
  const serviceUuid = '69400001-b5a3-f393-e0a9-e50e24dcca99';
  const controlUuid = '69400002-b5a3-f393-e0a9-e50e24dcca99';
  const allowedKey = 'test-bluetooth-allowed';
  const log = { requests: [], connects: [], writes: [], disconnects: [] };
  const entries = new Map(config.devices.map((entry) => [entry.id, { ...entry }]));
  const devices = new Map();

  const failure = (name, message) => Promise.reject(new DOMException(message, name));
  const hex = (bytes) => [...bytes].map((b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');

  function allowed() {
    try {
      return JSON.parse(localStorage.getItem(allowedKey) || '[]');
    } catch {
      return [];
    }
  }

  function allow(id) {
    const ids = allowed();
    if (!ids.includes(id)) localStorage.setItem(allowedKey, JSON.stringify([...ids, id]));
  }

  function makeDevice(entry) {
    const device = new EventTarget();
    const properties = entry.properties || { write: true, writeWithoutResponse: true };
    const record = (value, withResponse) => {
      const current = entries.get(entry.id);
      const bytes = new Uint8Array(value.buffer || value, value.byteOffset || 0, value.byteLength);
      log.writes.push({ id: entry.id, frame: hex(bytes), withResponse, at: Date.now() });
      if (!gatt.connected) return failure('NetworkError', 'GATT Server is disconnected.');
      if (current.writeHangs) return new Promise(() => {});
      if (current.writeFails) return failure('NetworkError', 'GATT operation failed for unknown reason.');
      return Promise.resolve();
    };
    const characteristic = {
      uuid: controlUuid,
      properties: { write: Boolean(properties.write), writeWithoutResponse: Boolean(properties.writeWithoutResponse) },
      writeValueWithResponse: (value) => record(value, true),
      writeValueWithoutResponse: (value) => record(value, false),
    };
    const service = {
      uuid: serviceUuid,
      getCharacteristic: (uuid) =>
        uuid === controlUuid ? Promise.resolve(characteristic) : failure('NotFoundError', 'No characteristic.'),
    };
    const gatt = {
      connected: false,
      device,
      connect() {
        const current = entries.get(entry.id);
        log.connects.push({ id: entry.id, at: Date.now() });
        if (current.connectFails) return failure('NetworkError', 'Connection failed for unknown reason.');
        if (current.connectHangs) return new Promise(() => {});
        gatt.connected = true;
        return Promise.resolve(gatt);
      },
      disconnect() {
        if (!gatt.connected) return;
        gatt.connected = false;
        log.disconnects.push({ id: entry.id, at: Date.now() });
        queueMicrotask(() => device.dispatchEvent(new Event('gattserverdisconnected')));
      },
      getPrimaryService(uuid) {
        if (!gatt.connected) return failure('NetworkError', 'GATT Server is disconnected.');
        return uuid === serviceUuid ? Promise.resolve(service) : failure('NotFoundError', 'No service.');
      },
    };
    Object.assign(device, { id: entry.id, name: entry.name, gatt });
    return device;
  }

  function device(id) {
    if (!devices.has(id)) devices.set(id, makeDevice(entries.get(id)));
    return devices.get(id);
  }

  const bluetooth = {
    requestDevice(options) {
      log.requests.push(JSON.parse(JSON.stringify(options)));
      const id = window.bluetoothDouble.nextChoice;
      window.bluetoothDouble.nextChoice = null;
      if (!id) return failure('NotFoundError', 'User cancelled the requestDevice() chooser.');
      allow(id);
      return Promise.resolve(device(id));
    },
  };
  if (config.getDevices !== false) {
    bluetooth.getDevices = () => Promise.resolve(allowed().filter((id) => entries.has(id)).map(device));
  }
  Object.defineProperty(navigator, 'bluetooth', {
    configurable: true,
    get: () => (config.bluetooth === false ? undefined : bluetooth),
  });

  window.bluetoothDouble = {
    log,
    nextChoice: null,
    set(id, key, value) {
      entries.get(id)[key] = value;
    },
    // The light goes out of reach: the link drops without the page asking.
    drop(id) {
      const gatt = device(id).gatt;
      if (!gatt.connected) return;
      gatt.connected = false;
      device(id).dispatchEvent(new Event('gattserverdisconnected'));
    },
    connected: (id) => devices.has(id) && devices.get(id).gatt.connected,
  };
}

// Installs the double in every document the page loads from now on.
export function useBluetoothDouble(page, { devices = [], getDevices = true, bluetooth = true } = {}) {
  return page.addInitScript(bluetoothDouble, { devices, getDevices, bluetooth });
}
