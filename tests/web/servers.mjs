// The real programs a browser test talks to, started by the test on loopback and stopped by
// their own process ids: our servers from the desktop build, and others such as nginx.
import { execFileSync, spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { chownSync, cpSync, existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { repo, site } from "./browser.mjs";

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

// `count` different TCP ports on 127.0.0.1 that were free a moment ago, for a program that
// cannot pick its own (all held at once while they are found, so none comes twice).
export async function freePorts(count) {
  const probes = [];
  try {
    for (let i = 0; i < count; i++) {
      const probe = createServer();
      probes.push(probe);
      await new Promise((ready, failed) => {
        probe.once("error", failed);
        probe.listen(0, "127.0.0.1", ready);
      });
    }
    return probes.map((probe) => probe.address().port);
  } finally {
    await Promise.all(probes.map((probe) => new Promise((done) => probe.close(done))));
  }
}

export async function freePort() {
  return (await freePorts(1))[0];
}

// Starts a program and waits (bounded) until its output matches `ready` (no `ready`: until it
// has started); resolves to { child, match, output(), stop() }. A program that exits or stays
// silent fails the wait with what it printed. `uid` and `gid` run it as another user.
export function start(command, args, { ready, env = {}, seconds = 20, uid, gid } = {}) {
  const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"], uid, gid });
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

// Runs a program to its end (bounded); throws with what it printed unless it succeeded.
async function runToEnd(command, args, options = {}, seconds = 60) {
  const program = await start(command, args, options);
  try {
    await until(() => program.child.exitCode !== null || program.child.signalCode !== null, seconds, `${command}'s end`);
  } finally {
    await program.stop();
  }
  if (program.child.exitCode !== 0) throw new Error(`${command} failed:\n${program.output()}`);
}

// A throwaway PostgreSQL cluster, as the backend's own tests make one: initdb in a temporary
// folder, the server on a Unix socket there (no TCP), stopped by its id; as root it runs as the
// "postgres" user. Resolves to { url, stop }, or (outside CI, where it is not installed) to
// { skip: why }.
export async function startPostgres() {
  const root = "/usr/lib/postgresql";
  const versions = existsSync(root) ? readdirSync(root).filter((v) => existsSync(join(root, v, "bin", "initdb"))) : [];
  if (!versions.length) {
    const why = "PostgreSQL's server programs are not installed (scripts/install-deps.sh installs postgresql)";
    if (process.env.CI === "true") throw new Error(why);
    return { skip: why };
  }
  const bin = join(root, versions.sort().at(-1), "bin");
  const dir = mkdtempSync(join(tmpdir(), "rumble-web-pg-"));
  const as = {};
  if (process.getuid() === 0) {
    as.uid = Number(execFileSync("id", ["-u", "postgres"], { encoding: "utf8" }));
    as.gid = Number(execFileSync("id", ["-g", "postgres"], { encoding: "utf8" }));
    chownSync(dir, as.uid, as.gid);
  }
  const port = "5432";  // names the socket in our own folder only
  let server;
  const stop = async () => {
    if (server) await server.stop();  // SIGTERM: a smart shutdown, quick with no clients left
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    await runToEnd(join(bin, "initdb"), ["-D", join(dir, "data"), "-U", "rumble", "--auth=trust", "-E", "UTF8",
      "--no-sync", "--no-instructions"], as);
    server = await start(join(bin, "postgres"), ["-D", join(dir, "data"), "-k", dir, "-p", port, "-c", "listen_addresses=",
      "-c", "fsync=off"], { ...as, ready: /database system is ready to accept connections/, seconds: 30 });
    await runToEnd(join(bin, "createdb"), ["-h", dir, "-p", port, "-U", "rumble", "rumble"], as);
  } catch (e) {
    await stop();
    throw e;
  }
  return { url: `postgresql:///rumble?host=${dir}&port=${port}&user=rumble`, stop };
}

// The web backend on a free port, serving a copy of the page with the installation's settings
// beside it (rumble.toml: the backend's credential, which every copy of the game carries, and
// any further `settings` lines), with any further `args`. Resolves to { url, credential, stop }.
export async function startBackend({ db, settings = "", args = [] } = {}) {
  const dir = mkdtempSync(join(tmpdir(), "rumble-web-backend-"));
  const web = join(dir, "site");
  cpSync(site, web, { recursive: true });
  const credential = `web:${randomBytes(12).toString("hex")}`;
  writeFileSync(join(web, "rumble.toml"), `backendCredential = "${credential}"\n${settings}`);
  try {
    const backend = await start(program("backend/rumble-backend"), ["--bind", "127.0.0.1", "--port", "0",
      "--db", db || join(dir, "rumble.db"), "--web", web, "--no-access-log", ...args],
    { ready: /listening on 127\.0\.0\.1:(\d+)/, env: { RUMBLE_BACKEND_CREDENTIAL: credential } });
    return {
      url: `http://127.0.0.1:${backend.match[1]}`, credential,
      stop: async () => {
        await backend.stop();
        rmSync(dir, { recursive: true, force: true });
      },
    };
  } catch (e) {
    rmSync(dir, { recursive: true, force: true });
    throw e;
  }
}

// The room server on free ports with ENet and the WebSocket door side by side. Resolves to
// { enet: "127.0.0.1:PORT", ws: "ws://127.0.0.1:PORT", stop }.
export async function startRoomServer({ threads = 1 } = {}) {
  const server = await start(program("server/rumble-server"), ["--bind", "127.0.0.1", "--port", "0",
    "--threads", String(threads), "--ws-port", "0"], { ready: /WebSocket doors? on TCP (\d+)/ });
  const enet = server.output().match(/listening on [\d.]+:(\d+)/);
  if (!enet) {
    await server.stop();
    throw new Error(`rumble-server did not say its ENet port:\n${server.output()}`);
  }
  return { enet: `127.0.0.1:${enet[1]}`, ws: `ws://127.0.0.1:${server.match[1]}`, output: server.output, stop: server.stop };
}

// The desktop program's headless bot (`rumble bot ARGS`) with a profile folder of its own;
// resolves once it has started, to start()'s answer with `waitFor(pattern, seconds)` for its
// later lines.
export async function startBot(args) {
  const profile = mkdtempSync(join(tmpdir(), "rumble-web-bot-"));
  const bot = await start(program("app/rumble"), ["bot", ...args], { env: { XDG_DATA_HOME: profile, XDG_CONFIG_HOME: profile } });
  const stop = bot.stop;
  bot.stop = async () => {
    await stop();
    rmSync(profile, { recursive: true, force: true });
  };
  bot.waitFor = async (pattern, seconds) => {
    await until(() => pattern.test(bot.output()) || bot.child.exitCode !== null, seconds, `the bot's ${pattern}`);
    const match = bot.output().match(pattern);
    if (!match) throw new Error(`the bot ended without ${pattern}:\n${bot.output()}`);
    return match;
  };
  return bot;
}
