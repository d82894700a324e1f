// The page's figures in headless Chromium (SwiftShader, no GPU), served by the real backend on
// loopback as a deployment serves it (compressed, with ETags):
//   - load: from the navigation to the game's first drawn frame, with an empty browser cache,
//     and the bytes that crossed the wire for it;
//   - frames per second at 844 x 390 CSS pixels (a phone held sideways) during a four-player
//     match (practice: the player and three bots), at device pixel ratios of 1, 2 and 3;
//   - the sizes of the page's files, raw and gzip-compressed as the backend sends them.
// Run by bench/web/run.sh, which prints the JSON this writes.
import { mkdtempSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchBrowser, site } from "../../tests/web/browser.mjs";
import { program, start } from "../../tests/web/servers.mjs";

const loads = Number(process.env.PAGE_LOADS || 5);
const fpsSeconds = Number(process.env.PAGE_FPS_SECONDS || 10);

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function firstFrame(base) {
  const browser = await launchBrowser();  // a fresh profile: nothing cached
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 844, height: 390, hasTouch: true, isMobile: true, deviceScaleFactor: 1 });
    await page.goto(`${base}/`, { waitUntil: "load", timeout: 60000 });
    await page.waitForFunction(() => window.rumbleFirstFrameAt !== undefined, { timeout: 90000, polling: 50 });
    return await page.evaluate(() => ({
      ms: window.rumbleFirstFrameAt,
      bytes: performance.getEntriesByType("navigation").concat(performance.getEntriesByType("resource"))
        .reduce((sum, e) => sum + (e.transferSize || 0), 0),
    }));
  } finally {
    await browser.close();
  }
}

// Frames the browser drew in a window of the match, from requestAnimationFrame's clock (the
// game draws in it); after a few seconds of play, so the match is under way.
async function framesPerSecond(base, scale) {
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 844, height: 390, hasTouch: true, isMobile: true, deviceScaleFactor: scale });
    await page.goto(`${base}/?mode=practice`, { waitUntil: "load", timeout: 60000 });
    await page.waitForFunction(() => window.rumbleFirstFrameAt !== undefined, { timeout: 90000, polling: 50 });
    await new Promise((r) => setTimeout(r, 3000));
    const canvas = await page.$eval("#canvas", (c) => [c.width, c.height]);
    const times = await page.evaluate((seconds) => new Promise((done) => {
      const stamps = [];
      const tick = (t) => {
        stamps.push(t);
        if (t - stamps[0] < seconds * 1000) requestAnimationFrame(tick);
        else done(stamps);
      };
      requestAnimationFrame(tick);
    }), fpsSeconds);
    const gaps = times.slice(1).map((t, i) => t - times[i]);
    const span = (times[times.length - 1] - times[0]) / 1000;
    const slowest = [...gaps].sort((a, b) => b - a);
    return {
      scale,
      canvas,
      fps: Number(((times.length - 1) / span).toFixed(1)),
      medianFrameMs: Number(median(gaps).toFixed(1)),
      // the mean of the slowest 1 % of frames, as frames per second
      onePercentLowFps: Number((1000 / (slowest.slice(0, Math.max(1, Math.floor(gaps.length / 100)))
        .reduce((a, b) => a + b, 0) / Math.max(1, Math.floor(gaps.length / 100)))).toFixed(1)),
    };
  } finally {
    await browser.close();
  }
}

function sizes() {
  const out = {};
  for (const name of readdirSync(site)) {
    if (name.endsWith(".gz")) continue;
    const raw = statSync(join(site, name)).size;
    let gzip = null;
    try {
      gzip = statSync(join(site, `${name}.gz`)).size;
    } catch {}
    out[name] = { raw, gzip };
  }
  return out;
}

const dir = mkdtempSync(join(tmpdir(), "rumble-page-bench-"));
const backend = await start(program("backend/rumble-backend"), [
  "--bind", "127.0.0.1", "--port", "0", "--db", join(dir, "rumble.db"), "--web", site,
], { ready: /listening on 127\.0\.0\.1:(\d+)/, env: { RUMBLE_BACKEND_CREDENTIAL: "rumble:bench-only" } });
try {
  const base = `http://127.0.0.1:${backend.match[1]}`;
  const load = [];
  for (let i = 0; i < loads; i++) load.push(await firstFrame(base));
  const fps = [];
  for (const scale of [1, 2, 3]) fps.push(await framesPerSecond(base, scale));
  const ms = load.map((l) => l.ms);
  console.log(JSON.stringify({
    firstFrameMs: { median: Math.round(median(ms)), min: Math.round(Math.min(...ms)), max: Math.round(Math.max(...ms)), runs: ms.length },
    transferredBytes: median(load.map((l) => l.bytes)),
    frames: fps,
    files: sizes(),
  }, null, 2));
} finally {
  await backend.stop();
  rmSync(dir, { recursive: true, force: true });
}
