// Long texts spoken (run through bench/speak-long.sh): peak resident memory and the time from
// Speak to the first sound, for sondrift-bench speak and for the application's text-to-audio
// screen. With BEFORE set, an older build's runs alternate with this one's.
import { spawn } from 'node:child_process';
import { closeSync, existsSync, openSync, readFileSync, readSync, rmSync } from 'node:fs';
import path from 'node:path';
import { startApp, request, prepareHome, waitFor } from '../tests/browser/harness.mjs';

const work = process.env.BENCH_WORK;
const runs = Number(process.env.BENCH_RUNS || 3);
const benchKB = Number(process.env.BENCH_KB || 100);
const appKB = Number(process.env.APP_KB || 60);
const seconds = Number(process.env.SECONDS_SPOKEN || 20);
const ours = process.env.SONDRIFT_BUILD;
const before = process.env.BEFORE || '';
const GOAL_FIRST_S = 0.3;
const GOAL_PEAK_MB = 100;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Plain prose of `kb` kilobytes, cut at a word.
function prose(kb) {
  const paragraph = 'The quick brown fox jumps over the lazy dog. Sondrift turns any text into speech '
    + 'in one of thirty-five voice languages, at the rate and the pitch the user picks with two '
    + 'sliders. A long letter, read aloud, goes on for many minutes, and the listener expects '
    + 'the first words at once. ';
  let text = '';
  while (text.length < kb * 1024) text += paragraph;
  text = text.slice(0, kb * 1024);
  return text.slice(0, text.lastIndexOf(' '));
}

// Whether a 16-bit WAVE file being written already holds sound (past its header).
function holdsSound(file) {
  if (!existsSync(file)) return false;
  const fd = openSync(file, 'r');
  try {
    const head = Buffer.alloc(8192);
    const got = readSync(fd, head, 0, head.length, 0);
    const data = head.subarray(0, got).indexOf('data');
    if (data < 0) return false;
    const block = Buffer.alloc(1 << 18);
    const n = readSync(fd, block, 0, block.length, data + 8);
    for (let i = 0; i + 1 < n; i += 2) if (Math.abs(block.readInt16LE(i)) > 64) return true;
    return false;
  } finally {
    closeSync(fd);
  }
}

function memory(pid) {
  const text = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kb = (key) => Number((new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(text) || [])[1] || 0);
  return { rssMB: kb('VmRSS') / 1024, peakMB: kb('VmHWM') / 1024 };
}

// sondrift-bench speak: from its start to the file's first sound, its peak memory and time.
async function benchRun(build) {
  const out = path.join(work, 'speak.wav');
  rmSync(out, { force: true });
  const started = performance.now();
  const child = spawn('/usr/bin/time', ['-f', 'peak %M', path.join(build, 'sondrift-bench'),
    'speak', 'en-US', '0.5', '1', prose(benchKB), out], { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => { stderr += text; });
  let ended = false;
  const exited = new Promise((resolve) => child.once('exit', (code) => { ended = true; resolve(code); }));
  let first = null;
  while (!ended && first === null) {
    if (holdsSound(out)) first = (performance.now() - started) / 1000;
    else await sleep(5);
  }
  const code = await exited;
  const wall = (performance.now() - started) / 1000;
  if (first === null && holdsSound(out)) first = wall;
  const peak = /peak (\d+)/.exec(stderr);
  if (code !== 0 || !peak) throw new Error(`sondrift-bench speak failed (${code}): ${stderr}`);
  // Its own account of the first sound, from the synthesis's start (newer drivers print it).
  const own = /first sound after ([0-9.]+) s/.exec(stderr);
  return { first, own: own ? Number(own[1]) : null, peakMB: Number(peak[1]) / 1024, wall };
}

// The view of a screen whose text or title is `text`, or the cell or button holding it.
function tappable(screen, text) {
  const roots = [screen.root, ...(screen.modals || []), ...(screen.overlays || [])].filter(Boolean);
  const walk = (view, holders) => {
    if (view.hidden) return null;
    const here = ['cell', 'button'].includes(view.kind) ? [...holders, view] : holders;
    if (view.text === text || view.title === text) return here.length ? here[here.length - 1] : view;
    for (const child of view.children || []) {
      const found = walk(child, here);
      if (found) return found;
    }
    return null;
  };
  for (const root of roots) {
    const found = walk(root, []);
    if (found) return found;
  }
  return null;
}

function findKind(screen, kind) {
  const stack = [screen.root, ...(screen.modals || [])].filter(Boolean);
  while (stack.length) {
    const view = stack.shift();
    if (view.kind === kind && !view.hidden) return view;
    stack.push(...(view.children || []));
  }
  return null;
}

// The application: the text typed in, Speak tapped; the wav speaker starts with the first
// sound, so its file's first sound is timed on the wall clock from the tap.
async function appRun(build) {
  process.env.SONDRIFT_BUILD = build;
  const home = prepareHome('speak-bench', { defaults: { ShowHelpMainMenu: true, ShowHelpSpeech: true } });
  const speaker = path.join(work, 'speaker.wav');
  rmSync(speaker, { force: true });
  const app = await startApp({ home, args: ['--speaker', `wav:${speaker}`] });
  const pid = app.process.pid;
  try {
    const screen = async () => (await request(app)).json;
    const input = (view, action, value) => request(app, {
      method: 'POST', path: '/api/input', headers: { 'Content-Type': 'application/json' },
      body: value === undefined ? { view, action } : { view, action, value },
    });
    const row = await waitFor('the menu', async () => tappable(await screen(), 'Text to Audio'), { timeout: 20000 });
    await input(row.id, 'tap');
    const field = await waitFor('the text view', async () => findKind(await screen(), 'textView'), { timeout: 20000 });
    const typed = await input(field.id, 'text', prose(appKB));
    if (typed.status !== 200) throw new Error(`the text was refused: ${typed.status} ${typed.body}`);
    const speak = await waitFor('Speak', async () => tappable(await screen(), 'Speak'), { timeout: 20000 });
    const idle = memory(pid);
    const tapped = performance.now();
    await input(speak.id, 'tap');
    const answered = (performance.now() - tapped) / 1000;
    let first = null;
    while (first === null && performance.now() - tapped < 60000) {
      if (holdsSound(speaker)) first = (performance.now() - tapped) / 1000;
      else await sleep(5);
    }
    let rss = 0;
    const until = performance.now() + seconds * 1000;
    while (performance.now() < until) {
      rss = Math.max(rss, memory(pid).rssMB);
      await sleep(250);
    }
    const { peakMB } = memory(pid);
    return { first, answered, peakMB, rssMB: rss, idleMB: idle.rssMB };
  } finally {
    await app.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

const median = (values) => {
  const sorted = values.filter((v) => v !== null).sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor((sorted.length - 1) / 2)] : null;
};
const fmt = (v, digits = 3) => (v === null ? 'none' : v.toFixed(digits));

const builds = before ? [['before', before], ['ours', ours]] : [['ours', ours]];
const results = { bench: {}, app: {} };
for (const [name] of builds) results.bench[name] = [], results.app[name] = [];
for (let run = 0; run < runs; run += 1) {
  for (const [name, dir] of builds) results.bench[name].push(await benchRun(dir));
  for (const [name, dir] of builds) results.app[name].push(await appRun(dir));
}

let missed = false;
for (const [name] of builds) {
  const b = results.bench[name];
  const a = results.app[name];
  const own = median(b.map((r) => r.own));
  console.log(`${name}: sondrift-bench speak, ${benchKB} KB: first sound ${fmt(median(b.map((r) => r.first)))} s `
    + `from the process's start${own === null ? '' : ` (${fmt(own)} s from the synthesis's, its own account)`}, `
    + `peak ${fmt(median(b.map((r) => r.peakMB)), 1)} MB, whole ${fmt(median(b.map((r) => r.wall)), 2)} s`);
  console.log(`${name}: application, ${appKB} KB: first sound ${fmt(median(a.map((r) => r.first)))} s after Speak `
    + `(the tap answered after ${fmt(median(a.map((r) => r.answered)))} s), `
    + `peak ${fmt(median(a.map((r) => r.peakMB)), 1)} MB (${fmt(median(a.map((r) => r.idleMB)), 1)} MB before Speak, `
    + `most while speaking ${fmt(median(a.map((r) => r.rssMB)), 1)} MB over ${seconds} s)`);
  if (name === 'ours') {
    const first = median(a.map((r) => r.first));
    if (first === null || first > GOAL_FIRST_S || median(a.map((r) => r.peakMB)) > GOAL_PEAK_MB
        || median(b.map((r) => r.peakMB)) > GOAL_PEAK_MB) missed = true;
  }
}
if (before) {
  const ratios = (kind, key) => results[kind].ours.map((r, i) => r[key] / results[kind].before[i][key]);
  const text = (values) => `${fmt(median(values), 3)} [${fmt(Math.min(...values), 3)}-${fmt(Math.max(...values), 3)}]`;
  console.log(`ours / before, pairwise: bench first sound ${text(ratios('bench', 'first'))}, bench peak ${text(ratios('bench', 'peakMB'))}, `
    + `app first sound ${text(ratios('app', 'first'))}, app peak ${text(ratios('app', 'peakMB'))}`);
}
console.log(`goals: the first sound within ${GOAL_FIRST_S} s of Speak, the peak under ${GOAL_PEAK_MB} MB`);
process.exit(missed ? 3 : 0);
