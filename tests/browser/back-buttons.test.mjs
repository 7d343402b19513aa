// Back buttons in a phone's browser (375 x 667, touch): every one shows the chevron, also the
// player's, whose back title is empty; a back title that would squeeze the screen's title
// gives way to "Back" and then to the chevron alone, so the title is drawn whole; and a tap on
// the chevron goes back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { prepareHome, startApp, openPhone, closeAndRemove, allViews, waitFor, writeTone } from './harness.mjs';

let app;
let phone;

before(async () => {
  const home = prepareHome('back-buttons-home', {
    defaults: { ShowHelpMainMenu: true, ShowHelpSavedFiles: true, ShowHelpBeatCalculator: true },
  });
  mkdirSync(path.join(home, 'Documents'));
  writeTone(path.join(home, 'Documents', 'Evening Tune.wav'), 3, 440);
  app = await startApp({ home });
  phone = await openPhone(app, { touch: true });
});

after(() => closeAndRemove({ phone, app }));

// The navigation bar on top once it has stopped moving: its title and back button, as the
// application describes them and as the page draws them.
async function topBar(title) {
  const bar = await waitFor(`the bar titled "${title}"`, async () => {
    const screen = await phone.screenJson();
    const shown = allViews({ root: screen.root }).filter((v) => v.kind === 'navigationBar' && v.title === title);
    return shown.length === 1 && shown[0].backButton && shown[0].frame.x === 0 ? shown[0] : null;
  });
  const titleLabel = bar.children.find((v) => v.kind === 'label' && v.text === title);
  const back = bar.children.find((v) => v.id === bar.backButton);
  const drawn = await phone.page.evaluate(([barId, titleId, backId]) => {
    const q = (id) => document.querySelector(`#screen [data-view-id="${id}"]`);
    const cut = (span) => !!span && span.scrollWidth > span.clientWidth + 0.5;
    const chevron = q(backId).querySelector('.back-chevron');
    const box = chevron && !chevron.hidden ? chevron.getBoundingClientRect() : null;
    const titleSpan = q(titleId).querySelector('span');
    const backTitle = q(backId).querySelector('.title');
    return {
      chevron: box && { x: box.x, width: box.width, height: box.height, color: getComputedStyle(chevron).borderLeftColor },
      backTitleColor: getComputedStyle(backTitle).color,
      titleCut: cut(titleSpan),
      backTitleCut: !backTitle.hidden && cut(backTitle),
      titleRect: titleSpan.getBoundingClientRect().toJSON(),
      backRect: q(backId).getBoundingClientRect().toJSON(),
      barBackground: getComputedStyle(q(barId)).backgroundColor,
    };
  }, [bar.id, titleLabel.id, back.id]);
  return { bar, back, titleLabel, drawn };
}

function assertBackButton({ back, titleLabel, drawn }, shownTitle) {
  assert.equal(back.title, shownTitle);
  assert.ok(drawn.chevron, 'the chevron is drawn');
  assert.ok(drawn.chevron.width >= 8 && drawn.chevron.height >= 12, JSON.stringify(drawn.chevron));
  assert.ok(drawn.chevron.x >= drawn.backRect.x && drawn.chevron.x + drawn.chevron.width <= drawn.backRect.x + 20);
  // In the back title's colour, which stands out from the bar.
  assert.equal(drawn.chevron.color, drawn.backTitleColor);
  assert.notEqual(drawn.chevron.color, drawn.barBackground);
  assert.equal(drawn.titleCut, false, `the title "${titleLabel.text}" is cut`);
  assert.equal(drawn.backTitleCut, false, 'the back title is cut');
  assert.ok(back.frame.x + back.frame.width <= titleLabel.frame.x, 'the back button stays clear of the title');
}

test('the player opened from the library shows the chevron for its empty back title, and goes back', async () => {
  await phone.tapText('Saved Files');
  await phone.waitForText('Evening Tune.wav');
  const library = await topBar('Saved Files');
  assertBackButton(library, 'Back');

  await phone.tapText('Evening Tune.wav');
  const player = await topBar('Player');
  assertBackButton(player, '');
  assert.ok(player.back.frame.width >= 36, 'a finger wide');
  await phone.screenshot('back-buttons-player');
  // The tap on the chevron itself.
  const chevron = phone.page.locator(`#screen [data-view-id="${player.back.id}"] .back-chevron`);
  const before = await phone.page.evaluate(() => window.sondrift.inputsSent);
  await chevron.tap({ force: true });
  await phone.page.waitForFunction((n) => window.sondrift.inputsAnswered > n, before);
  await topBar('Saved Files');
  await phone.waitForText('Import');
  await phone.tapView((await topBar('Saved Files')).back.id);
  await phone.waitForText('Beat Calculator');
  assert.deepEqual(phone.consoleErrors, []);
});

test('long back titles give way to "Back", so the titles of help and the saved-file picker stand whole', async () => {
  await phone.tapText('Settings');
  await phone.waitForText('How To Use This App');
  await phone.tapText('How To Use This App');
  const help = await topBar('How To Use This App');
  assertBackButton(help, 'Back');
  await phone.screenshot('back-buttons-help');
  await phone.tapView(help.back.id);
  await phone.waitForText('Audio Formats');
  const settings = allViews((await phone.screenJson())).find((v) => v.kind === 'navigationBar' && v.backButton);
  await phone.tapView(settings.backButton);

  // The beat calculator's saved-file picker: its back title would be the calculator's.
  await phone.tapText('Beat Calculator');
  await phone.tapText('Choose a Song');
  await phone.tapText('Saved Files');
  const picker = await topBar('Saved Files');
  assertBackButton(picker, 'Back');
  assert.ok(await phone.hasText('Cancel'));
  await phone.screenshot('back-buttons-picker');
  await phone.tapView(picker.back.id);
  await phone.waitForText('Choose a Song');
  assert.deepEqual(phone.consoleErrors, []);
});

test('a double tap on the chevron goes back once and the page says nothing of the second tap', async () => {
  await phone.tapText('Beat Calculator');
  const beat = await topBar('Beat Calculator');
  // Whatever the page says under the phone while this runs.
  await phone.page.evaluate(() => {
    window.saidUnderThePhone = [];
    const message = document.getElementById('message');
    new MutationObserver(() => { if (message.textContent) window.saidUnderThePhone.push(message.textContent); })
      .observe(message, { childList: true, characterData: true, subtree: true });
  });
  const box = await phone.page.locator(`#screen [data-view-id="${beat.back.id}"]`).boundingBox();
  const before = await phone.page.evaluate(() => window.sondrift.inputsSent);
  // Two taps at one place in quick succession: the second reaches the phone after the first
  // has taken the screen away.
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await phone.page.touchscreen.tap(x, y);
  await phone.page.touchscreen.tap(x, y);
  await phone.page.waitForFunction((n) => window.sondrift.inputsAnswered >= n + 2, before);
  await phone.waitForText('Song Recognition');
  assert.deepEqual(await phone.page.evaluate(() => window.saidUnderThePhone), []);
});
