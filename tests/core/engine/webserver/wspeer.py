#!/usr/bin/env python3
"""A WebSocket client the web server tests drive: connects, then runs its actions in order and
prints one JSON line per outcome.

usage: wspeer.py URL [--origin ORIGIN] [--rcvbuf BYTES] ACTION...
  text:STRING   send a text frame
  ping:STRING   send a ping frame
  big:BYTES     send a text frame of BYTES letters
  recv          the next frame within 5 s: ["text", data] / ["pong", data] / ["none"], or
                ["closed"] once the server has closed the connection
  quiet:SECS    like recv, but waiting SECS
  hold:SECS     stay connected without reading for SECS
A refused handshake prints ["refused", status] and nothing else."""
import json
import socket
import sys
import time

import websocket


def unmasked_text_frame(payload):
    """A text frame under a mask of zeros, its payload as it stands. The library masks a frame
    in Python and sends it by slicing off what each send took, copying the rest every time: a
    64 MiB frame took over a minute on a loaded machine."""
    size = len(payload)
    if size < 126:
        length = bytes([0x80 | size])
    elif size < 1 << 16:
        length = bytes([0x80 | 126]) + size.to_bytes(2, "big")
    else:
        length = bytes([0x80 | 127]) + size.to_bytes(8, "big")
    return b"\x81" + length + bytes(4) + payload


def main():
    args = sys.argv[1:]
    url = args.pop(0)
    options = {}
    sockopt = []
    while args and args[0].startswith("--"):
        name = args.pop(0)
        value = args.pop(0)
        if name == "--origin":
            options["origin"] = value
        elif name == "--rcvbuf":
            sockopt.append((socket.SOL_SOCKET, socket.SO_RCVBUF, int(value)))
    # The handshake and each send wait as long as a loaded machine may take; an answer or a
    # refusal ends the wait at once.
    try:
        ws = websocket.create_connection(url, timeout=60, sockopt=sockopt,
                                         suppress_origin="origin" not in options, **options)
    except websocket.WebSocketBadStatusException as e:
        print(json.dumps(["refused", e.status_code]), flush=True)
        return
    for action in args:
        verb, _, rest = action.partition(":")
        if verb == "text":
            ws.send(rest)
        elif verb == "ping":
            ws.ping(rest)
        elif verb == "big":
            unsent = memoryview(unmasked_text_frame(b"x" * int(rest)))
            while unsent:
                unsent = unsent[ws.sock.send(unsent):]
        elif verb in ("recv", "quiet"):
            ws.settimeout(5 if verb == "recv" else float(rest))
            try:
                opcode, data = ws.recv_data(control_frame=True)
                kind = {websocket.ABNF.OPCODE_TEXT: "text", websocket.ABNF.OPCODE_PONG: "pong"}
                print(json.dumps([kind.get(opcode, str(opcode)), data.decode("utf-8")]), flush=True)
            except websocket.WebSocketTimeoutException:
                print(json.dumps(["none"]), flush=True)
            except (websocket.WebSocketConnectionClosedException, ConnectionError):
                print(json.dumps(["closed"]), flush=True)
                return
        elif verb == "hold":
            time.sleep(float(rest))
    ws.close()


if __name__ == "__main__":
    main()
