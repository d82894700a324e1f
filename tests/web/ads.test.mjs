// The page's advertising in headless Chromium, against the real ad server of the desktop
// build's backend: through the menu's own Create Game and Join Game, and through `?mode=ads`
// (the menu's gate and banners on their own), where the video's file can be made to fail. The
// page, its rumble.toml and the API are served on one origin, as a deployment's front serves
// them. Chromium keeps the autoplay rule browsers have for people: media may sound only after
// a tap.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer, request } from "node:http";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize, sep } from "node:path";
import { decodePng, sampledColours } from "./png.mjs";
import { launchBrowser, repo, shots, site } from "./browser.mjs";
import { buildDir, program, start, until } from "./servers.mjs";

const built = existsSync(join(buildDir, "backend", "rumble-backend")) && existsSync(join(buildDir, "server", "rumble-server"));
const credential = "game:ads-test";
const kWatchSeconds = 3;  // the shipped video runs 12 s
// Creatives the front answers instead of the backend: "missing" (404) or "garbage" (bytes
// that are no video, served as one).
const faults = new Map();
const requested = [];  // the paths the front was asked for since the last page opened
const videoFile = "/ads/creative/rewarded_arena.webm";

let backend, rooms, front, browser, work;

// The real backend with the house creatives, the video's watch time shortened.
async function startBackend() {
  const ads = join(work, "ads");
  mkdirSync(ads);
  for (const f of ["banner_1.png", "rewarded_arena.webm"]) copyFileSync(join(repo, "assets", "Ads", f), join(ads, f));
  writeFileSync(join(ads, "inventory.json"), JSON.stringify({
    units: ["rumble-banner", "rumble-rewarded"],
    banners: [{ id: "b", image: "banner_1.png", width: 320, height: 50, click: "" }],
    rewarded: [{ id: "v", video: "rewarded_arena.webm", seconds: kWatchSeconds, rewardAmount: 1, rewardType: "game" }],
  }));
  const server = await start(program("backend/rumble-backend"), ["--port", "0", "--bind", "127.0.0.1",
    "--db", join(work, "backend.sqlite"), "--ads", ads, "--no-access-log"],
  { ready: /listening on 127\.0\.0\.1:(\d+)/, env: { RUMBLE_BACKEND_CREDENTIAL: credential } });
  return { port: Number(server.match[1]), stop: server.stop };
}

// The room server with its WebSocket door, for the menu's buttons to come alive.
async function startRooms() {
  const server = await start(program("server/rumble-server"), ["--bind", "127.0.0.1", "--port", "0", "--threads", "1",
    "--ws-port", "0"], { ready: /WebSocket doors? on TCP (\d+)/ });
  return { ws: `ws://127.0.0.1:${server.match[1]}`, stop: server.stop };
}

const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm" };

// The page's files and the installation's settings beside them; everything else is the
// backend's.
function startFront(backendPort) {
  const settings = `backendCredential = "${credential}"\n`;
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    requested.push(path);
    if (path === "/rumble.toml") return res.writeHead(200, { "Content-Type": "text/plain" }).end(settings);
    if (faults.get(path) === "missing") return res.writeHead(404).end("no such creative\n");
    if (faults.get(path) === "garbage") return res.writeHead(200, { "Content-Type": "video/webm" }).end(Buffer.alloc(50000, 7));
    const file = normalize(join(site, path === "/" ? "index.html" : path));
    if (file.startsWith(site + sep) && existsSync(file) && statSync(file).isFile()) {
      return res.writeHead(200, { "Content-Type": types[extname(file)] || "application/octet-stream" }).end(readFileSync(file));
    }
    const pass = request({ host: "127.0.0.1", port: backendPort, path: req.url, method: req.method, headers: req.headers },
      (reply) => {
        res.writeHead(reply.statusCode, reply.headers);
        reply.pipe(res);
      });
    pass.on("error", () => res.writeHead(502).end());
    req.pipe(pass);
  });
  return new Promise((ready) => server.listen(0, "127.0.0.1", () => ready({
    url: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((done) => { server.closeAllConnections(); server.close(done); }),
  })));
}

before(async () => {
  if (!built) {
    assert.ok(process.env.CI !== "true", `no servers in ${buildDir}: build the desktop tree first`);
    return;
  }
  mkdirSync(shots, { recursive: true });
  work = mkdtempSync(join(tmpdir(), "rumble-ads-"));
  backend = await startBackend();
  rooms = await startRooms();
  front = await startFront(backend.port);
  browser = await launchBrowser({ autoplay: "document-user-activation-required" });
});

after(async () => {
  await browser?.close();
  await front?.close();
  await rooms?.stop();
  await backend?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

// Evaluates `expression` in the page through the DevTools protocol, without the user gesture
// puppeteer's own evaluate lends the page (which would let any video sound).
async function probe(page, expression) {
  page.cdp ??= await page.target().createCDPSession();
  const { result } = await page.cdp.send("Runtime.evaluate", { expression, returnByValue: true, userGesture: false });
  return result.value;
}

// The page at its first frame, not yet tapped; `log` collects the game's log lines, `errors`
// what broke in the page.
async function openPage(query) {
  const log = [], errors = [];
  requested.length = 0;
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 720, deviceScaleFactor: 1 });
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => {
    if (m.text().startsWith("Failed to load resource")) errors.push(`${m.text()} (${m.location()?.url})`);
    else log.push(m.text());
  });
  await page.goto(`${front.url}/?${query}`, { waitUntil: "load", timeout: 60000 });
  await until(() => probe(page, "window.rumbleFirstFrameAt !== undefined"), 90, "the first frame");
  const heard = (line) => log.some((l) => l.includes(line));
  return { page, log, errors, heard };
}

// The trial (`?mode=ads`).
const openTrial = (query = "") => openPage(`mode=ads${query}`);

// The video overlay's state.
const video = (page) => probe(page, `(() => {
  const overlay = document.getElementById("rumble-ad"), v = document.querySelector("#rumble-ad video");
  return { shown: !!overlay && overlay.style.display !== "none", muted: !!v && v.muted,
           playing: !!v && !v.paused && v.currentTime > 0,
           soundButton: !!overlay && document.getElementById("rumble-ad-sound").style.display !== "none",
           tapped: navigator.userActivation.hasBeenActive };
})()`);

// The game's widget `name` (window.rumbleWidget), or null.
const widget = (page, name) => probe(page, `window.rumbleWidget(${JSON.stringify(name)})`);

// Clicks the middle of the menu's button `name` (the screen is the game's 1280 x 720) until
// `done`: its buttons wake once the room server is reached.
async function press(page, name, done, what) {
  await until(async () => {
    const w = await widget(page, name);
    if (w?.shown) await page.mouse.click(w.x + w.w / 2, w.y + w.h / 2);
    return until(done, 1.5, what).then(() => true, () => false);
  }, 40, what);
}

const tapWatch = (page) => page.mouse.click(640, 360);  // "Watch a video", the middle of the 1280x720 screen
const shot = async (page, name) => decodePng(await page.screenshot({ path: join(shots, name) }));

test("the menu's Join Game opens its screen only after the reward, and Create Game closed early makes no room", { skip: !built }, async () => {
  const { page, errors, heard, log } = await openPage(`server=${encodeURIComponent(rooms.ws)}`);
  const overlayShown = async () => (await widget(page, "PleaseWatchVideo"))?.shown;
  await press(page, "JoinGame", overlayShown, "the gate's overlay after Join Game");
  assert.ok(!(await widget(page, "RoomCodeInput"))?.shown, "the join screen opened before the video");
  await until(async () => (await video(page)).playing, 30, "the menu's video");
  assert.equal((await video(page)).muted, false, "a video started from a tap plays with sound");
  await until(async () => (await widget(page, "RoomCodeInput"))?.shown, kWatchSeconds + 20, "the join screen after the reward");
  assert.ok(heard("HandleRewardedAdRewarded event received for 1 game"));
  assert.ok(!(await overlayShown()), "the gate's overlay stays after the reward");
  // The video plays on to its end over the join screen.
  await until(() => heard("HandleRewardedAdClosed event received"), 20, "the video's end");
  await shot(page, "ads-menu-join.png");

  // Back on the start screen, Create Game: the video closed early leaves the menu as it was.
  await page.keyboard.press("Escape");
  await press(page, "CreateGame", overlayShown, "the gate's overlay after Create Game");
  await until(async () => (await video(page)).playing, 30, "the second video");
  await page.click("#rumble-ad-close");
  await until(() => log.filter((l) => l.includes("HandleRewardedAdClosed event received")).length === 2, 10, "the close");
  await new Promise((r) => setTimeout(r, (kWatchSeconds + 1) * 1000));
  assert.ok(!heard("Room created"), "a room was made without the reward");
  assert.equal(log.filter((l) => l.includes("HandleRewardedAdRewarded")).length, 1);
  assert.ok((await widget(page, "CreateGame"))?.shown && !(await overlayShown()));
  await shot(page, "ads-menu-closed-early.png");
  assert.deepEqual(errors.filter((e) => !/\.php/.test(e)), []);
  await page.close();
});

test("a video started from a tap plays with sound to its end, and the game hears the reward", { skip: !built }, async () => {
  const { page, errors, heard } = await openTrial();
  assert.equal((await video(page)).tapped, false, "the page had a tap before the test's");
  await new Promise((r) => setTimeout(r, 1000));  // the banners come; the video must not
  assert.ok(!requested.includes(videoFile), "the video's file was fetched before a video was asked for");
  const tappedAt = Date.now();
  await tapWatch(page);
  await until(async () => (await video(page)).playing, 30, "the video to play");
  console.log(`the video played ${Date.now() - tappedAt} ms after the tap`);
  const playing = await video(page);
  assert.equal(playing.muted, false, "a video started from a tap plays with sound");
  assert.ok(sampledColours(await shot(page, "ads-video.png")) > 20, "the video's picture is not drawn");
  await until(() => heard("HandleRewardedAdRewarded event received for 1 game"), kWatchSeconds + 10, "the reward");
  assert.ok(!heard("HandleRewardedAdClosed"), "closed before the video ended");
  await until(() => heard("HandleRewardedAdClosed event received"), 20, "the video's end");
  assert.equal((await video(page)).shown, false, "the video stays over the game after its end");
  // "join" opened its screen; the overlay is gone.
  await shot(page, "ads-rewarded.png");
  assert.ok(heard("HandleRewardedAdOpening event received"));
  assert.deepEqual(errors, []);
  await page.close();
});

test("closing the video early gives no reward and leaves the menu as it was", { skip: !built }, async () => {
  const { page, errors, heard, log } = await openTrial();
  await tapWatch(page);
  await until(async () => (await video(page)).playing, 30, "the video to play");
  await page.click("#rumble-ad-close");
  await until(() => heard("HandleRewardedAdClosed event received"), 10, "the close");
  // Escape closes it as the close button does.
  await tapWatch(page);
  await until(async () => (await video(page)).playing, 30, "a second video");
  await page.keyboard.press("Escape");
  await until(() => log.filter((l) => l.includes("HandleRewardedAdClosed event received")).length === 2, 10, "the second close");
  // Past the watch time: a reward would have come by now.
  await new Promise((r) => setTimeout(r, (kWatchSeconds + 1) * 1000));
  assert.ok(!heard("HandleRewardedAdRewarded"), log.join("\n"));
  assert.equal((await video(page)).shown, false);
  await shot(page, "ads-closed-early.png");
  // The gate is idle again: another tap asks for a fresh video.
  await tapWatch(page);
  await until(async () => (await video(page)).playing, 30, "a third video");
  assert.deepEqual(errors, []);
  await page.close();
});

test("a video file that is missing or is no video fails to load, and the player may try again", { skip: !built }, async () => {
  const file = videoFile;
  for (const [fault, message] of [["missing", "No fill: the ad server has no video file"],
                                  ["garbage", "the browser cannot play the video"]]) {
    faults.set(file, fault);
    try {
      const { page, errors, heard } = await openTrial();
      await tapWatch(page);
      await until(() => heard(`HandleRewardedAdFailedToLoad event received with message: ${message}`), 15, `the failure of a ${fault} file`);
      await shot(page, `ads-${fault}-video.png`);
      assert.ok(!(await video(page)).shown, `a ${fault} video shows`);
      assert.ok(errors.every((e) => e.includes("404")), errors.join("\n"));
      // The game goes on: the button answers again and the next video plays.
      faults.clear();
      await tapWatch(page);
      await until(async () => (await video(page)).playing, 30, `the video after a ${fault} file`);
      await page.close();
    } finally {
      faults.clear();
    }
  }
});

test("the menu's five banners are drawn at their places", { skip: !built }, async () => {
  const { page, errors, heard } = await openTrial();
  const banner = decodePng(readFileSync(join(repo, "assets", "Ads", "banner_1.png")));
  // Bottom, bottom right, top right, top left, bottom left on the 1280x720 screen.
  const places = [[480, 670], [960, 670], [960, 0], [0, 0], [0, 670]];
  const near = (a, b) => a.every((c, i) => Math.abs(c - b[i]) <= 48);
  let png;
  await until(async () => {
    png = decodePng(await page.screenshot());
    return places.every(([x, y]) => [[40, 25], [160, 20], [280, 30]].every(([dx, dy]) => near(png.pixel(x + dx, y + dy), banner.pixel(dx, dy))));
  }, 20, "the banners");
  await shot(page, "ads-banners.png");
  assert.ok(!heard("Banner not loaded"));
  assert.deepEqual(errors, []);
  await page.close();
});

test("a video shown before any tap starts muted, and its button turns the sound on", { skip: !built }, async () => {
  const { page, errors } = await openTrial("&watch=now");
  await until(async () => (await video(page)).playing, 60, "the video to play");
  const before = await video(page);
  assert.equal(before.tapped, false, "the page had a tap before the video: the test shows nothing");
  assert.equal(before.muted, true, "a video sounds before any tap");
  assert.equal(before.soundButton, true);
  await shot(page, "ads-muted.png");
  await page.click("#rumble-ad-sound");
  const afterTap = await video(page);
  assert.deepEqual([afterTap.muted, afterTap.playing, afterTap.soundButton], [false, true, false]);
  assert.deepEqual(errors, []);
  await page.close();
});
