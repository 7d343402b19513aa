// The page's requests while other local clients misbehave (run through
// bench/display-hostile.sh). The page's taps (POST /api/input?screen=1 with the token cookie
// and the page's origin, as the page sends them) are timed on fresh connections and on one kept
// alive, and GET /api/screen on fresh connections, first with nothing else going on, then under
// each load:
//   slow+idle     SLOW connections send a request head a byte a second, IDLE send nothing
//   reconnecting  the same, and every connection the server closes comes straight back
//   pollers       POLLERS clients holding the token ask for the screen one after another,
//                 each on a connection of its own kept alive
// Goals: under every load the taps answer within 100 ms at p95 with no error, and every screen
// under slow+idle answers within 100 ms.
import http from 'node:http';
import { fork } from 'node:child_process';
import { startApp, prepareHome } from '../tests/browser/harness.mjs';

const SLOW = Number(process.env.SLOW || 64);
const IDLE = Number(process.env.IDLE || 200);
const POLLERS = Number(process.env.POLLERS || 200);
const REQUESTS = Number(process.env.REQUESTS || 50);
const GOAL_MS = 100;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const home = prepareHome('hostile-bench', { defaults: { ShowHelpMainMenu: true } });
const app = await startApp({ home });
const cookie = `sondrift_token_${app.port}=${app.token}`;

// One request; answers {ok, ms, failure} and never throws.
function timed(options, body) {
  return new Promise((resolve) => {
    const started = performance.now();
    const done = (ok, failure) => resolve({ ok, ms: performance.now() - started, failure });
    const request = http.request({ host: '127.0.0.1', port: app.port, timeout: 30000, ...options }, (response) => {
      response.resume();
      response.on('end', () => done(response.statusCode === 200, String(response.statusCode)));
      response.on('error', (error) => done(false, error.code || String(error)));
    });
    request.on('error', (error) => done(false, error.code || String(error)));
    request.on('timeout', () => request.destroy(new Error('timed out')));
    request.end(body);
  });
}

const top = await new Promise((resolve, reject) => {
  http.get({ host: '127.0.0.1', port: app.port, path: `/api/screen?token=${app.token}` }, (response) => {
    let text = '';
    response.setEncoding('utf8');
    response.on('data', (chunk) => { text += chunk; });
    response.on('end', () => {
      const screen = JSON.parse(text);
      resolve([...(screen.modals || []), ...(screen.overlays || [])].pop() || screen.root);
    });
  }).on('error', reject);
});
const tapBody = JSON.stringify({ view: top.id, action: 'tap' });
const pageHeaders = {
  Cookie: cookie,
  Origin: app.origin,
  'Content-Type': 'application/json',
  'Content-Length': Buffer.byteLength(tapBody),
};

async function measure(what, once) {
  const times = [];
  let errors = 0;
  const failures = new Set();
  for (let i = 0; i < REQUESTS; i += 1) {
    const answer = await once();
    if (!answer.ok) {
      errors += 1;
      failures.add(answer.failure);
    }
    times.push(answer.ms);
    await sleep(20);
  }
  times.sort((a, b) => a - b);
  const p = (q) => times[Math.min(times.length - 1, Math.ceil(q * times.length) - 1)];
  return { what, p50: p(0.5), p95: p(0.95), max: times[times.length - 1], errors, failures: [...failures], n: times.length };
}

async function measureAll(load) {
  const keptAlive = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const rows = [
    await measure('tap, fresh connection', () => timed({ method: 'POST', path: '/api/input?screen=1', agent: false, headers: { ...pageHeaders, Connection: 'close' } }, tapBody)),
    await measure('tap, kept-alive connection', () => timed({ method: 'POST', path: '/api/input?screen=1', agent: keptAlive, headers: pageHeaders }, tapBody)),
    await measure('GET /api/screen, fresh', () => timed({ path: `/api/screen?token=${app.token}`, agent: false, headers: { Connection: 'close' } })),
  ];
  keptAlive.destroy();
  return rows.map((row) => ({ load, ...row }));
}

// The crowd runs in a process of its own (bench/display-crowd.mjs), so that its hundreds of
// connections do not slow down the event loop that times the page's requests. Answers once it
// has started, with a function that stops it.
async function crowd(options) {
  const child = fork(new URL('display-crowd.mjs', import.meta.url).pathname,
    [String(app.port), app.token, JSON.stringify(options)], { stdio: ['ignore', 'ignore', 'inherit', 'ipc'] });
  await new Promise((resolve) => child.once('message', resolve));
  return () => new Promise((resolve) => {
    child.once('exit', resolve);
    child.send('stop');
  });
}

const rows = [];
rows.push(...await measureAll('quiet'));
for (const [load, options] of [
  [`slow+idle (${SLOW} slow, ${IDLE} idle)`, { idle: IDLE, slow: SLOW }],
  [`reconnecting (${SLOW} slow, ${IDLE} idle)`, { idle: IDLE, slow: SLOW, reconnect: true }],
  [`pollers (${POLLERS} with the token)`, { pollers: POLLERS }],
]) {
  const stop = await crowd(options);
  await sleep(1500);
  rows.push(...await measureAll(load));
  await stop();
  await sleep(1000);
}
await app.stop();

const pad = (text, width) => String(text).padEnd(width);
const ms = (value) => `${value.toFixed(1)} ms`.padStart(10);
console.log(`${pad('load', 36)}${pad('request', 30)}${'p50'.padStart(10)}${'p95'.padStart(10)}${'max'.padStart(10)}  errors`);
let missed = false;
for (const row of rows) {
  const why = row.failures.length ? ` (${row.failures.join(', ')})` : '';
  console.log(`${pad(row.load, 36)}${pad(row.what, 30)}${ms(row.p50)}${ms(row.p95)}${ms(row.max)}  ${row.errors} of ${row.n}${why}`);
  if (row.what.startsWith('tap') && (row.p95 >= GOAL_MS || row.errors)) missed = true;
  if (row.load.startsWith('slow+idle') && row.what.startsWith('GET') && (row.max >= GOAL_MS || row.errors)) missed = true;
}
console.log(`goals: under every load the page's taps within ${GOAL_MS} ms at p95 with no error; every screen under slow+idle within ${GOAL_MS} ms`);
process.exit(missed ? 3 : 0);
