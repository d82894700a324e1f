#pragma once
// The web backend of a local match on the desktop: one for everyone at the table, so the
// host's player check sees the others and the winner's points are kept in the person's
// profile (or in a temporary folder, removed again, when the match has no profile).
#include <memory>
#include <string>

#include "online/backend_endpoint.h"

namespace rumble {
class LocalBackend;
}

namespace rumble::app {

class TableBackend {
 public:
  // Starts the backend in `profileDir` (empty: a temporary folder). When it cannot start,
  // the reason is printed and endpoint() is empty: the match is played without accounts.
  explicit TableBackend(const std::string& profileDir);
  ~TableBackend();
  TableBackend(const TableBackend&) = delete;
  TableBackend& operator=(const TableBackend&) = delete;

  BackendEndpoint endpoint() const;

 private:
  std::unique_ptr<LocalBackend> backend_;
  std::string tempFolder_;
};

}  // namespace rumble::app
