// The deployment a phone needs: nginx (Debian's) terminating TLS in front of the real backend,
// which serves the page, and the real room server's WebSocket door, configured from
// deploy/nginx and run as the README shows (each server trusting the front's X-Real-IP).
// Headless Chromium opens the page over https with a throwaway self-signed certificate, which
// it is told to trust (that certificate alone), and joins a desktop player's room over wss on
// a room server of two shards.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { decodePng, sampledColours } from "./png.mjs";
import { launchBrowser, openGame, repo, shots } from "./browser.mjs";
import { freePorts, program, start, startBackend, startBot, until } from "./servers.mjs";

const run = (command, args, options = {}) => execFileSync(command, args, { encoding: "utf8", ...options });

// A self-signed certificate for localhost and 127.0.0.1, and its key's SPKI hash: Chromium
// then accepts this certificate, and no other one that fails its checks.
function throwawayCertificate(dir) {
  const cert = join(dir, "cert.pem");
  const key = join(dir, "key.pem");
  run("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
    "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=localhost",
    "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"], { stdio: "pipe" });
  const spki = run("sh", ["-c", 'openssl x509 -in "$1" -pubkey -noout | openssl pkey -pubin -outform der | ' +
    "openssl dgst -sha256 -binary | base64", "sh", cert]).trim();
  return { cert, key, spki };
}

// nginx with a prefix of its own in dir: the site rendered from deploy/nginx, inside a main
// configuration that keeps everything (pid, logs, temporary files) in dir. Resolves once it
// answers on its port.
async function startNginx(dir, env) {
  const rendered = run("bash", [join(repo, "deploy", "nginx", "render.sh")], { env: { ...process.env, ...env } });
  writeFileSync(join(dir, "rune-rumble.conf"), rendered);
  for (const sub of ["client_body", "proxy", "fastcgi", "uwsgi", "scgi"]) mkdirSync(join(dir, "temp", sub), { recursive: true });
  writeFileSync(join(dir, "nginx.conf"), `
daemon off;
worker_processes 1;
pid ${dir}/nginx.pid;
error_log ${dir}/error.log info;
events { worker_connections 256; }
http {
  access_log ${dir}/access.log;
  types { text/html html; }
  client_body_temp_path ${dir}/temp/client_body;
  proxy_temp_path ${dir}/temp/proxy;
  fastcgi_temp_path ${dir}/temp/fastcgi;
  uwsgi_temp_path ${dir}/temp/uwsgi;
  scgi_temp_path ${dir}/temp/scgi;
  # The workers may not be able to write the test's folder: answers go through memory.
  proxy_max_temp_file_size 0;
  include ${dir}/rune-rumble.conf;
}
`);
  const nginx = process.env.RUMBLE_NGINX || "/usr/sbin/nginx";
  run(nginx, ["-t", "-q", "-p", dir, "-e", join(dir, "error.log"), "-c", join(dir, "nginx.conf")], { stdio: "pipe" });
  const server = await start(nginx, ["-p", dir, "-e", join(dir, "error.log"), "-c", join(dir, "nginx.conf")]);
  // Quiet while it runs: ready once it answers (a plain request to its TLS port gets a 400).
  try {
    await until(() => fetch(`http://${env.RUMBLE_LISTEN}/`).then(() => true, () => false), 10, "nginx's answer");
  } catch (e) {
    await server.stop();
    throw new Error(`${e.message}; it printed:\n${server.output()}${readFileSync(join(dir, "error.log"), "utf8")}`);
  }
  return server;
}

test("a phone joins a room over wss through nginx, on a page it opened over https", async () => {
  mkdirSync(shots, { recursive: true });
  const dir = mkdtempSync(join(tmpdir(), "rumble-tls-"));
  const stops = [];
  let browser;
  try {
    const { cert, key, spki } = throwawayCertificate(dir);
    // No ads in this installation: the gate lets the player straight in.
    const backend = await startBackend({ settings: 'ads = "off"\n', args: ["--trusted-proxy", "127.0.0.1"] });
    stops.push(backend.stop);
    // Two shards: the front's own port for the first door, a port of its own for the second,
    // which the room server's redirects name.
    const [port, shardPort] = await freePorts(2);
    const origin = `https://localhost:${port}`;
    const rooms = await start(program("server/rumble-server"), [
      "--bind", "127.0.0.1", "--port", "0", "--threads", "2", "--public-host", "localhost",
      "--ws-port", "0", "--ws-origin", origin, "--ws-trusted-proxy", "127.0.0.1",
      "--ws-public-ports", `${port},${shardPort}`,
    ], { ready: /WebSocket doors on TCP (\d+), (\d+)/ });
    stops.push(rooms.stop);
    const enet = rooms.output().match(/listening on [\d.]+:(\d+)/)[1];
    const nginx = await startNginx(dir, {
      RUMBLE_TLS_CERT: cert, RUMBLE_TLS_KEY: key, RUMBLE_DOMAIN: "localhost", RUMBLE_LISTEN: `127.0.0.1:${port}`,
      RUMBLE_BACKEND: new URL(backend.url).host, RUMBLE_WS_DOOR: `127.0.0.1:${rooms.match[1]}`,
      RUMBLE_WS_SHARDS: `${shardPort}=127.0.0.1:${rooms.match[2]}`,
    });
    stops.push(nginx.stop);
    // A desktop player (the headless bot, over ENet) hosts a room for two, on whichever shard
    // the room server places it.
    const bot = await startBot(["--server", `127.0.0.1:${enet}`, "--host", "2", "--mode", "time", "--goal", "20",
      "--name", "Bot", "--seconds", "20"]);
    stops.push(bot.stop);
    const [, code] = await bot.waitFor(/^room (\w+)$/m, 30);

    // The phone follows the shared link over https; the page's room server is the same
    // origin's /ws, so it joins over wss through the front (and, for a room on the other
    // shard, follows the redirect to that shard's port on the front). The doors checked the
    // Origin nginx passed on and, trusting the front, took the browser's address from its
    // X-Real-IP.
    browser = await launchBrowser({ args: [`--ignore-certificate-errors-spki-list=${spki}`] });
    const errors = [];
    const page = await openGame(browser, `${origin}/?room=${code}`, { width: 844, height: 390, touch: true, errors });
    assert.equal(await page.evaluate(() => location.protocol), "https:");
    await until(async () => (await page.evaluate(() => window.rumbleWidget("RoomCode")))?.text === code, 30,
      `the lobby of room ${code}`);
    await page.screenshot({ path: join(shots, "tls-lobby.png") });
    await bot.waitFor(/^started with 2 players$/m, 30);
    await new Promise((r) => setTimeout(r, 4000));  // past the countdown
    const shot = join(shots, "tls-match.png");
    const png = decodePng(await page.screenshot({ path: shot }));
    assert.ok(sampledColours(png) > 20, `the frame in ${shot} looks blank`);

    // The API on the same origin, through the front: the leaderboard.
    const leaderboard = await page.evaluate(async (credential) => {
      const reply = await fetch("/getdata.php", { headers: { Authorization: `Basic ${btoa(credential)}` } });
      return [reply.status, Array.isArray(await reply.json())];
    }, backend.credential);
    assert.deepEqual(leaderboard, [200, true]);
    assert.deepEqual(errors.filter((e) => !/\.php/.test(e)), []);
  } finally {
    if (browser) await browser.close();
    for (const stop of stops.reverse()) await stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
