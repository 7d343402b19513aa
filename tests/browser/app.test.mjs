// The application in the browser: the first start shows the main walkthrough, Skip leads to
// the main menu with its seven rows, the tab bar's items answer, and a second start with the
// same home shows no walkthrough.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { startApp, openPhone, findView, temporaryFolder, allViews, waitFor } from './harness.mjs';

const ROWS = ['Video to Audio', 'Beat Calculator', 'Voice Changer', 'Song Recognition',
  'Text to Audio', 'Memo Tones', 'Settings'];
const ROW_IMAGES = ['btn_video', 'btn_beat', 'btn_recorder', 'btn_ringtone', 'btn_text_to_audio',
  'btn_game', 'btn_setting'];

let home;

before(() => {
  home = temporaryFolder('app-home');
});

after(() => {
  if (home) rmSync(home, { recursive: true, force: true });
});

// The menu's rows as the screen describes them: [{text, image}], top to bottom.
function menuRows(screen) {
  return allViews({ root: screen.root })
    .filter((v) => v.kind === 'cell')
    .sort((a, b) => a.frame.y - b.frame.y)
    .map((cell) => {
      const inside = allViews({ root: cell });
      return {
        text: inside.find((v) => v.kind === 'label')?.text,
        image: inside.find((v) => v.kind === 'image')?.image,
      };
    });
}

function tabItems(screen) {
  return allViews({ root: screen.root })
    .filter((v) => v.kind === 'tabBarItem')
    .sort((a, b) => a.frame.x - b.frame.x);
}

// Whether the main menu is the screen on top (nothing presented, no navigation bar shown).
function menuOnTop(screen) {
  const bars = allViews({ root: screen.root }).filter((v) => v.kind === 'navigationBar');
  return screen.modals.length === 0 && bars.length === 0 && menuRows(screen).length === 7;
}

// Goes back to the menu when a tab opened a screen of its own, skipping that screen's own
// first-run walkthrough when it shows one. Each step waits for the page's next revision.
async function backToMenu(phone, { timeout = 15000 } = {}) {
  const end = Date.now() + timeout;
  // A transition (0.3 s) ends by itself, and a screen that has appeared may then present its
  // walkthrough: wait until the screen stays still, so that a tap does not land in between.
  const settle = async () => {
    for (;;) {
      const settled = await phone.revision();
      const moved = await phone.waitForRevisionAfter(settled, { timeout: 700 })
        .then(() => true, () => false);
      if (!moved || Date.now() > end) return;
    }
  };
  for (;;) {
    await settle();
    const screen = await phone.screenJson();
    if (menuOnTop(screen)) return;
    if (Date.now() > end) throw new Error('timed out going back to the menu');
    const before = await phone.revision();
    const bar = allViews({ root: screen.root }).find((v) => v.kind === 'navigationBar');
    if (screen.modals.length > 0 && await phone.hasText('Skip')) {
      await phone.tapText('Skip');
    } else if (screen.modals.length === 0 && bar && bar.backButton) {
      await phone.tapView(bar.backButton);
    }
    // A transition still running changes the screen by itself; wait for that or our input.
    await phone.waitForRevisionAfter(before, { timeout: 2000 }).catch(() => {});
  }
}

test('first start: walkthrough, Skip, the seven rows and the tab bar', async () => {
  const app = await startApp({ home });
  const phone = await openPhone(app);
  try {
    // The main walkthrough of seven pages over the menu.
    await phone.waitForText('Welcome to Sondrift');
    await phone.waitForText('Skip');
    let screen = await phone.screenJson();
    assert.equal(screen.modals.length, 1);
    const dots = allViews({ root: screen.modals[0] }).find((v) => v.kind === 'pageControl');
    assert.ok(dots, 'a page control');
    await phone.screenshot('app-walkthrough');

    await phone.tapText('Skip');
    await phone.waitForNoText('Skip');
    screen = await waitFor('the menu', async () => {
      const s = await phone.screenJson();
      return menuOnTop(s) ? s : null;
    });

    // The seven rows with their texts and pictures, in order.
    for (const text of ROWS) await phone.waitForText(text);
    assert.deepEqual(menuRows(screen), ROWS.map((text, i) => ({ text, image: ROW_IMAGES[i] })));
    await phone.screenshot('app-menu');

    // The tab bar: the library item, the place of the centre button, the player item.
    const items = tabItems(screen);
    assert.equal(items.length, 3);
    assert.equal(items[0].image, 'tab_saved');
    assert.equal(items[2].image, 'tab_play');
    // Their titles read on the page: drawn inside the bar, in a colour other than the bar's.
    const bar = allViews({ root: screen.root }).find((v) => v.kind === 'tabBar');
    for (const item of [items[0], items[2]]) {
      const drawn = await phone.page.evaluate(([itemId, barId]) => {
        const title = document.querySelector(`#screen [data-view-id="${itemId}"] .title`);
        const barBox = document.querySelector(`#screen [data-view-id="${barId}"]`).getBoundingClientRect();
        const box = title.getBoundingClientRect();
        return { text: title.textContent, color: getComputedStyle(title).color, top: box.top, bottom: box.bottom, barTop: barBox.top, barBottom: barBox.bottom };
      }, [item.id, bar.id]);
      assert.equal(drawn.text, item.title);
      assert.ok(drawn.top >= drawn.barTop && drawn.bottom <= drawn.barBottom, JSON.stringify(drawn));
      assert.notEqual(drawn.color, 'rgb(1, 189, 242)', item.title);
    }

    // The library tab leaves no item selected. The input is answered once handled, so the
    // next revision the page draws shows its outcome.
    let before = await phone.revision();
    await phone.tapView(items[0].id);
    await phone.waitForRevisionAfter(before);
    await backToMenu(phone);
    assert.equal(tabItems(await phone.screenJson()).some((item) => item.selected), false);

    // The player tab stays selected.
    before = await phone.revision();
    await phone.tapView(items[2].id);
    await phone.waitForRevisionAfter(before);
    await backToMenu(phone);
    assert.equal(tabItems(await phone.screenJson())[2].selected, true);
    assert.deepEqual(phone.consoleErrors, []);
  } finally {
    await phone.close();
    await app.stop({ keepHome: true });
  }
});

test('a second start with the same home shows no walkthrough', async () => {
  const app = await startApp({ home });
  const phone = await openPhone(app);
  try {
    await phone.waitForText(ROWS[0]);
    const screen = await phone.screenJson();
    assert.equal(screen.modals.length, 0);
    assert.equal(await phone.hasText('Skip'), false);
    assert.ok(menuOnTop(screen));
  } finally {
    await phone.close();
    await app.stop({ keepHome: true });
  }
});
