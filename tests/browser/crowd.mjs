// Other processes of this machine crowding the application's server (the security tests and
// bench/display-hostile.sh). A module of its own, light to load, so that a crowd can run in a
// process of its own.
import http from 'node:http';
import net from 'node:net';

// Other processes of this machine crowding the application's server, as a local attacker or a
// busy script would: `idle` connections that send nothing and `slow` ones that send a request
// head a byte a second (each coming straight back whenever the server closes it, with
// `reconnect`), and `pollers` clients that hold the token and ask for the screen one after
// another, each on a connection of its own kept alive. Answers a function that stops them all.
export function crowdServer(app, { idle = 0, slow = 0, reconnect = false, pollers = 0 } = {}) {
  let stopping = false;
  const sockets = new Set();
  const open = (drip) => {
    const socket = net.connect(app.port, '127.0.0.1');
    socket.on('error', () => {});
    socket.on('close', () => {
      sockets.delete(socket);
      if (reconnect && !stopping) open(drip);
    });
    if (drip) socket.write(`GET /api/screen HTTP/1.1\r\nHost: 127.0.0.1:${app.port}\r\n`);
    socket.drip = drip;
    sockets.add(socket);
  };
  for (let i = 0; i < idle; i += 1) open(false);
  for (let i = 0; i < slow; i += 1) open(true);
  const dripping = setInterval(() => {
    for (const socket of sockets) if (socket.drip && !socket.destroyed) socket.write('X');
  }, 1000);
  const agents = [];
  for (let i = 0; i < pollers; i += 1) {
    const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    agents.push(agent);
    (async () => {
      while (!stopping) {
        await new Promise((resolve) => {
          http.get({ host: '127.0.0.1', port: app.port, path: `/api/screen?token=${app.token}`, agent }, (response) => {
            response.resume();
            response.on('end', resolve);
            response.on('error', resolve);
          }).on('error', () => setTimeout(resolve, 10));
        });
      }
    })();
  }
  return () => {
    stopping = true;
    clearInterval(dripping);
    for (const socket of sockets) socket.destroy();
    for (const agent of agents) agent.destroy();
  };
}
