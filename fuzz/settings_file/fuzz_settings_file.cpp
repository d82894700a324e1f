// The two settings files a player can edit by hand: the installation's TOML settings and
// the device's stored settings (JSON). Both loaders take whatever they can use and report
// or drop the rest; neither may crash. The first input byte picks the file.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/config/config.h"
#include "platform/core/log.h"
#include "platform/storage/settings.h"

namespace {

// A plain array, so that removing the file at exit does not outlive a destroyed string.
char scratch[] = "/tmp/fuzz_settings_XXXXXX";

const char* Scratch() {
  static const bool made = [] {
    const int fd = mkstemp(scratch);
    if (fd < 0) std::abort();
    close(fd);
    std::atexit([] { std::remove(scratch); });
    return true;
  }();
  (void)made;
  return scratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string path = Scratch();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  if (data[0] & 1) {
    const auto load = rumble::config::LoadConfig(path, [](const std::string&) { return std::optional<std::string>(); });
    if (load.config.httpTimeout.count() < 0) std::abort();
    (void)load.config.Describe();
  } else {
    rumble::Log log("fuzz", false);
    rumble::Settings settings(path, log);
    (void)settings.GetString("nick");
    (void)settings.GetFloat("volume");
  }
  return 0;
}
