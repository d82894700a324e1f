// What the browser tests share: the page served from the web build by a small static server
// of our own, and headless Chromium (Debian's) driven through puppeteer-core.
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync, statSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve, sep } from "node:path";
import { execFileSync } from "node:child_process";
import puppeteer from "puppeteer-core";

export const repo = resolve(new URL("../..", import.meta.url).pathname);
export const site = resolve(process.env.RUMBLE_WEB_SITE || join(repo, "build-web", "site"));
export const shots = resolve(process.env.RUMBLE_WEB_SHOTS || join(repo, "build-web", "screenshots"));

const types = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm",
  ".data": "application/octet-stream",
};

// Serves `root` on 127.0.0.1 at a free port; resolves to { url, close }.
export function serveStatic(root = site) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    const file = normalize(join(root, path === "/" ? "index.html" : path));
    if (!file.startsWith(root + sep) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end("not found\n");
      return;
    }
    res.writeHead(200, { "Content-Type": types[extname(file)] || "application/octet-stream" });
    res.end(readFileSync(file));
  });
  return new Promise((ready) => server.listen(0, "127.0.0.1", () => ready({
    url: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((done) => server.close(done)),
  })));
}

function findChromium() {
  if (process.env.RUMBLE_CHROMIUM) return process.env.RUMBLE_CHROMIUM;
  for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
    try {
      return execFileSync("sh", ["-c", `command -v ${name}`]).toString().trim();
    } catch {}
  }
  throw new Error("no Chromium on PATH; install Debian's chromium or set RUMBLE_CHROMIUM");
}

// A new headless Chromium with an empty profile of its own, and any further flags; close()
// removes the profile. A Chromium that does not start is an error, in CI and out of it.
// `autoplay` is Chromium's autoplay policy: by default media may sound before any tap;
// "document-user-activation-required" is what browsers do for people.
export async function launchBrowser({ autoplay = "no-user-gesture-required", args: extra = [] } = {}) {
  const profile = mkdtempSync(join(tmpdir(), "rumble-chromium-"));
  const args = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`,
    "--use-angle=swiftshader", "--enable-unsafe-swiftshader", `--autoplay-policy=${autoplay}`,
  ];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  args.push(...extra);
  const browser = await puppeteer.launch({ executablePath: findChromium(), headless: true, args, protocolTimeout: 120000 });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// Opens the page and waits (bounded) for the game's first frame; what broke in the page (an
// exception, a file that did not load) goes to `errors`, the game's own log to `log`.
// Resolves to the page.
export async function openGame(browser, url, { width = 1280, height = 720, touch = false, errors = [], log = [] } = {}) {
  const page = await browser.newPage();
  await page.setViewport({ width, height, hasTouch: touch, isMobile: touch, deviceScaleFactor: 1 });
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => {
    if (m.text().startsWith("Failed to load resource")) errors.push(`${m.text()} (${m.location()?.url})`);
    else log.push(m.text());
  });
  await page.goto(url, { waitUntil: "load", timeout: 60000 });
  await page.waitForFunction(() => window.rumbleFirstFrameAt !== undefined, { timeout: 90000, polling: 100 });
  return page;
}

// Waits (bounded) until the game's widget `name` satisfies `ok`; resolves to it.
export async function waitWidget(page, name, ok, ms, what) {
  const end = Date.now() + ms;
  let last = null;
  while (Date.now() < end) {
    last = await page.evaluate((n) => window.rumbleWidget(n), name);
    if (last && ok(last)) return last;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`${what || name}: not within ${ms} ms (last seen ${JSON.stringify(last)})`);
}

export const shownWidget = (page, name, ms = 20000) => waitWidget(page, name, (w) => w.shown, ms, `${name} shown`);
export const widgetText = (page, name, ok, ms = 20000) => waitWidget(page, name, (w) => w.shown && ok(w.text), ms, `${name}'s text`);

// A finger's tap on the middle of a widget, in the page's CSS pixels: the canvas letterboxes
// the game's 1280 x 720 screen.
export async function tap(page, name) {
  const w = await shownWidget(page, name);
  const at = await page.evaluate((lx, ly) => {
    const r = document.getElementById("canvas").getBoundingClientRect();
    const scale = Math.min(r.width / 1280, r.height / 720);
    return { x: r.left + (r.width - 1280 * scale) / 2 + lx * scale, y: r.top + (r.height - 720 * scale) / 2 + ly * scale };
  }, w.x + w.w / 2, w.y + w.h / 2);
  await page.touchscreen.tap(at.x, at.y);
}

// Taps a text field and types into it through the phone's keyboard: the page's hidden input
// must hold the browser's focus for the keys to reach the game.
export async function typeInto(page, name, text) {
  await tap(page, name);
  await page.waitForFunction(() => document.activeElement?.id === "rumble-keyboard", { timeout: 10000, polling: 50 });
  await page.keyboard.type(text, { delay: 20 });
  await widgetText(page, name, (t) => t.length === [...text].length, 10000);
}
