// The deployment a phone needs: nginx (Debian's) terminating TLS in front of the real backend,
// which serves the page, and the real room server's WebSocket door, configured from
// deploy/nginx and run as the README shows (each server trusting the front's X-Real-IP). Headless Chromium opens the page over https with a
// throwaway self-signed certificate, which it is told to trust (that certificate alone), and
// reaches the room server over wss from the page.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { decodePng, sampledColours } from "./png.mjs";
import { launchBrowser, openGame, repo, shots, site } from "./browser.mjs";
import { freePort, program, start, until } from "./servers.mjs";

const credential = "rumble:test-only";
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
  await until(() => fetch(`http://${env.RUMBLE_LISTEN}/`).then(() => true, () => false), 10, "nginx's answer");
  return server;
}

test("the page plays over https through nginx, and reaches the room server over wss", async () => {
  mkdirSync(shots, { recursive: true });
  const dir = mkdtempSync(join(tmpdir(), "rumble-tls-"));
  const stops = [];
  let browser;
  try {
    const { cert, key, spki } = throwawayCertificate(dir);
    const backend = await start(program("backend/rumble-backend"), [
      "--bind", "127.0.0.1", "--port", "0", "--db", join(dir, "rumble.db"), "--web", site, "--trusted-proxy", "127.0.0.1",
    ], { ready: /listening on 127\.0\.0\.1:(\d+)/, env: { RUMBLE_BACKEND_CREDENTIAL: credential } });
    stops.push(backend.stop);
    const port = await freePort();
    const origin = `https://localhost:${port}`;
    const rooms = await start(program("server/rumble-server"), [
      "--bind", "127.0.0.1", "--port", "0", "--threads", "1", "--ws-port", "0", "--ws-origin", origin,
      "--ws-trusted-proxy", "127.0.0.1", "--status-seconds", "0.2",
    ], { ready: /WebSocket door on TCP (\d+)/ });
    stops.push(rooms.stop);
    const nginx = await startNginx(dir, {
      RUMBLE_TLS_CERT: cert, RUMBLE_TLS_KEY: key, RUMBLE_DOMAIN: "localhost", RUMBLE_LISTEN: `127.0.0.1:${port}`,
      RUMBLE_BACKEND: `127.0.0.1:${backend.match[1]}`, RUMBLE_WS_DOOR: `127.0.0.1:${rooms.match[1]}`,
    });
    stops.push(nginx.stop);

    browser = await launchBrowser({ args: [`--ignore-certificate-errors-spki-list=${spki}`] });
    const errors = [];
    const page = await openGame(browser, `${origin}/?mode=practice`, { errors });
    assert.equal(await page.evaluate(() => location.protocol), "https:");
    await new Promise((r) => setTimeout(r, 2000));
    const shot = join(shots, "tls-practice.png");
    const png = decodePng(await page.screenshot({ path: shot }));
    assert.ok(sampledColours(png) > 20, `the frame in ${shot} looks blank`);

    // The API on the same origin, through the front: the leaderboard, empty.
    const leaderboard = await page.evaluate(async (credential) => {
      const reply = await fetch("/getdata.php", { headers: { Authorization: `Basic ${btoa(credential)}` } });
      return [reply.status, await reply.text()];
    }, credential);
    assert.deepEqual(leaderboard, [200, "[]"]);

    // The page's own origin opens the room server's door through /ws: the door checked the
    // Origin nginx passed on and, trusting the front, found the browser's address in the
    // X-Real-IP it added; it counts the connection as a peer.
    const opened = await page.evaluate(() => new Promise((done) => {
      const ws = new WebSocket(`wss://${location.host}/ws`);
      ws.binaryType = "arraybuffer";
      ws.onopen = () => {
        window.rumbleTlsSocket = ws;
        done("open");
      };
      ws.onerror = () => done("error");
      setTimeout(() => done("timeout"), 10000);
    }));
    assert.equal(opened, "open");
    await until(() => /status: .* peers 1 /.test(rooms.output()), 10, "the room server's count of the wss peer");
    await page.evaluate(() => window.rumbleTlsSocket.close(1000));
    assert.deepEqual(errors, []);
  } finally {
    if (browser) await browser.close();
    for (const stop of stops.reverse()) await stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
