// The peer of the local API bench: a WebSocket broadcast server on node's `ws`. Every text the
// feeder (the client on "/feed") sends goes to every other client, as a push server would.
// usage: node wsbroadcast.js <port>
const { WebSocketServer } = require('ws');

const port = Number(process.argv[2]);
const server = new WebSocketServer({ host: '127.0.0.1', port });
server.on('connection', (socket, request) => {
  if (request.url !== '/feed') return;
  socket.on('message', (data, isBinary) => {
    for (const client of server.clients) {
      if (client !== socket && client.readyState === client.OPEN) {
        client.send(data, { binary: isBinary });
      }
    }
  });
});
server.on('listening', () => console.log('listening'));
