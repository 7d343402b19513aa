// The player while it plays a long file (run through bench/player.sh): peak resident memory of
// the process, its processor time while playing, and the screen updates per second the page
// receives (revisions drawn, and the event stream's revisions).
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startApp, openPhone, allViews, temporaryFolder, waitFor } from '../tests/browser/harness.mjs';

const song = process.env.BENCH_SONG;
const seconds = Number(process.env.SECONDS_PLAYED || 20);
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

const app = await startApp({ home, args: ['--speaker', speaker] });
const phone = await openPhone(app);
const pid = app.process.pid;
let failed = false;
try {
  await phone.tapText('Saved Files', { timeout: 20000 });
  const row = await waitFor('the row', async () =>
    allViews(await phone.screenJson()).find((v) => v.kind === 'cell' && v.reuseIdentifier === 'SaveCell'), { timeout: 20000 });
  const idle = status(pid);
  console.log(`resident memory before the player: ${idle.rssMB.toFixed(1)} MB, peak ${idle.peakMB.toFixed(1)} MB`);
  const opened = performance.now();
  await phone.tapView(row.id);
  await waitFor('playback', async () =>
    allViews(await phone.screenJson()).find((v) => v.kind === 'button' && v.image === 'player_pause'), { timeout: 120000 });
  console.log(`tap → playing (overview of ${path.basename(song)} read): ${((performance.now() - opened) / 1000).toFixed(2)} s`);
  const started = status(pid);
  console.log(`resident memory once playing: ${started.rssMB.toFixed(1)} MB, peak ${started.peakMB.toFixed(1)} MB`);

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
} finally {
  await phone.close();
  await app.stop({ keepHome: false });
}
process.exit(failed ? 3 : 0);
