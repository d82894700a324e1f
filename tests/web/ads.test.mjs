// The page's advertising in headless Chromium (`?mode=ads`: the menu's gate and banners on
// their own), against the real ad server of the desktop build's backend. The page and the
// API are served on one origin, as a deployment serves them; the front here carries the
// backend's credential. Chromium keeps the autoplay rule browsers have for people: media may
// sound only after a tap.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createServer, request } from "node:http";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize, sep } from "node:path";
import { decodePng, sampledColours } from "./png.mjs";
import { launchBrowser, repo, shots, site } from "./browser.mjs";

const backendProgram = join(process.env.RUMBLE_BUILD_DIR || join(repo, "build"), "backend", "rumble-backend");
const credential = "game:ads-test";
const kWatchSeconds = 3;  // the shipped video runs 12 s
// Creatives the front answers for the backend: "missing" (404) or "garbage" (bytes that are
// no video, served as one).
const faults = new Map();

let backend, front, browser, work;

// The real backend with the house creatives, the video's watch time shortened.
function startBackend() {
  const ads = join(work, "ads");
  mkdirSync(ads);
  for (const f of ["banner_1.png", "rewarded_arena.webm"]) copyFileSync(join(repo, "assets", "Ads", f), join(ads, f));
  writeFileSync(join(ads, "inventory.json"), JSON.stringify({
    units: ["rumble-banner", "rumble-rewarded"],
    banners: [{ id: "b", image: "banner_1.png", width: 320, height: 50, click: "" }],
    rewarded: [{ id: "v", video: "rewarded_arena.webm", seconds: kWatchSeconds, rewardAmount: 1, rewardType: "game" }],
  }));
  const child = spawn(backendProgram, ["--port", "0", "--bind", "127.0.0.1", "--db", join(work, "backend.sqlite"),
    "--ads", ads, "--no-access-log"], { env: { ...process.env, RUMBLE_BACKEND_CREDENTIAL: credential } });
  return new Promise((ready, failed) => {
    let said = "";
    const timer = setTimeout(() => failed(new Error(`rumble-backend did not start: ${said}`)), 20000);
    child.stderr.on("data", (chunk) => {
      said += chunk;
      const m = /listening on [\d.]+:(\d+)/.exec(said);
      if (m) {
        clearTimeout(timer);
        ready({ port: Number(m[1]), stop: () => new Promise((done) => { child.once("exit", done); child.kill("SIGTERM"); }) });
      }
    });
    child.once("exit", (code) => failed(new Error(`rumble-backend ended (${code}): ${said}`)));
  });
}

const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm" };

// The page's files, and /ads/ passed on to the backend with its credential.
function startFront(backendPort) {
  const authorization = "Basic " + Buffer.from(credential).toString("base64");
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    if (path.startsWith("/ads/")) {
      if (faults.get(path) === "missing") return res.writeHead(404).end("no such creative\n");
      if (faults.get(path) === "garbage") return res.writeHead(200, { "Content-Type": "video/webm" }).end(Buffer.alloc(50000, 7));
      const pass = request({ host: "127.0.0.1", port: backendPort, path: req.url, headers: { Authorization: authorization } },
        (reply) => {
          res.writeHead(reply.statusCode, { "Content-Type": reply.headers["content-type"] || "text/plain" });
          reply.pipe(res);
        });
      pass.on("error", () => res.writeHead(502).end());
      return pass.end();
    }
    const file = normalize(join(site, path === "/" ? "index.html" : path));
    if (!file.startsWith(site + sep) || !existsSync(file) || !statSync(file).isFile()) return res.writeHead(404).end();
    res.writeHead(200, { "Content-Type": types[extname(file)] || "application/octet-stream" }).end(readFileSync(file));
  });
  return new Promise((ready) => server.listen(0, "127.0.0.1", () => ready({
    url: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((done) => { server.closeAllConnections(); server.close(done); }),
  })));
}

before(async () => {
  if (!existsSync(backendProgram)) {
    assert.ok(process.env.CI !== "true", `no ${backendProgram}: build the desktop tree first`);
    return;
  }
  mkdirSync(shots, { recursive: true });
  work = mkdtempSync(join(tmpdir(), "rumble-ads-"));
  backend = await startBackend();
  front = await startFront(backend.port);
  browser = await launchBrowser({ autoplay: "document-user-activation-required" });
});

after(async () => {
  await browser?.close();
  await front?.close();
  await backend?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

async function until(what, check, seconds = 30) {
  const end = Date.now() + seconds * 1000;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`waited ${seconds} s for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Evaluates `expression` in the page through the DevTools protocol, without the user gesture
// puppeteer's own evaluate lends the page (which would let any video sound).
async function probe(page, expression) {
  page.cdp ??= await page.target().createCDPSession();
  const { result } = await page.cdp.send("Runtime.evaluate", { expression, returnByValue: true, userGesture: false });
  return result.value;
}

// The trial page at its first frame, not yet tapped; `log` collects the game's log lines,
// `errors` what broke in the page.
async function openTrial(query = "") {
  const log = [], errors = [];
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 720, deviceScaleFactor: 1 });
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => {
    if (m.text().startsWith("Failed to load resource")) errors.push(`${m.text()} (${m.location()?.url})`);
    else log.push(m.text());
  });
  await page.goto(`${front.url}/?mode=ads${query}`, { waitUntil: "load", timeout: 60000 });
  await until("the first frame", () => probe(page, "window.rumbleFirstFrameAt !== undefined"), 90);
  const heard = (line) => log.some((l) => l.includes(line));
  return { page, log, errors, heard };
}

// The video overlay's state.
const video = (page) => probe(page, `(() => {
  const overlay = document.getElementById("rumble-ad"), v = document.querySelector("#rumble-ad video");
  return { shown: !!overlay && overlay.style.display !== "none", muted: !!v && v.muted,
           playing: !!v && !v.paused && v.currentTime > 0,
           soundButton: !!overlay && document.getElementById("rumble-ad-sound").style.display !== "none",
           tapped: navigator.userActivation.hasBeenActive };
})()`);

const tapWatch = (page) => page.mouse.click(640, 360);  // "Watch a video", the middle of the 1280x720 screen
const shot = async (page, name) => decodePng(await page.screenshot({ path: join(shots, name) }));

test("a video started from a tap plays with sound to its end, and the game hears the reward", { skip: !existsSync(backendProgram) }, async () => {
  const { page, errors, heard } = await openTrial();
  assert.equal((await video(page)).tapped, false, "the page had a tap before the test's");
  const tappedAt = Date.now();
  await tapWatch(page);
  await until("the video to play", async () => (await video(page)).playing);
  console.log(`the video played ${Date.now() - tappedAt} ms after the tap`);
  const playing = await video(page);
  assert.equal(playing.muted, false, "a video started from a tap plays with sound");
  assert.ok(sampledColours(await shot(page, "ads-video.png")) > 20, "the video's picture is not drawn");
  await until("the reward", () => heard("HandleRewardedAdRewarded event received for 1 game"), kWatchSeconds + 10);
  assert.ok(!heard("HandleRewardedAdClosed"), "closed before the video ended");
  await until("the video's end", () => heard("HandleRewardedAdClosed event received"), 20);
  assert.equal((await video(page)).shown, false, "the video stays over the game after its end");
  // "join" opened its screen; the overlay is gone.
  await shot(page, "ads-rewarded.png");
  assert.ok(heard("HandleRewardedAdOpening event received"));
  assert.deepEqual(errors, []);
  await page.close();
});

test("closing the video early gives no reward and leaves the menu as it was", { skip: !existsSync(backendProgram) }, async () => {
  const { page, errors, heard, log } = await openTrial();
  await tapWatch(page);
  await until("the video to play", async () => (await video(page)).playing);
  await page.click("#rumble-ad-close");
  await until("the close", () => heard("HandleRewardedAdClosed event received"), 10);
  // Escape closes it as the close button does.
  await tapWatch(page);
  await until("a second video", async () => (await video(page)).playing);
  await page.keyboard.press("Escape");
  await until("the second close", () => log.filter((l) => l.includes("HandleRewardedAdClosed event received")).length === 2, 10);
  // Past the watch time: a reward would have come by now.
  await new Promise((r) => setTimeout(r, (kWatchSeconds + 1) * 1000));
  assert.ok(!heard("HandleRewardedAdRewarded"), log.join("\n"));
  assert.equal((await video(page)).shown, false);
  await shot(page, "ads-closed-early.png");
  // The gate is idle again: another tap asks for a fresh video.
  await tapWatch(page);
  await until("a third video", async () => (await video(page)).playing);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a video file that is missing or is no video fails to load, and the player may try again", { skip: !existsSync(backendProgram) }, async () => {
  const file = "/ads/creative/rewarded_arena.webm";
  for (const [fault, message] of [["missing", "No fill: the ad server has no video file"],
                                  ["garbage", "the browser cannot play the video"]]) {
    faults.set(file, fault);
    try {
      const { page, errors, heard } = await openTrial();
      await tapWatch(page);
      await until(`the failure of a ${fault} file`, () => heard(`HandleRewardedAdFailedToLoad event received with message: ${message}`), 15);
      await shot(page, `ads-${fault}-video.png`);
      assert.ok(!(await video(page)).shown, `a ${fault} video shows`);
      assert.ok(errors.every((e) => e.includes("404")), errors.join("\n"));
      // The game goes on: the button answers again and the next video plays.
      faults.clear();
      await tapWatch(page);
      await until(`the video after a ${fault} file`, async () => (await video(page)).playing);
      await page.close();
    } finally {
      faults.clear();
    }
  }
});

test("the menu's five banners are drawn at their places", { skip: !existsSync(backendProgram) }, async () => {
  const { page, errors, heard } = await openTrial();
  const banner = decodePng(readFileSync(join(repo, "assets", "Ads", "banner_1.png")));
  // Bottom, bottom right, top right, top left, bottom left on the 1280x720 screen.
  const places = [[480, 670], [960, 670], [960, 0], [0, 0], [0, 670]];
  const near = (a, b) => a.every((c, i) => Math.abs(c - b[i]) <= 48);
  let png;
  await until("the banners", async () => {
    png = decodePng(await page.screenshot());
    return places.every(([x, y]) => [[40, 25], [160, 20], [280, 30]].every(([dx, dy]) => near(png.pixel(x + dx, y + dy), banner.pixel(dx, dy))));
  }, 20);
  await shot(page, "ads-banners.png");
  assert.ok(!heard("Banner not loaded"));
  assert.deepEqual(errors, []);
  await page.close();
});

test("a video shown before any tap starts muted, and its button turns the sound on", { skip: !existsSync(backendProgram) }, async () => {
  const { page, errors } = await openTrial("&watch=now");
  await until("the video to play", async () => (await video(page)).playing, 60);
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
