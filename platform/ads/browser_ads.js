// The page's own media for the game's advertising (browser_ads.cpp asks for it): a rewarded
// video plays in a <video> element over the canvas, full screen, with the count-down of its
// watch time and a close button; a banner's picture is decoded by the browser into RGBA for
// the game to draw. Nothing here calls into the game: what happens is queued and the game
// takes it once a frame (take), so every event reaches it on its main loop, in order.
Module["rumbleAds"] = (function () {
  "use strict";
  const kMaxVideoBytes = 64 * 1024 * 1024;   // larger than any creative we serve
  const kMaxPictureBytes = 4 * 1024 * 1024;
  const events = [];                   // "id\tkind\tmessage"
  const videos = new Map();            // id -> the video's state
  const pictures = new Map();          // id -> ImageData
  let spare = null;                    // a <video> the player's first tap let play with sound
  let overlay = null;

  function tell(id, kind, message) {
    events.push(id + "\t" + kind + "\t" + String(message || "").replace(/[\t\n]/g, " "));
  }

  function makeVideo() {
    const v = document.createElement("video");
    v.setAttribute("playsinline", "");  // inside the page on phones, not the system's player
    v.preload = "auto";
    v.disablePictureInPicture = true;
    v.style.cssText = "width:100%;height:100%;object-fit:contain;background:#000;";
    return v;
  }

  // Browsers let media sound only after the user has tapped or pressed a key. Starting an
  // element inside that first gesture keeps it allowed to sound later (some phones need that
  // even when the page has been tapped), so the next video plays in it.
  function unlock() {
    for (const type of ["pointerdown", "touchend", "keydown"]) window.removeEventListener(type, unlock, true);
    if (!spare) spare = makeVideo();
    spare.muted = false;
    const started = spare.play();
    if (started && started.catch) started.catch(function () {});
  }

  function init() {
    if (init.done) return;
    init.done = true;
    for (const type of ["pointerdown", "touchend", "keydown"]) window.addEventListener(type, unlock, true);
  }

  // The bytes of `url` as a Blob, with the ad server's credential, at most `maxBytes` of them
  // (read as they come, so a server that never stops cannot fill the page); rejects with why.
  async function fetchBlob(url, authorization, timeoutMs, what, maxBytes) {
    const abort = new AbortController();
    const timer = setTimeout(function () { abort.abort(); }, timeoutMs);
    const late = function (e) {
      return abort.signal.aborted ? "no reply within " + timeoutMs / 1000 + " s" : e.message;
    };
    try {
      let response;
      try {
        response = await fetch(url, {
          headers: authorization ? { "Authorization": authorization } : {},
          credentials: "omit", cache: "no-store", signal: abort.signal,
        });
      } catch (e) {
        throw new Error("the ad server cannot be reached for " + what + ": " + late(e));
      }
      if (response.status === 404) throw new Error("No fill: the ad server has no " + what + " for this unit");
      if (!response.ok) throw new Error("the ad server refused the " + what + " request (HTTP " + response.status + ")");
      const tooLarge = new Error("the " + what + " is larger than " + maxBytes + " bytes");
      if (Number(response.headers.get("Content-Length") || 0) > maxBytes) throw tooLarge;
      const reader = response.body.getReader();
      const chunks = [];
      let size = 0;
      for (;;) {
        let part;
        try {
          part = await reader.read();
        } catch (e) {
          throw new Error("the " + what + " did not arrive whole: " + late(e));
        }
        if (part.done) break;
        size += part.value.length;
        if (size > maxBytes) {
          abort.abort();
          throw tooLarge;
        }
        chunks.push(part.value);
      }
      return new Blob(chunks, { type: response.headers.get("Content-Type") || "" });
    } finally {
      clearTimeout(timer);
    }
  }

  function mediaError(element) {
    const e = element.error;
    const names = { 1: "aborted", 2: "a network error", 3: "it cannot be decoded", 4: "its format is not supported" };
    return "the browser cannot play the video: " + (e ? names[e.code] || "error " + e.code : "unknown error") +
           (e && e.message ? " (" + e.message + ")" : "");
  }

  // --- rewarded videos -----------------------------------------------------------------

  function loadVideo(id, url, authorization, timeoutMs) {
    const state = { element: null, objectUrl: "", shown: false, done: false };
    videos.set(id, state);
    fetchBlob(url, authorization, timeoutMs, "video file", kMaxVideoBytes).then(function (blob) {
      if (videos.get(id) !== state) return;  // given up meanwhile
      const element = spare || makeVideo();
      spare = null;
      state.element = element;
      state.objectUrl = URL.createObjectURL(blob);
      const ready = function () { settle(); tell(id, "loaded"); };
      const failed = function () { settle(); tell(id, "failedToLoad", mediaError(element)); };
      // A file the browser neither plays nor refuses must not hold the gate either.
      const stuck = setTimeout(function () {
        settle();
        if (videos.get(id) === state) tell(id, "failedToLoad", "the browser did not get the video ready within " + timeoutMs / 1000 + " s");
      }, timeoutMs);
      const settle = function () {
        clearTimeout(stuck);
        element.removeEventListener("loadeddata", ready);
        element.removeEventListener("error", failed);
      };
      element.addEventListener("loadeddata", ready);
      element.addEventListener("error", failed);
      element.src = state.objectUrl;
      element.load();
    }, function (e) {
      if (videos.get(id) === state) tell(id, "failedToLoad", e.message);
    });
  }

  function buildOverlay() {
    if (overlay) return overlay;
    const root = document.createElement("div");
    root.id = "rumble-ad";
    root.style.cssText = "position:fixed;inset:0;z-index:10;display:none;background:#000;touch-action:none;" +
                         "font:700 22px sans-serif;color:#fff;user-select:none;-webkit-user-select:none;";
    const stage = document.createElement("div");
    stage.style.cssText = "position:absolute;inset:0;";
    const countdown = document.createElement("div");
    countdown.id = "rumble-ad-countdown";
    countdown.style.cssText = "position:absolute;left:16px;top:14px;padding:6px 12px;border-radius:6px;" +
                              "background:rgba(5,5,10,0.6);";
    const close = document.createElement("button");
    close.id = "rumble-ad-close";
    close.textContent = "X";
    close.setAttribute("aria-label", "Close the video");
    close.style.cssText = "position:absolute;right:12px;top:12px;width:56px;height:56px;border:0;border-radius:6px;" +
                          "background:rgba(5,5,10,0.6);color:#fff;font:700 26px sans-serif;cursor:pointer;";
    const sound = document.createElement("button");
    sound.id = "rumble-ad-sound";
    sound.textContent = "Tap for sound";
    sound.style.cssText = "position:absolute;left:50%;bottom:18px;transform:translateX(-50%);display:none;" +
                          "padding:10px 18px;border:0;border-radius:6px;background:rgba(5,5,10,0.7);color:#fff;" +
                          "font:700 20px sans-serif;cursor:pointer;";
    root.append(stage, countdown, close, sound);
    document.body.appendChild(root);
    // Nothing under the video takes the taps meant for it.
    for (const type of ["pointerdown", "pointerup", "touchstart", "touchend", "mousedown", "mouseup", "click"]) {
      root.addEventListener(type, function (e) { e.stopPropagation(); });
    }
    overlay = { root: root, stage: stage, countdown: countdown, close: close, sound: sound, showing: 0 };
    // Keys are the video's while it shows, not the game's under it: Escape closes it, as the
    // close button does.
    window.addEventListener("keydown", function (e) {
      if (!overlay.showing) return;
      e.stopImmediatePropagation();
      e.preventDefault();
      if (e.key === "Escape") finish(overlay.showing, false);
    }, true);
    close.addEventListener("click", function () { finish(overlay.showing, false); });
    // A muted video: a tap on it or on its button turns the sound on.
    const unmute = function () {
      const state = videos.get(overlay.showing);
      if (state && state.element) state.element.muted = false;
      sound.style.display = "none";
    };
    sound.addEventListener("click", unmute);
    stage.addEventListener("click", unmute);
    return overlay;
  }

  // Plays with sound if the browser lets it, else muted; rejects when it will not play at all.
  function start(element) {
    element.muted = false;
    return element.play().then(function () { return false; }, function (e) {
      if (!e || e.name !== "NotAllowedError") throw e;
      element.muted = true;
      return element.play().then(function () { return true; });
    });
  }

  function showVideo(id, watchSeconds, volume) {
    const state = videos.get(id);
    if (!state || !state.element || state.shown) {
      tell(id, "failedToShow", state && state.shown ? "The video was shown already" : "The video is not loaded");
      return;
    }
    state.shown = true;
    const o = buildOverlay();
    if (o.showing && o.showing !== id) finish(o.showing, false);
    const element = state.element;
    element.volume = Math.min(1, Math.max(0, volume));
    o.stage.replaceChildren(element);
    o.countdown.textContent = "Reward in " + Math.ceil(watchSeconds);
    o.sound.style.display = "none";
    o.root.style.display = "block";
    o.showing = id;
    state.watchSeconds = watchSeconds;
    state.watched = 0;
    state.earned = false;
    state.ended = false;
    // A video that stops playing (its end, or a fault in the file) keeps the count-down going:
    // the watch time is time spent in front of the video, as on the desktop.
    element.onended = function () { state.ended = true; };
    element.onerror = function () { state.ended = true; };
    start(element).then(function (muted) {
      if (state.done) return;
      if (muted) o.sound.style.display = "block";
      tell(id, "opening");
      let last = performance.now();
      const tick = function (now) {
        if (state.done) return;
        if (!element.paused || state.ended) state.watched += (now - last) / 1000;
        last = now;
        const left = state.watchSeconds - state.watched;
        if (!state.earned && left <= 0) {
          state.earned = true;
          tell(id, "watched");
        }
        o.countdown.textContent = state.earned ? "Reward earned" : "Reward in " + Math.ceil(left);
        if (state.earned && (state.ended || element.ended)) {
          finish(id, true);
          return;
        }
        state.frame = requestAnimationFrame(tick);
      };
      state.frame = requestAnimationFrame(tick);
    }, function (e) {
      hide(id);
      state.done = true;
      tell(id, "failedToShow", "the browser would not play the video: " + (e && e.message ? e.message : String(e)));
    });
  }

  function hide(id) {
    if (!overlay || overlay.showing !== id) return;
    overlay.showing = 0;
    overlay.root.style.display = "none";
    overlay.stage.replaceChildren();
  }

  // The video's end (`finished`) or the close button: the overlay goes, then "closed".
  function finish(id, finished) {
    const state = videos.get(id);
    if (!state || state.done) return;
    state.done = true;
    cancelAnimationFrame(state.frame);
    if (state.element) state.element.pause();
    hide(id);
    tell(id, "closed", finished ? "finished" : "closed early");
  }

  // The game has dropped the video: its element and bytes go (a showing one closes silently).
  function releaseVideo(id) {
    const state = videos.get(id);
    if (!state) return;
    videos.delete(id);
    state.done = true;
    cancelAnimationFrame(state.frame);
    hide(id);
    const element = state.element;
    if (element) {
      element.pause();
      element.onended = element.onerror = null;
      element.removeAttribute("src");
      element.load();
      if (!spare && !element.muted) spare = element;  // it has sounded: the next video may too
    }
    if (state.objectUrl) URL.revokeObjectURL(state.objectUrl);
  }

  // --- banner pictures -----------------------------------------------------------------

  function loadPicture(id, url, authorization, timeoutMs, maxSide) {
    fetchBlob(url, authorization, timeoutMs, "banner picture", kMaxPictureBytes).then(function (blob) {
      return createImageBitmap(blob).catch(function () {
        throw new Error("the banner picture cannot be decoded");
      });
    }).then(function (bitmap) {
      if (bitmap.width < 1 || bitmap.height < 1 || bitmap.width > maxSide || bitmap.height > maxSide) {
        throw new Error("the banner picture is " + bitmap.width + "x" + bitmap.height + " pixels, more than " + maxSide);
      }
      const canvas = document.createElement("canvas");
      canvas.width = bitmap.width;
      canvas.height = bitmap.height;
      const g = canvas.getContext("2d");
      g.drawImage(bitmap, 0, 0);
      bitmap.close();
      pictures.set(id, g.getImageData(0, 0, canvas.width, canvas.height));
      tell(id, "picture");
    }).catch(function (e) {
      tell(id, "pictureFailed", e.message);
    });
  }

  function pictureWidth(id) { const p = pictures.get(id); return p ? p.width : 0; }
  function pictureHeight(id) { const p = pictures.get(id); return p ? p.height : 0; }
  // Copies the picture's RGBA rows into the game's memory at `at` and forgets it.
  function takePicture(id, at) {
    const p = pictures.get(id);
    if (!p) return;
    HEAPU8.set(p.data, at);
    pictures.delete(id);
  }
  function releasePicture(id) { pictures.delete(id); }

  function take() { return events.length ? events.shift() : ""; }

  return {
    init: init, loadVideo: loadVideo, showVideo: showVideo, releaseVideo: releaseVideo,
    loadPicture: loadPicture, pictureWidth: pictureWidth, pictureHeight: pictureHeight,
    takePicture: takePicture, releasePicture: releasePicture, take: take,
  };
})();
