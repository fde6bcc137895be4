"""A client of the engine's RPC server that opens its event channel and then never reads it.

usage: stalledreader.py PORT GENERATED_PYTHON_FOLDER
Identifies itself with the user's key, listens with the smallest receive buffer, has the engine
connect its event channel there, prints "open" and sleeps until it is terminated.
"""

import os
import socket
import sys
import time

sys.path.insert(0, sys.argv[2])

from thrift.protocol import TBinaryProtocol, TMultiplexedProtocol  # noqa: E402
from thrift.transport import TSocket, TTransport  # noqa: E402
from varno_remoting_priv import RpcEngine  # noqa: E402


def main():
    port = int(sys.argv[1])
    folder = os.path.join(os.environ["XDG_RUNTIME_DIR"], "dialcraft")
    with open(os.path.join(folder, "api.key")) as key_file:
        key = key_file.read().strip()
    transport = TTransport.TFramedTransport(TSocket.TSocket("127.0.0.1", port))
    protocol = TBinaryProtocol.TBinaryProtocol(transport)
    engine = RpcEngine.Client(TMultiplexedProtocol.TMultiplexedProtocol(protocol, "RpcEngine"))
    transport.open()
    engine.start(1, key, "test-vendor", "Test Vendor", 2, "stalled", "Stalled reader")
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    events_port = listener.getsockname()[1]
    # Never accepted, never read: the kernel completes the engine's connect on its own.
    engine.openTcpEventChannel(events_port if events_port < 32768 else events_port - 65536)
    print("open", flush=True)
    while True:
        time.sleep(60)


main()
