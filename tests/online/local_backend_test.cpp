// Local mode: the backend started inside the game when none is configured.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "online/database_manager.h"
#include "online/local_backend.h"
#include "platform/config/config.h"
#include "platform/core/object.h"
#include "platform/storage/profile.h"
#include "tests/support/test_engine.h"

namespace rumble {
namespace {

// Returns the line without its line break, and an empty string if the file cannot be opened.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Both rounds use the same folder, and the engine is destroyed at the end of each, so the second
// round is a restart of the game on an existing profile.
TEST(LocalBackendTest, StartsInTheProfileWithACredentialMadeOnce) {
  test::TempDir dir;
  std::string credential;
  for (int run = 0; run < 2; ++run) {
    Engine engine(test::ConfigIn(dir, "local"));
    ASSERT_TRUE(UseConfiguredOrLocalBackend(engine, config::Config{}));
    const BackendEndpoint& endpoint = BackendOf(engine);
    // Only the start of the address is compared, as the port is not fixed by the test. `rfind`
    // with position 0 gives 0 exactly when the text begins with the prefix.
    EXPECT_EQ(endpoint.url.rfind("http://127.0.0.1:", 0), 0u) << endpoint.url;
    const std::string file = engine.profile().dir() + "/backend/credential";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask keeps the permission bits only: the owner may read and write, and nobody else has
    // access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(FirstLine(file), endpoint.credential);
    if (run == 0) credential = endpoint.credential;
    EXPECT_EQ(endpoint.credential, credential);  // the same on the next run
    EXPECT_FALSE(engine.log().Contains(endpoint.credential));

    Engine::Scope scope(engine);
    auto& db = engine.CreateObject("db").AddComponent<DatabaseManager>();
    // The database is kept in the profile: the account made on the first run is there.
    EXPECT_EQ(db.InsertUser("ann", "pw"), run == 0 ? "successful" : "Username is already in use");
    EXPECT_TRUE(db.CheckUser("ann", "pw"));
  }
}

// With an address in the config, the address, credential and timeout are taken over unchanged and
// no local backend is started.
TEST(LocalBackendTest, AConfiguredBackendIsUsedAsItIs) {
  test::TempDir dir;
  Engine engine(test::ConfigIn(dir, "configured"));
  config::Config cfg;
  cfg.url = "https://backend.example";
  cfg.backendCredential = "u:p";
  cfg.httpTimeout = std::chrono::milliseconds(1500);
  ASSERT_TRUE(UseConfiguredOrLocalBackend(engine, cfg));
  EXPECT_EQ(BackendOf(engine).url, "https://backend.example");
  EXPECT_EQ(BackendOf(engine).credential, "u:p");
  EXPECT_EQ(BackendOf(engine).timeout, std::chrono::milliseconds(1500));
  // The folder would hold the local credential; its absence shows that nothing was prepared for
  // local mode.
  EXPECT_FALSE(std::filesystem::exists(engine.profile().dir() + "/backend"));
}

}  // namespace
}  // namespace rumble
