/*
 * Runs a local backend for the lifetime of one object, in the profile's folder or in a temporary
 * one named after the process id.
 */
#include "app/table_backend.h"

#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "online/local_backend.h"

namespace rumble::app {

namespace fs = std::filesystem;

TableBackend::TableBackend(const std::string& profileDir) {
  const std::string folder = profileDir.empty()
      ? (fs::temp_directory_path() / ("rumble-local-backend-" + std::to_string(::getpid()))).string()
      : (fs::path(profileDir) / LocalBackend::kFolder).string();
  if (profileDir.empty()) tempFolder_ = folder;
  std::string error;
  backend_ = LocalBackend::Start(folder, &error);
  if (!backend_) std::fprintf(stderr, "rumble: playing without accounts: %s\n", error.c_str());
}

TableBackend::~TableBackend() {
  // The backend is destroyed before its folder is removed; the error_code form keeps a failed
  // removal from throwing in the destructor.
  backend_.reset();
  std::error_code ec;
  if (!tempFolder_.empty()) fs::remove_all(tempFolder_, ec);
}

BackendEndpoint TableBackend::endpoint() const { return backend_ ? backend_->endpoint() : BackendEndpoint{}; }

}  // namespace rumble::app
