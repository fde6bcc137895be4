"""A local process that sends the engine's RPC port what no client should, one case per run.

usage: hostilepeer.py PORT CASE
Prints "closed" once the server has closed the connection (with or without an answer), or
"open" when it still holds it after 15 s. Case "flood" opens 200 connections at once and prints
how many the server closed at once ("closed N"). Case "trickle" announces a 1 MiB frame and sends
it a byte every 0.2 s, for at most 30 s. Case "crowd" runs 10 processes that each keep 50
connections trickling so, opening a new one for each the server closes; it prints "holding" once
all 500 have been opened and runs until it is ended.
"""

import os
import select
import socket
import struct
import sys
import time


def frame(payload):
    return struct.pack("!i", len(payload)) + payload


def message(name, body, version=0x80010000):
    encoded = name.encode()
    header = struct.pack("!I", version | 1) + struct.pack("!i", len(encoded)) + encoded
    return header + struct.pack("!i", 1) + body


def nested(depth):
    # Field 1 of type struct, inside itself `depth` times, each closed by a stop byte.
    return b"\x0c\x00\x01" * depth + b"\x00" * (depth + 1)


CASES = {
    "negative-length": struct.pack("!i", -8) + b"\x00" * 8,
    "oversized-length": struct.pack("!i", 64 << 20) + b"\x00" * 64,
    "bad-version": frame(message("CallService:getCalls", b"\x00", version=0x80020000)),
    "truncated": frame(message("CallService:getCalls", b"\x00"))[:-6],
    "deep-nesting": frame(message("CallService:getCalls", nested(65))),
}


def closed(conn, timeout):
    conn.settimeout(timeout)
    try:
        while conn.recv(4096):
            pass
        return True
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def trickle(port):
    conn = socket.create_connection(("127.0.0.1", port))
    conn.sendall(struct.pack("!i", 1 << 20))
    for _ in range(150):
        try:
            conn.sendall(b"\x00")
        except (BrokenPipeError, ConnectionResetError):
            return True
        if closed(conn, 0.2):
            return True
    return False


def stranger(port, count, ready):
    """Keeps `count` connections trickling, each replaced once the server closes it."""
    parent = os.getppid()

    def connect():
        conn = socket.create_connection(("127.0.0.1", port))
        conn.sendall(struct.pack("!i", 1 << 20))
        conn.setblocking(False)
        return conn

    conns = [connect() for _ in range(count)]
    os.write(ready, b"x")
    while os.getppid() == parent:
        readable, _, _ = select.select(conns, [], [], 0.5)
        for conn in readable:
            try:
                if conn.recv(4096):
                    continue
            except (BlockingIOError, ConnectionResetError):
                pass
            conns.remove(conn)
            conn.close()
            conns.append(connect())
        for conn in conns:
            try:
                conn.send(b"\x00")
            except (BlockingIOError, BrokenPipeError, ConnectionResetError):
                pass


def crowd(port):
    ready_read, ready_write = os.pipe()
    processes = 10
    for _ in range(processes):
        if os.fork() == 0:
            try:
                stranger(port, 50, ready_write)
            finally:
                os._exit(0)
    for _ in range(processes):
        os.read(ready_read, 1)
    print("holding", flush=True)
    while True:
        time.sleep(1)


def main():
    port, case = int(sys.argv[1]), sys.argv[2]
    if case == "crowd":
        crowd(port)
        return
    if case == "trickle":
        print("closed" if trickle(port) else "open", flush=True)
        return
    if case == "flood":
        conns = [socket.create_connection(("127.0.0.1", port)) for _ in range(200)]
        count = sum(1 for conn in conns if closed(conn, 0.5))
        print("closed %d" % count, flush=True)
        return
    conn = socket.create_connection(("127.0.0.1", port))
    conn.sendall(CASES[case])
    if case == "truncated":
        conn.shutdown(socket.SHUT_WR)
    print("closed" if closed(conn, 15) else "open", flush=True)


main()
