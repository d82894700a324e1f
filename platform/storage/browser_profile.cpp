#include "platform/storage/browser_profile.h"

#include <emscripten/emscripten.h>

#include <memory>
#include <utility>

namespace rumble {

namespace {

using Done = std::function<void(const std::string& error)>;

// Mounts IDBFS over the folder, loads it, and from then on watches the file system's renames
// and removals under it: each schedules one copy to the database (writes that come together
// share one), and a copy asked for while one runs follows it. window.rumbleProfile counts
// the copies for the page's tests.
EM_JS(void, MountIdbfs, (const char* dirText, void* done), {
  const dir = UTF8ToString(dirText);
  const state = { started: 0, finished: 0, failed: 0, scheduled: false, running: false, again: false };
  window.rumbleProfile = state;
  const under = (path) => typeof path === "string" && (path === dir || path.startsWith(dir + "/"));
  const copy = () => {
    if (state.running) { state.again = true; return; }
    state.running = true;
    state.started++;
    FS.syncfs(false, (err) => {
      state.running = false;
      state.finished++;
      if (err) { state.failed++; console.error("rumble: the profile could not be kept in the browser: " + err); }
      if (state.again) { state.again = false; copy(); }
    });
  };
  const schedule = () => {
    if (state.scheduled) return;
    state.scheduled = true;
    setTimeout(() => { state.scheduled = false; copy(); }, 0);
  };
  const finish = (error) => {
    const text = allocateUTF8(error);
    Module["_rumble_browser_profile_ready"](done, text);
    _free(text);
  };
  try {
    FS.mkdirTree(dir);
    FS.mount(IDBFS, {}, dir);
  } catch (e) {
    finish("the browser keeps no files for this page (" + e + ")");
    return;
  }
  FS.syncfs(true, (err) => {
    const rename = FS.rename, unlink = FS.unlink;
    FS.rename = function (from, to) {
      const r = rename.apply(this, arguments);
      if (under(from) || under(to)) schedule();
      return r;
    };
    FS.unlink = function (path) {
      const r = unlink.apply(this, arguments);
      if (under(path)) schedule();
      return r;
    };
    document.addEventListener("visibilitychange", () => { if (document.visibilityState === "hidden") copy(); });
    finish(err ? "the browser's stored profile could not be read (" + err + ")" : "");
  });
});

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void rumble_browser_profile_ready(void* done, const char* error) {
  std::unique_ptr<Done> callback(static_cast<Done*>(done));
  (*callback)(error ? error : "");
}

void MountBrowserProfile(const std::string& dir, Done done) {
  MountIdbfs(dir.c_str(), new Done(std::move(done)));
}

}  // namespace rumble
