// A guest's phone that is really another computer: a network namespace of its own, joined
// to the test's network by a veth pair. The booth's end holds 192.0.2.1, the phone's
// 192.0.2.2 (a documentation range: both exist only inside the namespaces the test makes).
// Needs root, as the tests that start the booth run in a private network already.
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, mkdtempSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { browserArgs, browserExecutable } from './support.mjs';

export const boothAddress = '192.0.2.1';
export const phoneAddress = '192.0.2.2';
export const boothInterface = 'y4booth0';

const ip = (...args) => execFileSync('ip', args, { stdio: 'pipe' });

export async function startPhoneNetwork() {
  // The holder keeps the phone's namespace alive until stop() ends it.
  const holder = spawn('unshare', ['--net', '--', 'sleep', 'infinity'], { stdio: 'ignore' });
  const exited = new Promise((resolve) => holder.on('exit', resolve));
  const own = readlinkSync('/proc/self/ns/net');
  const namespace = `/proc/${holder.pid}/ns/net`;
  const folder = mkdtempSync(join(tmpdir(), 'y4-phone-'));
  const phone = {
    folder,
    async stop() {
      holder.kill('SIGKILL');
      await exited;
      try {
        ip('link', 'del', boothInterface);
      } catch {
        // The pair went with the phone's namespace already.
      }
      rmSync(folder, { recursive: true, force: true });
    },
    // Runs a program inside the phone's network: { status, stdout }.
    run(program, args, options = {}) {
      try {
        const stdout = execFileSync('nsenter', [`--net=${namespace}`, '--', program, ...args], {
          encoding: 'utf8',
          stdio: ['ignore', 'pipe', 'pipe'],
          maxBuffer: 64 * 1024 * 1024,
          ...options,
        });
        return { status: 0, stdout };
      } catch (error) {
        return { status: error.status ?? -1, stdout: String(error.stdout ?? '') };
      }
    },
    // A browser inside the phone's network.
    launchBrowser() {
      const wrapper = join(folder, 'phone-chromium');
      writeFileSync(wrapper, `#!/bin/sh\nexec nsenter --net=${namespace} -- ${browserExecutable} "$@"\n`);
      chmodSync(wrapper, 0o755);
      return chromium.launch({ executablePath: wrapper, args: browserArgs });
    },
  };
  try {
    // The namespace exists once the holder's differs from this process's own.
    for (;;) {
      let theirs = own;
      try {
        theirs = readlinkSync(namespace);
      } catch {
        // The holder has not started yet.
      }
      if (theirs !== own) break;
      if (holder.exitCode !== null) throw new Error('unshare could not make the phone network');
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    ip('link', 'add', boothInterface, 'type', 'veth', 'peer', 'name', 'y4phone0', 'netns', String(holder.pid));
    ip('addr', 'add', `${boothAddress}/24`, 'dev', boothInterface);
    ip('link', 'set', boothInterface, 'up');
    for (const args of [
      ['link', 'set', 'lo', 'up'],
      ['addr', 'add', `${phoneAddress}/24`, 'dev', 'y4phone0'],
      ['link', 'set', 'y4phone0', 'up'],
    ]) {
      if (phone.run('ip', args).status !== 0) throw new Error(`ip ${args.join(' ')} failed in the phone's network`);
    }
  } catch (error) {
    await phone.stop();
    throw error;
  }
  return phone;
}

// The booth's address on and off the booth's end of the pair.
export function removeBoothAddress() {
  ip('addr', 'del', `${boothAddress}/24`, 'dev', boothInterface);
}
export function addBoothAddress() {
  ip('addr', 'add', `${boothAddress}/24`, 'dev', boothInterface);
}
