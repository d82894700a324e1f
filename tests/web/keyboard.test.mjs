// The phone's keyboard edits where the player put the caret: the page on its own (no server),
// a phone's touch screen, and the hidden input element the game focuses for a text field.
import { test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openGame, serveStatic, tap, typeInto, widgetText } from "./browser.mjs";

const phone = { width: 844, height: 390, touch: true };

// Drags the hidden input's caret, as a phone lets the player do, to `at` characters.
const moveCaret = (page, at) => page.evaluate((n) => document.getElementById("rumble-keyboard").setSelectionRange(n, n), at);
const element = (page) => page.evaluate(() => {
  const input = document.getElementById("rumble-keyboard");
  return { value: input.value, caret: input.selectionStart };
});

test("the phone's keyboard edits the game's field where the hidden input's caret stands", async () => {
  const server = await serveStatic();
  const browser = await launchBrowser();
  const errors = [];
  try {
    const page = await openGame(browser, server.url, { ...phone, errors });
    await typeInto(page, "UsernameLogin", "adam");
    await moveCaret(page, 2);
    await page.keyboard.type("x");
    await widgetText(page, "UsernameLogin", (t) => t === "adxam", 10000);
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Backspace");
    await widgetText(page, "UsernameLogin", (t) => t === "aam", 10000);
    assert.deepEqual(await element(page), { value: "aam", caret: 1 });

    // Typed past the field's limit in the middle: what would not fit goes, and the element
    // takes the game's text back so that both still say the same.
    await page.keyboard.type("bcdefghijklmnopqrstuvwxyz");
    const kept = "abcdefghijklmnopqrstuvam";
    await widgetText(page, "UsernameLogin", (t) => t === kept, 10000);
    await page.waitForFunction((k) => document.getElementById("rumble-keyboard").value === k, { timeout: 10000, polling: 50 }, kept);
    assert.deepEqual(await element(page), { value: kept, caret: 22 });
    // With no backend beside the page its requests fail; the page itself raises nothing.
    assert.deepEqual(errors.filter((e) => !e.startsWith("Failed to load resource")), []);
  } finally {
    await browser.close();
    await server.close();
  }
});
