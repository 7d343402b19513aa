// The player with a long file (run through bench/player.sh). Two measures:
//   TAPS (default 0): tap-to-sound, TAPS times: from the finger leaving the library's row to
//     the page showing the player playing (the pause button), then back to the library. Each
//     is printed as "tap-to-sound: N ms".
//   SECONDS_PLAYED (default 20; 0 for none): after the first tap, the process's peak resident
//     memory, its processor time and the screen updates per second the page receives while
//     the file plays (revisions drawn, and the event stream's revisions).
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startApp, openPhone, allViews, temporaryFolder, waitFor } from '../tests/browser/harness.mjs';

const song = process.env.BENCH_SONG;
const seconds = Number(process.env.SECONDS_PLAYED ?? 20);
const taps = Math.max(1, Number(process.env.TAPS || 1));
const speaker = process.env.SPEAKER === 'wav' ? `wav:${path.join(process.env.BENCH_WORK, 'speaker.wav')}` : 'null';

const home = temporaryFolder('player-bench');
mkdirSync(path.join(home, 'Documents'), { recursive: true });
mkdirSync(path.join(home, 'Library', 'Preferences'), { recursive: true });
writeFileSync(path.join(home, 'Library', 'Preferences', 'defaults.json'),
  JSON.stringify({ ShowHelpMainMenu: true, ShowHelpSavedFiles: true }));
copyFileSync(song, path.join(home, 'Documents', path.basename(song)));

function status(pid) {
  const text = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kb = (key) => Number((new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(text) || [])[1] || 0);
  return { rssMB: kb('VmRSS') / 1024, peakMB: kb('VmHWM') / 1024 };
}
function cpuSeconds(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;  // utime + stime, in clock ticks
}
const playing = (screen) => allViews(screen).find((v) => v.kind === 'button' && v.image === 'player_pause');

// Taps the row and answers the milliseconds, measured in the page, from the pointer's release
// to the first drawing of a screen that shows the player playing.
async function tapToSound(phone, row) {
  await phone.page.evaluate(() => {
    window.benchTap = null;
    window.benchSound = null;
    window.addEventListener('pointerup', () => { window.benchTap ??= performance.now(); },
      { capture: true, once: true });
    let seen = window.sondrift.renders;
    const look = () => {
      if (window.sondrift.renders !== seen) {
        seen = window.sondrift.renders;
        const stack = [window.sondrift.screen.root];
        while (stack.length) {
          const view = stack.pop();
          if (view.kind === 'button' && view.image === 'player_pause') {
            window.benchSound = performance.now();
            return;
          }
          stack.push(...(view.children || []));
        }
      }
      setTimeout(look, 1);
    };
    look();
  });
  await phone.tapView(row.id);
  const times = await waitFor('playback', async () => phone.page.evaluate(() =>
    window.benchSound !== null && window.benchTap !== null ? [window.benchTap, window.benchSound] : null),
  { timeout: 120000, interval: 20 });
  return times[1] - times[0];
}

const app = await startApp({ home, args: ['--speaker', speaker] });
const phone = await openPhone(app);
const pid = app.process.pid;
let failed = false;
try {
  await phone.tapText('Saved Files', { timeout: 20000 });
  const findRow = async () => waitFor('the row', async () =>
    allViews(await phone.screenJson()).find((v) => v.kind === 'cell' && v.reuseIdentifier === 'SaveCell'), { timeout: 20000 });
  let row = await findRow();
  const idle = status(pid);
  console.log(`resident memory before the player: ${idle.rssMB.toFixed(1)} MB, peak ${idle.peakMB.toFixed(1)} MB`);
  for (let tap = 0; tap < taps; tap++) {
    if (tap > 0) {
      const bar = allViews(await phone.screenJson()).find((v) => v.kind === 'navigationBar');
      await phone.tapView(bar.backButton);
      row = await findRow();
      // The library has settled before the next tap.
      await new Promise((resolve) => setTimeout(resolve, 500));
    }
    const ms = await tapToSound(phone, row);
    console.log(`tap-to-sound: ${ms.toFixed(1)} ms (${path.basename(song)})`);
  }
  const started = status(pid);
  console.log(`resident memory once playing: ${started.rssMB.toFixed(1)} MB, peak ${started.peakMB.toFixed(1)} MB`);

  if (seconds > 0) {
    // Counts what reaches the page while it plays.
    await phone.page.evaluate(() => {
      window.benchRevisions = 0;
      const source = new EventSource('/api/events');
      source.onmessage = () => { window.benchRevisions += 1; };
      window.benchSource = source;
    });
    const renders0 = await phone.page.evaluate(() => window.sondrift.renders);
    const cpu0 = cpuSeconds(pid);
    const t0 = performance.now();
    await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
    const elapsed = (performance.now() - t0) / 1000;
    const cpu = cpuSeconds(pid) - cpu0;
    const renders = (await phone.page.evaluate(() => window.sondrift.renders)) - renders0;
    const events = await phone.page.evaluate(() => { window.benchSource.close(); return window.benchRevisions; });
    const memory = status(pid);

    const eventsPerSecond = events / elapsed;
    const rendersPerSecond = renders / elapsed;
    console.log(`played for ${elapsed.toFixed(1)} s through the ${speaker.startsWith('wav') ? 'wav' : 'null'} speaker`);
    console.log(`screen updates the page received: ${eventsPerSecond.toFixed(1)}/s (events), ${rendersPerSecond.toFixed(1)}/s drawn (goal: about 15 or fewer)`);
    console.log(`processor time while playing: ${(100 * cpu / elapsed).toFixed(1)} % of one core`);
    console.log(`resident memory: ${memory.rssMB.toFixed(1)} MB now, peak ${memory.peakMB.toFixed(1)} MB (goal: under 80 MB)`);
    if (memory.peakMB >= 80 || eventsPerSecond > 16.5) failed = true;
  }
} finally {
  await phone.close();
  await app.stop({ keepHome: false });
}
process.exit(failed ? 3 : 0);
