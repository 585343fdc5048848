// The project's simulated BlueZ (tests/lights/bluez_mock.py, run by python-dbusmock) on a
// private D-Bus daemon of its own, for page tests against the real booth executable. The booth
// finds it through DBUS_SYSTEM_BUS_ADDRESS (`env`); the test steers it with busctl.
import { execFile, spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
const mockTemplate = join(dirname(fileURLToPath(import.meta.url)), '..', 'lights', 'bluez_mock.py');
export const lightService = '69400001-b5a3-f393-e0a9-e50e24dcca99';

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
    const busctl = async (...args) => {
      const { stdout } = await run('busctl', [`--address=${address}`, '--json=short', ...args]);
      return stdout.trim() ? JSON.parse(stdout) : undefined;
    };
    const control = (method, signature, ...values) =>
      busctl('call', 'org.bluez', '/', 'org.freedesktop.DBus.Mock', method, signature, ...values.map(String));
    const end = Date.now() + 30000;
    for (;;) {
      const owned = await busctl(
        'call', 'org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', 'NameHasOwner', 's', 'org.bluez',
      );
      if (owned.data[0]) break;
      if (Date.now() > end) throw new Error('the simulated BlueZ did not start');
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return {
      env,
      stop,
      // A light bar in reach; `options` are boolean options of the simulation (ConnectFails, ...).
      addLight(address, name, options = {}) {
        const entries = Object.entries(options).flatMap(([key, value]) => [key, 'b', value]);
        return control('AddLight', 'ssasa{sv}', address, name, 1, lightService, entries.length / 3, ...entries);
      },
      setLightFlag: (address, key, value) => control('SetLightOption', 'ssv', address, key, 'b', value),
      dropLink: (address) => control('DropLink', 's', address),
      // Every frame written to the light, as upper-case hexadecimal bytes.
      async writes(address) {
        const answer = await control('GetWrites', 's', address);
        return answer.data[0].map(([bytes]) =>
          bytes.map((b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' '),
        );
      },
      async linked(address) {
        const answer = await control('GetLink', 's', address);
        return answer.data[1];
      },
    };
  } catch (error) {
    await stop();
    throw error;
  }
}
