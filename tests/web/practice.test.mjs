// The page on its own, with no server at all: it loads, draws its first frame, and a
// practice match against bots plays in it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { decodePng, sampledColours } from "./png.mjs";
import { launchBrowser, openGame, serveStatic, shots } from "./browser.mjs";

test("practice against bots plays in the page with no server", async () => {
  mkdirSync(shots, { recursive: true });
  const server = await serveStatic();
  const browser = await launchBrowser();
  const errors = [];
  try {
    const page = await openGame(browser, `${server.url}/?mode=practice`, { errors });
    const loadMs = await page.evaluate(() => window.rumbleFirstFrameAt);
    console.log(`first frame after ${Math.round(loadMs)} ms`);
    // A few seconds of the match: the bots are moving, the arena is drawn.
    await new Promise((r) => setTimeout(r, 5000));
    const shot = join(shots, "practice.png");
    const png = decodePng(await page.screenshot({ path: shot }));
    assert.ok(sampledColours(png) > 20, `the frame in ${shot} looks blank`);
    const loading = await page.$eval("#loading", (e) => getComputedStyle(e).display);
    assert.equal(loading, "none", "the loading notice is still shown");
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.close();
  }
});
