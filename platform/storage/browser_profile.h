#pragma once
// The profile in a browser page: a folder of the page's file system kept in the browser's
// IndexedDB, so that a reload finds the settings and the saved login again. The folder is
// read back from the database once, before the game starts; after that every file written
// (the profile's writes all end in a rename) or removed under it is copied back to the
// database soon after, one copy at a time, and once more when the page is hidden.
#include <functional>
#include <string>

namespace rumble {

// Mounts the browser's database over `dir` (made when missing) and loads what it holds, then
// calls `done` from the page's event loop: with an empty `error`, or with why the database
// could not be used (the folder then works for this visit only). Call once per page.
// window.rumbleProfile counts the copies to the database (`started`, `finished`, `failed`):
// what was written is safe across a reload once `finished` has caught up with `started`.
void MountBrowserProfile(const std::string& dir, std::function<void(const std::string& error)> done);

}  // namespace rumble
