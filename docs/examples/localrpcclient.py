#!/usr/bin/python3
"""A client of the local RPC API: finds the engine of process PID in the user's registry, starts
with the user's key and prints the engine's calls, one id a line.

usage: localrpcclient.py PID

The Python code that `thrift --gen py` makes of src/rpc/idl/*.thrift must be on PYTHONPATH.
Exits 1, without connecting, when no running engine of that process is registered.
"""
import os
import struct
import sys

from thrift.protocol import TBinaryProtocol
from thrift.protocol.TMultiplexedProtocol import TMultiplexedProtocol
from thrift.transport import TSocket, TTransport

from varno_remoting import CallService
from varno_remoting_priv import RpcEngine

ENTRY_SIZE = 1320
ENTRIES = 50
RUNNING = 1


def engine_port(pid):
    """The port of the running engine registered by process `pid`, or None."""
    try:
        with open("/dev/shm/varno-eng-rpc_%d_reg" % os.geteuid(), "rb") as registry:
            table = registry.read(ENTRY_SIZE * ENTRIES)
    except FileNotFoundError:
        return None
    for index in range(len(table) // ENTRY_SIZE):
        entry = table[index * ENTRY_SIZE:(index + 1) * ENTRY_SIZE]
        version = entry[0]
        (owner,) = struct.unpack_from("<I", entry, 4)
        (port,) = struct.unpack_from("<H", entry, 24)
        (flags,) = struct.unpack_from("<I", entry, 28)
        # Another engine, of another session or an earlier start, may be listed too: only the
        # one this client means gets the key.
        if version == 1 and owner == pid and flags & RUNNING and port != 0:
            return port
    return None


def user_key():
    runtime = os.environ.get("XDG_RUNTIME_DIR")
    folder = os.path.join(runtime, "dialcraft") if runtime else "/tmp/dialcraft-%d" % os.geteuid()
    with open(os.path.join(folder, "api.key")) as key:
        return key.read().strip()


def main():
    pid = int(sys.argv[1])
    port = engine_port(pid)
    if port is None:
        print("no running engine of process %d" % pid)
        return 1
    transport = TTransport.TFramedTransport(TSocket.TSocket("127.0.0.1", port))
    protocol = TBinaryProtocol.TBinaryProtocol(transport)
    engine = RpcEngine.Client(TMultiplexedProtocol(protocol, "RpcEngine"))
    calls = CallService.Client(TMultiplexedProtocol(protocol, "CallService"))
    transport.open()
    try:
        # Start comes first, within 2 s of connecting; clientType 1 is ClientTypeHeadset.
        engine.start(1, user_key(), "example.org", "Example", 1, "example-client", "Example")
        for call in calls.getCalls():
            print(call)
    finally:
        transport.close()
    return 0


sys.exit(main())
