// The project's simulated BlueZ (tests/lights/bluez_mock.py, run by python-dbusmock) on a
// private D-Bus daemon of its own, for page tests against the real booth executable. The booth
// finds it through DBUS_SYSTEM_BUS_ADDRESS (`env`); the test steers it through the
// simulation's control methods, called by a small python-dbus program.
import { execFile, spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
const mockTemplate = join(dirname(fileURLToPath(import.meta.url)), '..', 'lights', 'bluez_mock.py');
export const lightService = '69400001-b5a3-f393-e0a9-e50e24dcca99';

// Calls one control method: argv = bus address, method, JSON list of arguments; prints the
// result as JSON.
const controlProgram = `
import json, sys
import dbus
bus = dbus.bus.BusConnection(sys.argv[1])
method, args = sys.argv[2], json.loads(sys.argv[3])
result = None
if method == 'NameHasOwner':
    result = bool(bus.name_has_owner('org.bluez'))
else:
    mock = dbus.Interface(bus.get_object('org.bluez', '/', introspect=False), 'org.freedesktop.DBus.Mock')
    if method == 'AddLight':
        address, name, uuids, options = args
        flags = dbus.Dictionary({k: dbus.Boolean(v) for k, v in options.items()}, signature='sv')
        mock.AddLight(address, name, dbus.Array(uuids, signature='s'), flags, signature='ssasa{sv}')
    elif method == 'SetLightOption':
        address, key, value = args
        mock.SetLightOption(address, key, dbus.Boolean(value, variant_level=1), signature='ssv')
    elif method == 'DropLink':
        mock.DropLink(args[0], signature='s')
    elif method == 'GetWrites':
        result = [' '.join('%02X' % b for b in value) for value, kind in mock.GetWrites(args[0], signature='s')]
    elif method == 'GetLink':
        connects, linked = mock.GetLink(args[0], signature='s')
        result = [int(connects), bool(linked)]
    else:
        raise SystemExit('unknown method ' + method)
print(json.dumps(result))
`;

function firstLine(child, what) {
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`${what} printed nothing`)), 10000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('\n')) {
        clearTimeout(timer);
        resolve(out.split('\n')[0].trim());
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${what} ended with ${code}`));
    });
  });
}

async function stopChild(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await exited;
  clearTimeout(timer);
}

export async function startPrivateBluez() {
  const daemon = spawn('/usr/bin/dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let mock;
  const stop = async () => {
    await stopChild(mock);
    await stopChild(daemon);
  };
  try {
    const address = await firstLine(daemon, 'dbus-daemon');
    const env = { DBUS_SYSTEM_BUS_ADDRESS: address };
    mock = spawn(
      '/usr/bin/python3',
      ['-m', 'dbusmock', '--system', '-l', '/dev/null', '-t', mockTemplate, '-p', '{"adapter": "hci0"}'],
      { env: { ...process.env, ...env }, stdio: ['ignore', 'ignore', 'inherit'] },
    );
    const control = async (method, ...args) => {
      const { stdout } = await run('/usr/bin/python3', ['-c', controlProgram, address, method, JSON.stringify(args)]);
      return JSON.parse(stdout);
    };
    const end = Date.now() + 30000;
    while (!(await control('NameHasOwner'))) {
      if (Date.now() > end) throw new Error('the simulated BlueZ did not start');
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return {
      env,
      stop,
      // A light bar in reach; `options` are boolean options of the simulation (ConnectFails, ...).
      addLight: (address, name, options = {}) => control('AddLight', address, name, [lightService], options),
      setLightFlag: (address, key, value) => control('SetLightOption', address, key, value),
      dropLink: (address) => control('DropLink', address),
      // Every frame written to the light, as upper-case hexadecimal bytes.
      writes: (address) => control('GetWrites', address),
      async linked(address) {
        return (await control('GetLink', address))[1];
      },
    };
  } catch (error) {
    await stop();
    throw error;
  }
}
