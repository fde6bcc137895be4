#!/usr/bin/env python3
"""Strangers that hold a web server's connections: COUNT sockets that each send a request head
one byte a second and never finish it, opening a new socket whenever the server closes one.
Prints "holding" once every socket is open, then runs until killed.

usage: strangerswarm.py PORT COUNT"""
import selectors
import socket
import sys
import time

PORT, COUNT = int(sys.argv[1]), int(sys.argv[2])
HEAD = ("GET /api/none HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Padding: %s" % (PORT, "x" * 4000)).encode()
selector = selectors.DefaultSelector()
sent = {}


def open_one():
    s = socket.socket()
    s.setblocking(False)
    try:
        s.connect(("127.0.0.1", PORT))
    except BlockingIOError:
        pass
    selector.register(s, selectors.EVENT_READ)
    sent[s] = 0


for _ in range(COUNT):
    open_one()
print("holding", flush=True)
while True:
    for key, _ in selector.select(timeout=0):
        s = key.fileobj
        try:
            closed = s.recv(65536) == b""
        except OSError:
            closed = True
        if closed:
            selector.unregister(s)
            del sent[s]
            s.close()
            open_one()
    for s in list(sent):
        if sent[s] < len(HEAD):
            try:
                s.send(HEAD[sent[s]:sent[s] + 1])
                sent[s] += 1
            except OSError:
                pass
    time.sleep(1)
