// A second tab on the same phone: both draw it, but what the application asks the browser to
// do (open an address, download a file) is done once, not once per tab.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { startApp, openPhone, prepareHome, waitFor, allViews, writeTone } from './harness.mjs';

const SITE = 'https://site.example.org';

let app;
let phone;
let second;

before(async () => {
  const home = prepareHome('second-tab', {
    defaults: { ShowHelpMainMenu: true, ShowHelpSavedFiles: true, ShowHelpChimecraft: true },
    config: { siteHost: SITE, hostAddresses: 'site.example.org=203.0.113.10' },
  });
  mkdirSync(path.join(home, 'Documents'));
  writeTone(path.join(home, 'Documents', 'Evening Tune.wav'), 2, 440);
  app = await startApp({ home });
  phone = await openPhone(app);
  await phone.context.route(/^https:\/\/site\.example\.org\//, (route) =>
    route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><title>Page</title>' }));
  second = await phone.context.newPage();
  await second.goto(app.url);
  await second.waitForSelector('body[data-revision]');
  await phone.page.bringToFront();
  // Each tab counts the pages it opens.
  for (const page of [phone.page, second]) {
    await page.evaluate(() => {
      const open = window.open.bind(window);
      window.pagesOpened = [];
      window.open = (url, ...rest) => {
        window.pagesOpened.push(String(url));
        return open(url, ...rest);
      };
    });
  }
});

after(async () => {
  await phone?.close();
  await app?.stop();
});

// Once both tabs list the application's requests so far and are done acting on them.
async function bothListed(count) {
  for (const page of [phone.page, second]) {
    await waitFor('the request listed', async () =>
      (await page.locator('#request-list li').count()) >= count, { timeout: 10000 });
    await page.evaluate(() => window.sondrift.requestsSettled());
  }
}

// Back to the menu by the navigation bar's back buttons.
async function backToMenu() {
  await waitFor('the menu', async () => {
    const bar = allViews(await phone.screenJson()).find((v) => v.kind === 'navigationBar' && v.backButton && !v.hidden);
    if (bar) await phone.tapView(bar.backButton).catch(() => {});
    return !bar;
  }, { timeout: 10000, interval: 300 });
}

test('"Open in Browser" with a second tab open opens the address once', async () => {
  const opened = [];
  phone.context.on('page', (page) => opened.push(page));
  await phone.tapText('Settings');
  await phone.tapText('Like Us');
  await phone.tapText('Share This App');
  await phone.tapText('Open in Browser');
  await bothListed(1);
  const both = [...await phone.page.evaluate(() => window.pagesOpened), ...await second.evaluate(() => window.pagesOpened)];
  assert.deepEqual(both, [SITE]);
  await waitFor('the address opened', () => opened.some((p) => p.url() === `${SITE}/`), { timeout: 10000 });
  for (const page of opened) await page.close();
});

test('"Save to Downloads" with a second tab open downloads the file once', async () => {
  const downloads = [];
  phone.page.on('download', (d) => downloads.push(d));
  second.on('download', (d) => downloads.push(d));
  await backToMenu();
  await phone.tapText('Saved Files');
  await phone.waitForText('Evening Tune.wav');
  const cell = allViews(await phone.screenJson()).find((v) => v.kind === 'cell' && v.reuseIdentifier === 'SaveCell');
  const box = await phone.page.locator(`#screen [data-view-id="${cell.id}"]`).boundingBox();
  await phone.page.mouse.move(box.x + box.width - 100, box.y + 20);
  await phone.page.mouse.down();
  await phone.page.mouse.move(box.x + 40, box.y + 20, { steps: 8 });
  await phone.page.mouse.up();
  const share = await waitFor('the share button', async () =>
    allViews(await phone.screenJson()).find((v) => v.kind === 'button' && v.image === 'save_share'));
  await phone.tapView(share.id);
  await phone.tapText('Save to Downloads');
  await phone.waitForText('Downloading \u201cEvening Tune.wav\u201d in the browser.');
  await bothListed(2);
  await waitFor('the download', () => downloads.length > 0, { timeout: 10000 });
  assert.deepEqual(downloads.map((d) => d.suggestedFilename()), ['Evening Tune.wav']);
});
