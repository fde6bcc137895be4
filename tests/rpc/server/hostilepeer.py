"""A local process that sends the engine's RPC port what no client should, one case per run.

usage: hostilepeer.py PORT CASE
Prints "closed" once the server has closed the connection (with or without an answer), or
"open" when it still holds it after 15 s. Case "flood" opens 200 connections at once and prints
how many the server closed at once ("closed N").
"""

import socket
import struct
import sys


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


def main():
    port, case = int(sys.argv[1]), sys.argv[2]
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
