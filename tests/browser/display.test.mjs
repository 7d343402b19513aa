// The page as a phone screen: it draws the view tree, follows every change without reloading,
// turns drags and the wheel into scrolling, and offers the phone's system beside the screen.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, openPhone, findView } from './harness.mjs';

let app;
let phone;

before(async () => {
  app = await startApp();
  phone = await openPhone(app);
  // Set once: a reload of the page would lose it.
  await phone.page.evaluate(() => { window.stillTheSamePage = true; });
});

after(async () => {
  await phone?.close();
  await app?.stop();
});

function visibleViews(view, out = []) {
  if (!view || view.hidden) return out;
  out.push(view);
  for (const child of view.children || []) visibleViews(child, out);
  return out;
}

test('every view of the screen has its element, with its kind, and every image loads', async () => {
  const screen = await phone.screenJson();
  const views = [screen.root, ...screen.modals, ...screen.overlays].flatMap((v) => visibleViews(v));
  assert.ok(views.length > 10);
  const drawn = await phone.page.evaluate((ids) => ids.map((id) => {
    const el = document.querySelector(`#screen .v[data-view-id="${id}"]`);
    return el ? el.dataset.kind : null;
  }), views.map((v) => v.id));
  assert.deepEqual(drawn, views.map((v) => v.kind));

  await phone.page.waitForFunction(() => [...document.querySelectorAll('#screen img')]
    .filter((img) => img.getAttribute('src') && !img.hidden)
    .every((img) => img.complete), null, { timeout: 10000 });
  const broken = await phone.page.evaluate(() => [...document.querySelectorAll('#screen img')]
    .filter((img) => img.getAttribute('src') && !img.hidden && img.naturalWidth === 0)
    .map((img) => img.getAttribute('src')));
  assert.deepEqual(broken, []);
  await phone.screenshot('display-first-screen');
});

test('the wheel and a drag turn the pages of a paging scroll view', async (t) => {
  const screen = await phone.screenJson();
  const pager = findView(screen, (v) => v.kind === 'scroll' && v.paging && !v.hidden);
  if (!pager) {
    t.skip('no paging scroll view on the first screen');
    return;
  }
  const page = phone.page;
  const offsetOf = async () => findView(await phone.screenJson(), (v) => v.id === pager.id).contentOffset.x;
  const box = await page.locator(`#screen [data-view-id="${pager.id}"]`).boundingBox();
  const middle = { x: box.x + box.width / 2, y: box.y + box.height / 2 };

  let revision = await phone.revision();
  await page.mouse.move(middle.x, middle.y);
  await page.mouse.wheel(150, 0);
  await phone.waitForRevisionAfter(revision);
  assert.equal(await offsetOf(), pager.frame.width);

  revision = await phone.revision();
  await page.mouse.move(middle.x + 100, middle.y);
  await page.mouse.down();
  await page.mouse.move(middle.x - 100, middle.y, { steps: 6 });
  await page.mouse.up();
  await phone.waitForRevisionAfter(revision);
  assert.equal(await offsetOf(), 2 * pager.frame.width);

  // A drag is not a tap: nothing else happened, and the page never reloaded.
  assert.equal(await page.evaluate(() => window.stillTheSamePage), true);
});

test('the walkthrough pages through to its last page by dragging, and stays there', async (t) => {
  const screen = await phone.screenJson();
  const pager = findView(screen, (v) => v.kind === 'scroll' && v.paging && !v.hidden);
  if (!pager) {
    t.skip('no walkthrough on the first screen');
    return;
  }
  const page = phone.page;
  const width = pager.frame.width;
  const pages = Math.round(pager.contentSize.width / width);
  assert.equal(pages, 7, 'the main menu\'s walkthrough has seven pages');
  const shownPage = async () => {
    const now = await phone.screenJson();
    const dots = findView(now, (v) => v.kind === 'pageControl' && !v.hidden);
    const offset = findView(now, (v) => v.id === pager.id).contentOffset.x;
    return { page: Math.round(offset / width), dots: dots ? dots.value : null };
  };
  // One drag, as a finger does it: down on the page, sideways, up.
  const drag = async (dx) => {
    const box = await page.locator(`#screen [data-view-id="${pager.id}"]`).boundingBox();
    const y = box.y + box.height / 3;
    const x = box.x + box.width / 2 - dx / 2;
    const before = await phone.revision();
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + dx, y, { steps: 8 });
    await page.mouse.up();
    await phone.waitForRevisionAfter(before, { timeout: 2000 }).catch(() => {});
  };
  let at = (await shownPage()).page;
  while (at < pages - 1) {
    await drag(-150);
    const now = await shownPage();
    assert.equal(now.page, at + 1);
    if (now.dots !== null) assert.equal(now.dots, now.page, 'the page control follows');
    at = now.page;
  }
  await phone.screenshot('display-walkthrough-last-page');
  // The last page does not close the walkthrough: a further drag leaves it as it is.
  await drag(-150);
  assert.equal((await shownPage()).page, pages - 1);
  assert.ok(await phone.hasText('Skip'));
  // And a drag the other way goes back a page.
  await drag(150);
  assert.equal((await shownPage()).page, pages - 2);
  assert.deepEqual(phone.consoleErrors, []);
});

test('a change made elsewhere reaches the page through its events, reusing its elements', async (t) => {
  const screen = await phone.screenJson();
  const skip = findView(screen, (v) => v.kind === 'button' && v.title === 'Skip' && !v.hidden);
  if (!skip) {
    t.skip('no walkthrough on screen');
    return;
  }
  const rootId = screen.root.id;
  await phone.page.evaluate((id) => {
    window.rootElement = document.querySelector(`#screen [data-view-id="${id}"]`);
  }, rootId);
  const revision = await phone.revision();

  // Not through this page: a person taps Skip on a second window showing the same phone.
  const other = await openPhone(app);
  try {
    const answer = await other.tapView(skip.id);
    assert.equal(answer?.status, 200);
  } finally {
    await other.close();
  }
  await phone.waitForRevisionAfter(revision);
  await phone.waitForNoText('Skip');
  const same = await phone.page.evaluate((id) => window.rootElement === document.querySelector(`#screen [data-view-id="${id}"]`)
    && window.stillTheSamePage === true, rootId);
  assert.equal(same, true);
});

test('the quick actions and the lock-screen controls reach the application', async () => {
  const page = phone.page;
  // Each quick action is named by what it opens, as the home screen lists it.
  assert.deepEqual(await page.locator('[data-kind="quickAction"]').allTextContents(),
    ['Recognize Song', 'Beat Calculator', 'Video to Audio', 'Voice Changer']);
  for (const type of ['.First', '.Second', '.Third', '.Fourth']) {
    const answered = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/system');
    await phone.quickAction(type);
    const response = await answered;
    assert.equal(response.status(), 200, type);
    assert.deepEqual(JSON.parse(response.request().postData()), { action: 'quickAction', type });
  }
  for (const action of ['play', 'pause', 'next', 'previous']) {
    const answered = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/system');
    await phone.remoteControl(action);
    assert.equal((await answered).status(), 200, action);
  }
  assert.deepEqual(phone.consoleErrors, []);
});
