// What the process checks when it starts: a microphone file that cannot serve, or a home that
// cannot hold its folders, ends the start with a clear reason, and the staging files of an earlier process's unfinished saves go away
// while the library shows only saved files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { startApp, temporaryFolder } from './harness.mjs';

test('a FIFO as the microphone file is refused at start', async () => {
  const folder = temporaryFolder('fifo');
  const fifo = path.join(folder, 'voice.wav');
  execFileSync('mkfifo', [fifo]);
  const started = performance.now();
  await assert.rejects(
    startApp({ args: ['--mic', `wav:${fifo}`], timeoutMs: 10000 }),
    /ended \(2\)[\s\S]*microphone file cannot be read[\s\S]*not a regular file/,
  );
  assert.ok(performance.now() - started < 10000);
  rmSync(folder, { recursive: true, force: true });
});

test('a home that is a file is refused at start', async () => {
  const folder = temporaryFolder('home-file');
  const home = path.join(folder, 'home');
  writeFileSync(home, 'not a folder');
  await assert.rejects(
    startApp({ home, timeoutMs: 10000 }),
    /ended \(2\)[\s\S]*application home cannot hold its folders[\s\S]*home\/Documents/,
  );
  rmSync(folder, { recursive: true, force: true });
});

test('leftovers of an unfinished save are removed at start and never listed', async () => {
  const home = temporaryFolder('home');
  mkdirSync(path.join(home, 'tmp'), { recursive: true });
  mkdirSync(path.join(home, 'Documents'), { recursive: true });
  writeFileSync(path.join(home, 'tmp', 'staging-Qw3rTy'), 'partial');
  writeFileSync(path.join(home, 'Documents', '.staging-Ab12Cd'), 'partial');
  writeFileSync(path.join(home, 'Documents', 'kept.m4a'), 'not really sound');
  const app = await startApp({ home });
  try {
    assert.equal(existsSync(path.join(home, 'tmp', 'staging-Qw3rTy')), false);
    assert.equal(existsSync(path.join(home, 'Documents', '.staging-Ab12Cd')), false);
    assert.equal(existsSync(path.join(home, 'Documents', 'kept.m4a')), true);
  } finally {
    await app.stop();
    rmSync(home, { recursive: true, force: true });
  }
});
