#!/usr/bin/python3
"""An independent peer of the local RPC API, on python3-thrift and the Python code generated from
our interface descriptions (its folder comes first on the command line).

  rpcpeer.py GEN raw PORT          stdin: one hex frame a line ("@FILE": the hex in FILE); stdout
                                   per line: the answer frame in hex, "EOF" when the server closed,
                                   "SILENT" when nothing came
  rpcpeer.py GEN client PORT       calls every RpcEngine and CallService method, one line each
  rpcpeer.py GEN events PORT KEY   sends the event script on stdin (one "Service method args..."
                                   a line) as oneway calls after presenting KEY (may be "-")
  rpcpeer.py GEN engine PORT READY an engine serving RpcEngine and CallService on the loopback
                                   PORT; creates the file READY once it listens; see Engine below
"""
import json
import os
import socket
import struct
import sys
import threading

sys.path.insert(0, sys.argv[1])

from thrift.Thrift import TApplicationException  # noqa: E402
from thrift.TMultiplexedProcessor import TMultiplexedProcessor  # noqa: E402
from thrift.protocol import TBinaryProtocol  # noqa: E402
from thrift.protocol.TMultiplexedProtocol import TMultiplexedProtocol  # noqa: E402
from thrift.server import TServer  # noqa: E402
from thrift.transport import TSocket, TTransport  # noqa: E402

from varno_remoting import CallService, CallStateEvents, CallLifecycleEvents, EngineEvents  # noqa
from varno_remoting_priv import RpcEngine  # noqa: E402


def read_exactly(sock, size):
    data = b''
    while len(data) < size:
        chunk = sock.recv(size - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def raw(port):
    sock = socket.create_connection(('127.0.0.1', port))
    sock.settimeout(1.0)
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        if line.startswith('@'):
            with open(line[1:]) as fh:
                line = fh.read().strip()
        try:
            sock.sendall(bytes.fromhex(line))
            header = read_exactly(sock, 4)
            if header is None:
                print('EOF', flush=True)
                continue
            (length,) = struct.unpack('>i', header)
            body = read_exactly(sock, length)
            print('EOF' if body is None else (header + body).hex(), flush=True)
        except socket.timeout:
            print('SILENT', flush=True)
        except (ConnectionResetError, BrokenPipeError):
            print('EOF', flush=True)


def connect(port):
    transport = TTransport.TFramedTransport(TSocket.TSocket('127.0.0.1', port))
    protocol = TBinaryProtocol.TBinaryProtocol(transport)
    transport.open()
    return transport, protocol


def outcome(name, call):
    try:
        value = call()
        print(f'{name}={json.dumps(value)}', flush=True)
    except TApplicationException as error:
        print(f'{name}!{error.type}:{error.message}', flush=True)


def client(port):
    _, protocol = connect(port)
    engine = RpcEngine.Client(TMultiplexedProtocol(protocol, 'RpcEngine'))
    calls = CallService.Client(TMultiplexedProtocol(protocol, 'CallService'))
    outcome('getMinApiVersion', engine.getMinApiVersion)
    outcome('getMaxApiVersion', engine.getMaxApiVersion)
    outcome('start', lambda: engine.start(1, 'key', 'vendor.example', 'Vendor', 1, 'cid', 'Client'))
    outcome('startRefused', lambda: engine.start(2, 'key', 'v', 'V', 1, 'c', 'C'))
    outcome('setProductName', lambda: engine.setProductName('Product'))
    outcome('openTcpEventChannel', lambda: engine.openTcpEventChannel(-25536))
    outcome('openIpcEventChannel', lambda: engine.openIpcEventChannel('chan', 7))
    outcome('closeEventChannel', engine.closeEventChannel)
    outcome('getEngineVersion', engine.getEngineVersion)
    outcome('getRpcServerVersion', engine.getRpcServerVersion)
    outcome('isSignedIn', engine.isSignedIn)
    outcome('getCalls', calls.getCalls)
    outcome('getCallState', lambda: calls.getCallState('c1'))
    outcome('getCallStateUnknown', lambda: calls.getCallState('nope'))
    outcome('getRemotePartyDisplayName', lambda: calls.getRemotePartyDisplayName('c1'))
    outcome('getRemotePartyDisplayNumber', lambda: calls.getRemotePartyDisplayNumber('c1'))
    outcome('getRemotePartyId', lambda: calls.getRemotePartyId('c1'))
    outcome('getDuration', lambda: calls.getDuration('c1'))
    outcome('getStartTime', lambda: calls.getStartTime('c1'))
    outcome('isSystemMicMuted', calls.isSystemMicMuted)
    for method in ('placeCall', 'answerCall', 'declineCall', 'hangupCall', 'holdCall', 'resumeCall'):
        outcome(method, lambda m=method: getattr(calls, m)('c1'))
    outcome('transferCallTo', lambda: calls.transferCallTo('c1', 'sip:bob@example.com'))
    outcome('sendDtmf', lambda: calls.sendDtmf('c1', 11))
    outcome('setSystemMicMuted', lambda: calls.setSystemMicMuted(True))
    outcome('playAlertSoundInCall', lambda: calls.playAlertSoundInCall('c1', '/tmp/a.wav'))


def events(port, key):
    sock = TSocket.TSocket('127.0.0.1', port)
    sock.open()
    if key != '-':
        sock.write(key.encode())
    transport = TTransport.TFramedTransport(sock)
    protocol = TBinaryProtocol.TBinaryProtocol(transport)
    clients = {
        'CallStateEvents': CallStateEvents.Client(TMultiplexedProtocol(protocol, 'CallStateEvents')),
        'CallLifecycleEvents':
            CallLifecycleEvents.Client(TMultiplexedProtocol(protocol, 'CallLifecycleEvents')),
        'EngineEvents': EngineEvents.Client(TMultiplexedProtocol(protocol, 'EngineEvents')),
    }
    try:
        for line in sys.stdin:
            words = line.split()
            if words:
                getattr(clients[words[0]], words[1])(*[json.loads(w) for w in words[2:]])
        transport.close()
    except (TTransport.TTransportException, OSError):
        print('closed', flush=True)  # the receiver refused us


class Engine:
    """RpcEngine and CallService as a test engine serves them. The environment sets the rules:
    PEER_KEY the apiKey `start` wants (refused with "Invalid apiKey" otherwise), PEER_STALL
    "answerCall" to leave that request unanswered for ever, PEER_EVENTS the
    event script (as in `events`, lines separated by ";") that `getCalls` sends over the opened
    TCP event channel, presenting PEER_KEY, before it answers. Each call is reported on stdout as
    a JSON line."""

    def __init__(self):
        self.key = os.environ.get('PEER_KEY', '')
        self.script = os.environ.get('PEER_EVENTS', '')
        self.event_port = None

    def getMinApiVersion(self):
        return 1

    def getMaxApiVersion(self):
        return 1

    def start(self, version, apiKey, vendorId, vendorName, clientType, clientId, clientName):
        report('start', version, apiKey == self.key, vendorId, vendorName, clientType, clientId,
               clientName)
        if apiKey != self.key:
            raise TApplicationException(TApplicationException.UNKNOWN, 'Invalid apiKey')

    def openTcpEventChannel(self, port):
        report('openTcpEventChannel', port & 0xffff)
        self.event_port = port & 0xffff

    def getCalls(self):
        if self.event_port is not None:
            sys.stdin = iter(self.script.split(';'))
            events(self.event_port, self.key)
        return ['c1']

    def getCallState(self, callId):
        return 42

    # The call requests a headset makes, reported and answered.
    def answerCall(self, callId):
        report('answerCall', callId)
        if os.environ.get('PEER_STALL') == 'answerCall':
            threading.Event().wait()

    def declineCall(self, callId):
        report('declineCall', callId)

    def hangupCall(self, callId):
        report('hangupCall', callId)

    def holdCall(self, callId):
        report('holdCall', callId)

    def resumeCall(self, callId):
        report('resumeCall', callId)

    def setSystemMicMuted(self, muted):
        report('setSystemMicMuted', muted)


def report(*values):
    print(json.dumps(values), flush=True)


class BoundServerSocket(TSocket.TServerSocket):
    """Listens once, before the server runs: the ready file must not come before the port."""

    def listen(self):
        if self.handle is None:
            super().listen()


def engine(port, ready_file):
    handler = Engine()
    processor = TMultiplexedProcessor()
    processor.registerProcessor('RpcEngine', RpcEngine.Processor(handler))
    processor.registerProcessor('CallService', CallService.Processor(handler))
    server_socket = BoundServerSocket('127.0.0.1', port)
    server_socket.listen()
    server = TServer.TThreadedServer(processor, server_socket,
                                     TTransport.TFramedTransportFactory(),
                                     TBinaryProtocol.TBinaryProtocolFactory())
    server.daemon = True
    open(ready_file, 'w').close()
    server.serve()


def main():
    mode = sys.argv[2]
    if mode == 'raw':
        raw(int(sys.argv[3]))
    elif mode == 'client':
        client(int(sys.argv[3]))
    elif mode == 'events':
        events(int(sys.argv[3]), sys.argv[4])
    elif mode == 'engine':
        engine(int(sys.argv[3]), sys.argv[4])


if __name__ == '__main__':
    main()
