#!/usr/bin/env node
// Runs the quelora-cli program of the platform package npm installed beside this one.
'use strict';

const { spawn } = require('child_process');

const PLATFORMS = {
  'linux x64': '@quelora/cli-linux-x64',
  'linux arm64': '@quelora/cli-linux-arm64',
  'win32 x64': '@quelora/cli-win32-x64',
};

function fail(message) {
  process.stderr.write(`quelora-cli: ${message}\n`);
  process.exit(1);
}

const here = `${process.platform} ${process.arch}`;
const pkg = PLATFORMS[here];
const supported = Object.entries(PLATFORMS)
  .map(([platform, name]) => `  ${platform.replace(' ', '-')}  (${name})`)
  .join('\n');
if (!pkg) {
  fail(`no program for ${here.replace(' ', '-')}; the platforms with one are:\n${supported}`);
}

let program;
try {
  program = require.resolve(`${pkg}/bin/quelora-cli${process.platform === 'win32' ? '.exe' : ''}`);
} catch (err) {
  fail(`${pkg} is not installed; npm leaves it out when optional dependencies are omitted ` +
       `(--omit=optional, --no-optional). The platforms with a program are:\n${supported}`);
}

// A terminal's Ctrl-C and Ctrl-\ reach the program itself (same process group): only wait for
// it. Signals sent to this process alone are passed on. The handlers come first: a signal that
// arrives just after the program starts must not end this process and leave the program behind.
let child = null;
for (const sig of ['SIGINT', 'SIGQUIT']) process.on(sig, () => {});
for (const sig of ['SIGTERM', 'SIGHUP']) process.on(sig, () => child && child.kill(sig));
child = spawn(program, process.argv.slice(2), { stdio: 'inherit' });
child.on('error', (err) => fail(`cannot run ${program}: ${err.message}`));
child.on('exit', (code, signal) => {
  if (signal) {
    // End the same way, so the caller sees the signal.
    process.removeAllListeners(signal);
    process.kill(process.pid, signal);
    return;
  }
  process.exit(code);
});
