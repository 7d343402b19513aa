// The display's rules, seen from outside: the token, the Host and Origin checks, and malformed
// input answered with an error while the application goes on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { startApp, openPhone, request, findView, allViews, waitFor } from './harness.mjs';
import { crowdServer } from './crowd.mjs';

let app;
let phone;

before(async () => {
  app = await startApp();
  phone = await openPhone(app);
});

after(async () => {
  await phone?.close();
  await app?.stop();
});

test('the page keeps its token in an HttpOnly cookie, not in the address', async () => {
  assert.equal(new URL(phone.page.url()).search, '');
  assert.equal(await phone.page.evaluate(() => document.cookie), '');
  const cookies = await phone.context.cookies(app.origin);
  const cookie = cookies.find((c) => c.name === `sondrift_token_${app.port}`);
  assert.ok(cookie, 'the token cookie is set');
  assert.equal(cookie.httpOnly, true);
  assert.equal(cookie.sameSite, 'Strict');
  const screen = await phone.fetchJson('/api/screen');
  assert.equal(screen.status, 200);
  assert.equal(screen.json.size.width, 375);
});

test('a request without the token is refused', async () => {
  const plain = await request(app, { token: false });
  assert.equal(plain.status, 403);
  assert.equal(typeof plain.json.error, 'string');

  const wrong = await request(app, { path: '/api/screen?token=00000000000000000000000000000000', token: false });
  assert.equal(wrong.status, 403);

  // A browser without the cookie gets no page either; the printed address lets it in again.
  await phone.context.clearCookies();
  const page = await phone.context.newPage();
  const response = await page.goto(`${app.origin}/`);
  assert.equal(response.status(), 403);
  assert.match(await page.textContent('body'), /token/);
  await page.close();
  await phone.open(app.url);
});

test('requests for another host name or from another origin are refused', async () => {
  const rebound = await request(app, { headers: { Host: `attacker.example:${app.port}` } });
  assert.equal(rebound.status, 403);

  const root = (await phone.screenJson()).root;
  const foreign = await request(app, {
    method: 'POST',
    path: '/api/input',
    headers: { Origin: 'http://attacker.example', 'Content-Type': 'application/json' },
    body: { view: root.id, action: 'tap' },
  });
  assert.equal(foreign.status, 403);
  assert.equal(typeof foreign.json.error, 'string');

  // A page of another origin, in the same browser, that knows even the token: the browser
  // names its origin, and the application refuses the request.
  const evil = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!doctype html><title>elsewhere</title>');
  });
  await new Promise((resolve) => evil.listen(0, '127.0.0.1', resolve));
  const evilOrigin = `http://127.0.0.1:${evil.address().port}`;
  const page = await phone.context.newPage();
  try {
    await page.goto(`${evilOrigin}/`);
    const refused = [
      page.waitForResponse((r) => r.url().startsWith(`${app.origin}/api/input`)),
      page.waitForResponse((r) => r.url().startsWith(`${app.origin}/api/system`)),
    ];
    await page.evaluate(async ([target, token, id]) => {
      const tries = [
        fetch(`${target}/api/input?token=${token}`, { method: 'POST', mode: 'no-cors', body: JSON.stringify({ view: id, action: 'tap' }) }),
        fetch(`${target}/api/system`, { method: 'POST', mode: 'no-cors', credentials: 'include', body: '{"action":"quickAction","type":".First"}' }),
      ];
      await Promise.all(tries.map((t) => t.catch(() => null)));
    }, [app.origin, app.token, root.id]);
    for (const response of await Promise.all(refused)) assert.equal(response.status(), 403, response.url());
  } finally {
    await page.close();
    evil.close();
  }
  assert.equal((await phone.fetchJson('/api/screen')).status, 200);
});

test('malformed input is answered with an error and the application goes on', async () => {
  const screen = await phone.screenJson();
  const button = findView(screen, (v) => v.kind === 'button' && !v.hidden) || screen.root;
  const post = (body) => phone.fetchJson('/api/input', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: typeof body === 'string' ? body : JSON.stringify(body),
  });
  const cases = [
    ['bad JSON', '{"view": 1, "action": "tap"'],
    ['not an object', '[1, 2, 3]'],
    ['an unknown view', { view: 987654321, action: 'tap' }],
    ['a view id of the wrong type', { view: { id: 1 }, action: 'tap' }],
    ['a value of the wrong type', { view: button.id, action: 'value', value: 'loud' }],
    ['text that is not a string', { view: button.id, action: 'text', value: 42 }],
    ['an unknown action', { view: button.id, action: 'explode' }],
  ];
  for (const [name, body] of cases) {
    const answer = await post(body);
    assert.equal(answer.status, 400, name);
    assert.equal(typeof answer.json?.error, 'string', name);
  }
  const system = await phone.fetchJson('/api/system', { method: 'POST', body: '{"action": 7}' });
  assert.equal(system.status, 400);
  const image = await phone.fetchJson('/api/image?name=..%2F..%2Fetc%2Fpasswd');
  assert.equal(image.status, 400);

  // Still serving, still the same process, and the page still draws.
  assert.equal(app.running, true);
  const again = await phone.fetchJson('/api/screen');
  assert.equal(again.status, 200);
  assert.equal(again.json.size.height, 667);
  // A tap on the background of the top screen is taken (and does nothing).
  const top = [...(screen.modals || []), ...(screen.overlays || [])].pop() || screen.root;
  const tap = await post({ view: top.id, action: 'tap' });
  assert.equal(tap.status, 200);
  assert.equal(tap.json.ok, true);
});

test('the page\'s taps are all answered while other local clients crowd and churn connections', async () => {
  if ((await phone.screenJson()).modals?.length && await phone.hasText('Skip')) await phone.tapText('Skip');
  await phone.tapText('Settings');
  await phone.tapText('Audio Formats');
  await phone.waitForText('MP3');
  const checked = async () => {
    const screen = await phone.screenJson();
    const cells = allViews(screen).filter((v) => v.kind === 'cell');
    for (const cell of cells) {
      const inside = allViews({ root: cell });
      if (inside.some((v) => v.kind === 'image' && v.image === 'checked'))
        return inside.find((v) => v.kind === 'label' && v.text)?.text;
    }
    return null;
  };
  const stop = crowdServer(app, { idle: 200, slow: 64, reconnect: true, pollers: 200 });
  try {
    // Give the crowd a moment to fill the server's connections before the person taps.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    for (const format of ['M4A', 'AIF', 'MP3', 'M4A', 'AIF', 'MP3', 'M4A', 'AIF']) {
      const answer = await phone.tapText(format, { timeout: 20000 });
      assert.equal(answer?.status, 200, `the tap on ${format}: ${JSON.stringify(answer)}`);
      await waitFor(`${format} checked`, async () => (await checked()) === format, { timeout: 10000 });
    }
    assert.equal(await phone.page.textContent('#message'), '', 'the page never lost the application');

    // The same taps as the page sends them (its cookie and origin), on fresh connections and
    // on one kept alive: every one is answered, none is reset for the crowd's sake.
    const top = await phone.screenJson();
    const body = JSON.stringify({ view: top.root.id, action: 'tap' });
    const keptAlive = new http.Agent({ keepAlive: true, maxSockets: 1 });
    const tap = (agent) => new Promise((resolve) => {
      const req = http.request({
        host: '127.0.0.1', port: app.port, method: 'POST', path: '/api/input?screen=1', agent,
        headers: {
          Cookie: `sondrift_token_${app.port}=${app.token}`, Origin: app.origin,
          'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body),
        },
      }, (response) => {
        response.resume();
        response.on('end', () => resolve(response.statusCode));
      });
      req.on('error', (error) => resolve(error.code || String(error)));
      req.end(body);
    });
    const answers = [];
    for (let i = 0; i < 40; i += 1) answers.push(await tap(false), await tap(keptAlive));
    keptAlive.destroy();
    assert.deepEqual(answers.filter((status) => status !== 200), []);
  } finally {
    stop();
  }
  assert.equal((await phone.fetchJson('/api/screen')).status, 200);
});
