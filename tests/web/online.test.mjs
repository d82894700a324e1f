// The page online, end to end, against the real servers: the room server with its WebSocket
// door beside ENet, the web backend (on a throwaway PostgreSQL) serving the page, and the
// desktop program's headless bot. Two phones (headless Chromium with touch) and the bot meet
// in one room by its code, one phone typing it on the join screen with the phone's keyboard,
// the other following a shared link, and play to a winner; a phone makes an account, sees
// the leaderboard, and a reload keeps its login. A screenshot of each step lands in
// build-web/screenshots/online-*.png.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { launchBrowser, openGame, shots, shownWidget, tap, typeInto, waitWidget, widgetText } from "./browser.mjs";
import { startBackend, startBot, startPostgres, startRoomServer, until } from "./servers.mjs";

const phone = { width: 844, height: 390, touch: true };  // a phone held sideways

async function shot(page, name) {
  await page.screenshot({ path: join(shots, `online-${name}.png`) });
}

// The browser's complaints, less the backend's own refusals the game reads and shows (a 404
// for a name with no points yet is an answer, not a fault).
const faults = (errors) => errors.filter((e) => !/\.php/.test(e));

test("two phones and a desktop bot meet by a room code and play to a winner; a login survives a reload", async (t) => {
  mkdirSync(shots, { recursive: true });
  const stops = [];
  const browsers = [];
  try {
    const pg = await startPostgres();
    if (pg.skip) {
      t.skip(pg.skip);
      return;
    }
    stops.push(pg.stop);
    // This backend serves no ads: the installation says so, and the gate lets players through.
    const backend = await startBackend({ db: pg.url, settings: 'ads = "off"\n' });
    stops.push(backend.stop);
    const rooms = await startRoomServer();
    stops.push(rooms.stop);
    const bot = await startBot(["--server", rooms.enet, "--host", "3", "--mode", "time", "--goal", "20", "--name", "Bot", "--seconds", "300"]);
    stops.push(bot.stop);
    const [, code] = await bot.waitFor(/^room (\w+)$/m, 30);
    const pageUrl = `${backend.url}/?server=${encodeURIComponent(rooms.ws)}`;

    // The first phone: a new account, the leaderboard, a reload, and the room by its code.
    const errorsA = [];
    browsers.push(await launchBrowser());
    let a = await openGame(browsers[0], pageUrl, { ...phone, errors: errorsA });
    await waitWidget(a, "CreateGame", (w) => w.shown, 20000);
    await shot(a, "01-menu");
    const name = `ada${Date.now() % 100000}`;
    await tap(a, "Register");
    await typeInto(a, "Username", name);
    await typeInto(a, "Password", "correct horse");
    await typeInto(a, "PasswordConfirm", "correct horse");
    await shot(a, "02-new-account");
    await tap(a, "Confirm");
    await widgetText(a, "AccountName", (text) => text === `Logged in as ${name}`);
    await shot(a, "03-logged-in");
    await tap(a, "Leaderboard");
    await widgetText(a, "Name", (text) => text === name);
    await shot(a, "04-leaderboard");
    await tap(a, "Close");
    // What the login saved is in IndexedDB before the reload.
    await a.waitForFunction(() => window.rumbleProfile && window.rumbleProfile.started > 0 &&
      window.rumbleProfile.finished === window.rumbleProfile.started && !window.rumbleProfile.scheduled,
      { timeout: 10000, polling: 50 });
    await a.reload({ waitUntil: "load", timeout: 60000 });
    await a.waitForFunction(() => window.rumbleFirstFrameAt !== undefined, { timeout: 90000, polling: 100 });
    await widgetText(a, "AccountName", (text) => text === `Logged in as ${name}`);
    await shot(a, "05-reloaded");
    await tap(a, "JoinGame");
    await typeInto(a, "RoomCodeInput", code.toLowerCase());
    await widgetText(a, "RoomCodeInput", (text) => text === code);
    await shot(a, "06-join-by-code");
    await tap(a, "Connect");
    await widgetText(a, "RoomCode", (text) => text === code);
    await shot(a, "07-lobby");

    // The second phone follows the shared link.
    const errorsB = [];
    browsers.push(await launchBrowser());
    const b = await openGame(browsers[1], `${pageUrl}&room=${code}`, { ...phone, errors: errorsB });
    await widgetText(b, "RoomCode", (text) => text === code);
    await shot(b, "08-lobby-by-link");

    // The bot starts a 20-second match once all three are in (a time match has its winner
    // whatever spells the draw gives); the phones' on-screen buttons are up.
    await bot.waitFor(/^started with 3 players$/m, 30);
    await shownWidget(a, "JumpButton", 30000);
    await shownWidget(b, "JumpButton", 30000);
    await tap(a, "JumpButton");
    await new Promise((r) => setTimeout(r, 4000));  // past the countdown
    await shot(a, "09-match");
    await shot(b, "10-match");
    const [, winner] = await bot.waitFor(/^winner (.+)$/m, 120);
    const won = (text) => text === `${winner} Wins`;
    await widgetText(a, "Center", won, 20000);
    await widgetText(b, "Center", won, 20000);
    await shot(a, "11-winner");
    await shot(b, "12-winner");
    await until(() => bot.child.exitCode !== null, 40, "the bot's end, back in the lobby");
    assert.equal(bot.child.exitCode, 0, bot.output());
    assert.deepEqual(faults(errorsA), []);
    assert.deepEqual(faults(errorsB), []);
  } finally {
    for (const browser of browsers) await browser.close();
    for (const stop of stops.reverse()) await stop();
  }
});
