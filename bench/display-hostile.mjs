// Times a normal GET /api/screen while hostile clients hold connections open (run through
// bench/display-hostile.sh): SLOW connections send a request head one byte a second, IDLE
// connections send nothing. Goal: every screen request answers within 100 ms.
import net from 'node:net';
import http from 'node:http';
import { startApp } from '../tests/browser/harness.mjs';

const SLOW = Number(process.env.SLOW || 64);
const IDLE = Number(process.env.IDLE || 200);
const REQUESTS = Number(process.env.REQUESTS || 50);
// RECONNECT=1: a hostile connection the server closes comes straight back.
const RECONNECT = process.env.RECONNECT === '1';
const GOAL_MS = 100;

const app = await startApp();
const sockets = [];
function open() {
  const socket = net.connect(app.port, '127.0.0.1');
  socket.on('error', () => {});
  socket.on('close', () => { if (RECONNECT && !stopping) sockets.push(open()); });
  return socket;
}
let stopping = false;
for (let i = 0; i < IDLE; i += 1) sockets.push(open());
const slow = [];
for (let i = 0; i < SLOW; i += 1) {
  const socket = open();
  socket.write(`GET /api/screen HTTP/1.1\r\nHost: 127.0.0.1:${app.port}\r\n`);
  slow.push(socket);
}
const drip = setInterval(() => {
  for (const socket of slow) if (!socket.destroyed) socket.write('X');
}, 1000);
await new Promise((resolve) => setTimeout(resolve, 1500));

function screen() {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const request = http.get({
      host: '127.0.0.1', port: app.port, path: `/api/screen?token=${app.token}`,
      agent: false, headers: { Connection: 'close' }, timeout: 30000,
    }, (response) => {
      response.resume();
      response.on('end', () => resolve({ status: response.statusCode, ms: performance.now() - started }));
    });
    request.on('error', reject);
    request.on('timeout', () => request.destroy(new Error('timed out')));
  });
}

const times = [];
let failures = 0;
for (let i = 0; i < REQUESTS; i += 1) {
  const answer = await screen();
  if (answer.status !== 200) failures += 1;
  times.push(answer.ms);
  await new Promise((resolve) => setTimeout(resolve, 20));
}
stopping = true;
clearInterval(drip);
for (const socket of sockets) socket.destroy();
for (const socket of slow) socket.destroy();
await app.stop();

times.sort((a, b) => a - b);
const p = (q) => times[Math.min(times.length - 1, Math.ceil(q * times.length) - 1)];
const max = times[times.length - 1];
console.log(`GET /api/screen with ${SLOW} slow and ${IDLE} idle connections${RECONNECT ? ' (reconnecting)' : ''}: p50 ${p(0.5).toFixed(1)} ms, `
  + `p95 ${p(0.95).toFixed(1)} ms, max ${max.toFixed(1)} ms over ${times.length} (goal: every one under ${GOAL_MS} ms)`);
if (failures) console.log(`${failures} answers were not 200`);
process.exit(max < GOAL_MS && !failures ? 0 : 3);
