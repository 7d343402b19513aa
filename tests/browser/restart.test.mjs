// The application started again under an open page. The new process has a new token, which the
// page's cookie does not carry: the page says so in words, and as soon as the new address is
// opened (in this tab or another) it goes on with the new process, whose requests (a copy to
// the clipboard) it acts on though they are numbered anew.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, openPhone, prepareHome, waitFor } from './harness.mjs';

const SITE = 'https://site.example.org';
const SHARE_TEXT = `Check out The Sondrift\n${SITE}`;

let home;
let port;
let app;
let phone;

const startAgain = async () => {
  await app.stop({ keepHome: true });
  app = await startApp({ home, port });
};

before(async () => {
  home = prepareHome('restart', {
    defaults: { ShowHelpMainMenu: true, ShowHelpSavedFiles: true, ShowHelpChimecraft: true },
    config: { siteHost: SITE, hostAddresses: 'site.example.org=203.0.113.10' },
  });
  // A port of its own, kept from one process to the next, as a user's fixed --port is.
  const first = await startApp({ home });
  port = first.port;
  await first.stop({ keepHome: true });
  app = await startApp({ home, port });
  phone = await openPhone(app);
  await phone.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.origin });
});

after(async () => {
  await phone?.close();
  await app?.stop({ keepHome: false });
});

const clipboard = () => phone.page.evaluate(() => navigator.clipboard.readText());
const clearClipboard = () => phone.page.evaluate(() => navigator.clipboard.writeText(''));

// "Share This App", then "Copy": the text is on the clipboard.
async function shareAndCopy() {
  await clearClipboard();
  await phone.tapText('Share This App');
  await phone.tapText('Copy');
  await waitFor('the text on the clipboard', async () => (await clipboard()) === SHARE_TEXT, { timeout: 10000 });
}

async function toLikeUs() {
  await phone.tapText('Settings');
  await phone.tapText('Like Us');
}

test('a page left open while the application starts again says so, and goes on once the new address is opened', async () => {
  await toLikeUs();
  await shareAndCopy();
  const tab = phone.page;
  await tab.evaluate(() => { window.stillTheSamePage = true; });

  await startAgain();
  const said = 'The application started again with a new address: open the address it printed, with its token.';
  await waitFor('the page saying why', async () =>
    (await tab.locator('#message').textContent()) === said
    && (await tab.locator('#connection').textContent()) === said, { timeout: 15000 });

  // The new address opened in another tab lets this one in again: it shows the new process's
  // menu and takes taps.
  const other = await phone.context.newPage();
  await other.goto(app.url);
  await other.waitForSelector('body[data-revision]');
  await other.close();
  await tab.bringToFront();
  await phone.waitForText('Song Recognition', { timeout: 15000 });
  await waitFor('the page connected', async () =>
    (await tab.locator('#connection').textContent()) === 'Connected to the application.', { timeout: 15000 });
  assert.equal(await tab.locator('#message').textContent(), '');
  assert.equal(await tab.evaluate(() => window.stillTheSamePage), true);
  await toLikeUs();
  await shareAndCopy();
});

test('the new address opened in the same tab acts on the new process\'s requests', async () => {
  await startAgain();
  await phone.open(app.url);
  await toLikeUs();
  await shareAndCopy();
  // And a reload acts on none of them again.
  await clearClipboard();
  await phone.page.reload();
  await phone.page.waitForSelector('body[data-revision]');
  await phone.waitForText('Share This App');
  assert.equal(await clipboard(), '');
});
