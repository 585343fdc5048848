#!/usr/bin/env python3
"""The test's way into its virtual machine (not run on its own; package_machine.sh calls it).

  machine_control.py agent SOCKET ping
      Whether the machine's guest agent answers (exit status 0), within a few seconds.
  machine_control.py agent SOCKET exec LIMIT COMMAND
      Runs COMMAND with /bin/sh -c in the machine as root, with this program's standard input
      as its own; prints its output and error output and exits with its status, or with 124
      when it has not ended within LIMIT seconds.
  machine_control.py monitor SOCKET screendump FILE
      Writes what the machine's screen shows to FILE (PNG), through qemu's monitor (QMP).

Both sockets are qemu's own (a virtio-serial port to qemu-guest-agent, and QMP); each call
connects, says what it has to say, and closes.
"""
import base64
import json
import os
import socket
import sys
import time


class Peer:
    """One JSON conversation over a Unix socket: a message out, messages back line by line."""

    def __init__(self, path, timeout):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect(path)
        self.pending = b""

    def send(self, message, prefix=b""):
        self.sock.sendall(prefix + json.dumps(message).encode() + b"\n")

    def receive(self):
        while b"\n" not in self.pending:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("the peer closed the connection")
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        # The agent's answer to a delimited sync begins with the byte 0xFF.
        line = line.lstrip(b"\xff").strip()
        return json.loads(line) if line else self.receive()

    def answer(self, message):
        """Sends message and returns the first answer, skipping events."""
        self.send(message)
        while True:
            reply = self.receive()
            if "return" in reply:
                return reply["return"]
            if "error" in reply:
                raise RuntimeError(reply["error"].get("desc", str(reply["error"])))


def agent(path, timeout=5.0):
    """A conversation with the guest agent, in step with it: an answer that an earlier,
    abandoned call left in the channel is read and dropped until our own sync comes back."""
    peer = Peer(path, timeout)
    token = int.from_bytes(os.urandom(4), "little") & 0x7FFFFFFF
    # 0xFF first: an agent in the middle of a broken message starts afresh.
    peer.send({"execute": "guest-sync-delimited", "arguments": {"id": token}}, prefix=b"\xff")
    while True:
        reply = peer.receive()
        if reply.get("return") == token:
            return peer


def agent_exec(path, limit, command):
    peer = agent(path)
    stdin = sys.stdin.buffer.read() if not sys.stdin.isatty() else b""
    arguments = {"path": "/bin/sh", "arg": ["-c", command], "capture-output": True}
    if stdin:
        arguments["input-data"] = base64.b64encode(stdin).decode()
    pid = peer.answer({"execute": "guest-exec", "arguments": arguments})["pid"]
    deadline = time.monotonic() + limit
    while True:
        status = peer.answer({"execute": "guest-exec-status", "arguments": {"pid": pid}})
        if status.get("exited"):
            break
        if time.monotonic() > deadline:
            print(f"the command did not end within {limit} s: {command}", file=sys.stderr)
            return 124
        time.sleep(0.2)
    sys.stdout.buffer.write(base64.b64decode(status.get("out-data", "")))
    sys.stderr.buffer.write(base64.b64decode(status.get("err-data", "")))
    if "signal" in status:
        return 128 + status["signal"]
    return status.get("exitcode", 1)


def monitor(path):
    peer = Peer(path, 30.0)
    peer.receive()  # the greeting
    peer.answer({"execute": "qmp_capabilities"})
    return peer


def main(argv):
    kind, path, verb, *rest = argv
    try:
        if kind == "agent" and verb == "ping":
            agent(path, timeout=3.0).answer({"execute": "guest-ping"})
            return 0
        if kind == "agent" and verb == "exec":
            return agent_exec(path, float(rest[0]), rest[1])
        if kind == "monitor" and verb == "screendump":
            monitor(path).answer({"execute": "screendump",
                                  "arguments": {"filename": rest[0], "format": "png"}})
            return 0
    except (OSError, ConnectionError, RuntimeError, ValueError) as error:
        print(f"{kind} {verb}: {error}", file=sys.stderr)
        return 1
    print(f"unknown call: {' '.join(argv)}", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
