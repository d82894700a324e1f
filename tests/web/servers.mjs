// The real programs a browser test talks to, started by the test on loopback and stopped by
// their own process ids: our servers from the desktop build, and others such as nginx.
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { createServer } from "node:net";
import { join, resolve } from "node:path";
import { repo } from "./browser.mjs";

export const buildDir = resolve(process.env.RUMBLE_BUILD_DIR || join(repo, "build"));

// The path of one of our programs in the desktop build ("server/rumble-server"); throws with
// what to do when it was not built.
export function program(relative) {
  const path = join(buildDir, relative);
  if (!existsSync(path)) {
    throw new Error(`no ${path}: build the desktop programs first (bash scripts/build.sh build)`);
  }
  return path;
}

// A TCP port on 127.0.0.1 that was free a moment ago, for a program that cannot pick its own.
export function freePort() {
  return new Promise((ready, failed) => {
    const probe = createServer();
    probe.once("error", failed);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => ready(port));
    });
  });
}

// Starts a program and waits (bounded) until its output matches `ready` (no `ready`: until it
// has started); resolves to { child, match, output(), stop() }. A program that exits or stays
// silent fails the wait with what it printed.
export function start(command, args, { ready, env = {}, seconds = 20 } = {}) {
  const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
  let text = "";
  const stopped = new Promise((done) => child.once("exit", done));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      process.kill(child.pid, "SIGTERM");
      const late = setTimeout(() => child.exitCode === null && process.kill(child.pid, "SIGKILL"), 5000);
      await stopped;
      clearTimeout(late);
    }
  };
  return new Promise((resolved, failed) => {
    const timer = setTimeout(() => {
      stop();
      failed(new Error(`${command} did not get ready within ${seconds} s; it printed:\n${text}`));
    }, seconds * 1000);
    const look = (chunk) => {
      text += chunk;
      const match = ready && text.match(ready);
      if (match) {
        clearTimeout(timer);
        resolved({ child, match, output: () => text, stop });
      }
    };
    child.stdout.setEncoding("utf8").on("data", look);
    child.stderr.setEncoding("utf8").on("data", look);
    if (!ready) {
      child.once("spawn", () => {
        clearTimeout(timer);
        resolved({ child, match: [], output: () => text, stop });
      });
    }
    child.once("error", (e) => {
      clearTimeout(timer);
      failed(new Error(`${command} did not start: ${e.message}`));
    });
    child.once("exit", (code, signal) => {
      clearTimeout(timer);
      failed(new Error(`${command} stopped (${signal || code}) before it was ready; it printed:\n${text}`));
    });
  });
}

// Waits (bounded) until check() is true, polling.
export async function until(check, seconds = 10, what = "the condition") {
  for (const end = Date.now() + seconds * 1000; Date.now() < end;) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`${what} did not come within ${seconds} s`);
}
