// The ad server inside the backend, over real HTTP: what it serves, when and how often a
// reward is granted, the signed token, the counts, and the inventories it refuses.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <fstream>
#include <string>

#include "backend/ads_inventory.h"
#include "backend/sqlite_storage.h"
#include "backend_fixture.h"
#include "protocol/reward_token.h"

namespace rumble::backend::testing {
namespace {

// Runs the ad server inside a real backend and calls it over HTTP, with an ads folder written for
// the test and a millisecond clock moved by hand. A video is served first, the clock is moved past
// its watch time, and the id from the first reply is then exchanged for a signed token. Ad times
// follow nowMs_ while login sessions follow the fixture's now_, in seconds; both start at the same
// instant and move separately. Counts and stored views are read from the database file itself, and
// the inventory loader is also tested without a server.
constexpr int64_t kStartMs = 1'700'000'000'000;

// The temporary stream closes at the end of the statement, so the text is on disk before the next
// call reads it. Opening truncates, so a second write to the same path replaces the file.
void Write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class AdServerTest : public BackendTest {
 protected:
  // StartBackend calls this before it builds the service, so the folder is complete when the
  // inventory is loaded. It runs again when a test restarts the backend and writes the same files.
  // The banner lists no units and is served for any unit id; the video is tied to video-unit.
  void Customise(BackendOptions& options) override {
    const auto ads = dir_.path() / "ads";
    std::filesystem::create_directories(ads);
    Write(ads / "inventory.json", R"({
      "units": ["banner-unit"],
      "banners": [{"id": "b1", "image": "b1.png", "width": 320, "height": 50, "click": ""}],
      "rewarded": [{"id": "v1", "video": "v1.webm", "seconds": 12, "rewardAmount": 2.5,
                    "rewardType": "entry", "units": ["video-unit"]}]})");
    Write(ads / "b1.png", "banner-bytes");
    Write(ads / "v1.webm", "video-bytes");
    options.adsDir = ads.string();
    options.clockMs = [this] { return nowMs_.load(); };
  }
  // Throws on a body that is not JSON, which fails the test; callers that care check the status
  // first.
  nlohmann::json JsonOf(const Reply& r) { return nlohmann::json::parse(r.body); }
  // A video served to `viewer` (the query's user and session, if any); its id.
  std::string ServeVideo(const Query& viewer = {}) {
    // The viewer's parameters are added after the unit, so a test can send a user without a
    // session or a session of somebody else. A refusal is recorded with EXPECT, because ASSERT
    // cannot be used in a function that returns a value, and the caller gets "".
    Query query{{"unit", "video-unit"}};
    query.insert(query.end(), viewer.begin(), viewer.end());
    const Reply r = Call("/ads/rewarded", query);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? JsonOf(r)["id"].get<std::string>() : "";
  }
  // The session of a newly registered user's login.
  std::string NewUserSession(const std::string& name) {
    EXPECT_EQ(Register(name, "pw of " + name).status, 200);
    return SessionOf(name, "pw of " + name);
  }
  std::string PublicKey() {
    // Goes through the same decoding a token checker needs: the published text becomes the raw key
    // that reward::Verify takes. An undecodable key fails the test and yields "".
    auto key = reward::DecodePublicKey(JsonOf(Call("/ads/key"))["publicKey"].get<std::string>());
    EXPECT_TRUE(key.has_value());
    return key.value_or("");
  }

  // Atomic because the service's threads read it through clockMs while the test changes it.
  std::atomic<int64_t> nowMs_{kStartMs};
};

TEST_F(AdServerTest, ServesBannersVideosAndTheirFiles) {
  const Reply banner = Call("/ads/banner", {{"unit", "banner-unit"}});
  ASSERT_EQ(banner.status, 200);
  EXPECT_EQ(JsonOf(banner), nlohmann::json::parse(
                                R"({"id": "b1", "image": "/ads/creative/b1.png", "width": 320, "height": 50, "click": ""})"));
  const Reply video = Call("/ads/rewarded", {{"unit", "video-unit"}});
  ASSERT_EQ(video.status, 200);
  const auto v = JsonOf(video);
  EXPECT_EQ(v["video"], "/ads/creative/v1.webm");
  EXPECT_EQ(v["seconds"], 12);
  EXPECT_EQ(v["rewardAmount"], 2.5);
  EXPECT_EQ(v["rewardType"], "entry");
  EXPECT_EQ(v["id"].get<std::string>().size(), 32u);

  // The fixture's Reply keeps no headers, so a client of its own is needed to see the
  // Content-Type.
  httplib::Client client("127.0.0.1", service_->Port());
  for (auto [path, type, body] : {std::tuple{"/ads/creative/b1.png", "image/png", "banner-bytes"},
                                  std::tuple{"/ads/creative/v1.webm", "video/webm", "video-bytes"}}) {
    auto r = client.Get(path, {{"Authorization", web_api::BasicAuthorization(kCredential)}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), type);
    EXPECT_EQ(r->body, body);
  }

  // Each refusal has its own status: 404 for a unit with no video or a file that is not there, 400
  // for a request without a unit.
  struct Refusal { const char* path; Query query; int status; };
  const Refusal refusals[] = {
      {"/ads/rewarded", {{"unit", "another-unit"}}, 404},  // the video is for video-unit only
      {"/ads/banner", {}, 400},
      {"/ads/creative/missing.png", {}, 404},
      {"/ads/creative/..%2Finventory.json", {}, 404},
  };
  for (const auto& r : refusals) EXPECT_EQ(Call(r.path, r.query).status, r.status) << r.path;
  EXPECT_EQ(CallWith("", "/ads/banner", {{"unit", "banner-unit"}}).status, 401) << "behind the backend's login";
}

TEST_F(AdServerTest, ARewardOnlyAfterTheWatchTimeAndOnlyOnce) {
  const std::string id = ServeVideo();
  struct Step { int64_t afterMs; std::string id; int status; };
  // The steps run in order against one served video, so each depends on those before it. With 12
  // seconds to watch, 11'999 ms is still too early (425) and 12'000 ms is enough (200). The
  // unknown id in between gets 404 and must not use up the real one; after the grant the same id
  // gets 409 however late it comes.
  const Step steps[] = {
      {0, id, 425},
      {11'999, id, 425},
      {12'000, "0123456789abcdef0123456789abcdef", 404},
      {12'000, id, 200},
      {12'001, id, 409},
      {60'000, id, 409},
  };
  for (const Step& s : steps) {
    nowMs_ = kStartMs + s.afterMs;
    const Reply r = Call("/ads/reward", {{"id", s.id}});
    EXPECT_EQ(r.status, s.status) << "at +" << s.afterMs << " ms";
  }
  // Back at the start time a new video has been watched for 0 ms, so the wait announced is the
  // full 12 seconds.
  nowMs_ = kStartMs;
  httplib::Client client("127.0.0.1", service_->Port());
  auto early = client.Get(("/ads/reward?id=" + ServeVideo()).c_str(), {{"Authorization", web_api::BasicAuthorization(kCredential)}});
  ASSERT_TRUE(early);
  EXPECT_EQ(early->get_header_value("Retry-After"), "12");
}

TEST_F(AdServerTest, TheTokenVerifiesAgainstThePublishedKeyAndATamperedOneDoesNot) {
  const std::string id = ServeVideo({{"user", "ann"}, {"session", NewUserSession("ann")}});
  nowMs_ = kStartMs + 12'000;
  const Reply r = Call("/ads/reward", {{"id", id}});
  ASSERT_EQ(r.status, 200);
  const auto reply = JsonOf(r);
  EXPECT_EQ(reply["rewardAmount"], 2.5);
  EXPECT_EQ(reply["rewardType"], "entry");
  const std::string token = reply["token"];
  const std::string key = PublicKey();

  const auto claim = reward::Verify(token, key);
  ASSERT_TRUE(claim.has_value());
  EXPECT_EQ(claim->id, id);
  EXPECT_EQ(claim->unit, "video-unit");
  EXPECT_EQ(claim->user, "ann");
  EXPECT_EQ(claim->rewardAmount, 2.5);
  EXPECT_EQ(claim->rewardType, "entry");
  // The time in the token is that of the grant, 12 seconds after the video was served.
  EXPECT_EQ(claim->timeMs, kStartMs + 12'000);

  // One character in the middle is swapped for a different one; the check for 'A' makes sure the
  // text really changes.
  std::string tampered = token;
  tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
  const auto other = reward::RewardSigner::FromSecret(reward::RewardSigner::NewSecret());
  // Signs the very same claim with a fresh secret, so the key is the one thing that can make it
  // fail.
  const auto foreignToken = other->Sign(*claim);
  for (const auto& [what, t, k] : {std::tuple{"tampered", tampered, key},
                                   std::tuple{"signed by another key", foreignToken, key},
                                   std::tuple{"truncated", token.substr(0, 40), key},
                                   std::tuple{"checked against another key", token,
                                              *reward::DecodePublicKey(other->PublicKey())}}) {
    EXPECT_FALSE(reward::Verify(t, k).has_value()) << what;
  }
}

TEST_F(AdServerTest, ARewardNamesAUserOnlyWithALiveSessionOfThatUser) {
  const std::string ann = NewUserSession("ann");
  const std::string bo = NewUserSession("bo");
  ASSERT_FALSE(ann.empty() || bo.empty());
  const std::string key = PublicKey();
  // The user a reward is granted for, as its token says; "?" when there is no reward.
  auto rewardedUser = [&](const Query& viewer) -> std::string {
    const std::string id = ServeVideo(viewer);
    // Each call serves a new video and moves the ad clock by exactly its watch time. The session
    // clock stays where it is, so no login expires between the cases.
    nowMs_ += 12'000;
    const Reply r = Call("/ads/reward", {{"id", id}});
    if (r.status != 200) return "?";
    const auto claim = reward::Verify(JsonOf(r)["token"].get<std::string>(), key);
    return claim ? claim->user : "?";
  };
  struct Case { const char* what; Query viewer; std::string user; };
  // An empty user still means that a reward was granted, just to nobody by name, since a missing
  // reward would show as "?". A bad user or session therefore costs the viewer the name in the
  // token and not the reward.
  const Case cases[] = {
      {"nobody named", {}, ""},
      {"the user's own session", {{"user", "ann"}, {"session", ann}}, "ann"},
      {"a name alone", {{"user", "ann"}}, ""},
      {"another user's session", {{"user", "ann"}, {"session", bo}}, ""},
      {"a made-up session", {{"user", "ann"}, {"session", std::string(64, '0')}}, ""},
      {"a name no account has", {{"user", "ann "}, {"session", ann}}, ""},
      {"a name too long to sign", {{"user", std::string(65, 'u')}, {"session", ann}}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(rewardedUser(c.viewer), c.user) << c.what;

  // This moves the session clock by a day; the ad clock alone would not age the login.
  now_ += 24 * 3600;  // the login's session has expired
  EXPECT_EQ(rewardedUser({{"user", "ann"}, {"session", ann}}), "") << "an expired session";
  EXPECT_EQ(rewardedUser({{"user", "ann"}, {"session", SessionOf("ann", "pw of ann")}}), "ann") << "the next login";
}

TEST_F(AdServerTest, CountsPerUnitAndDayAndKeepsItsKeyWithTheDatabase) {
  const std::string key = PublicKey();
  Call("/ads/banner", {{"unit", "banner-unit"}});
  Call("/ads/banner", {{"unit", "banner-unit"}});
  const std::string id = ServeVideo();
  nowMs_ = kStartMs + 12'000;
  Call("/ads/reward", {{"id", id}});
  Call("/ads/reward", {{"id", id}});  // refused: counts nothing
  service_->Stop();

  std::string error;
  auto storage = SqliteStorage::Open({(dir_.path() / "backend.db").string(), 5000, false}, &error);
  ASSERT_NE(storage, nullptr) << error;
  // Days are whole days since the epoch: 1'700'000'000'000 / 86'400'000 gives 19675. The start is
  // about 22:13 UTC, so the reward 12 seconds later falls on the same day.
  const int64_t day = kStartMs / (24 * 3600 * 1000);
  const auto banner = storage->AdCountsFor("banner-unit", day);
  const auto video = storage->AdCountsFor("video-unit", day);
  ASSERT_TRUE(banner.ok() && video.ok());
  EXPECT_EQ(banner.value.bannerImpressions, 2);
  EXPECT_EQ(banner.value.videoImpressions, 0);
  EXPECT_EQ(video.value.videoImpressions, 1);
  EXPECT_EQ(video.value.completedViews, 1);
  EXPECT_EQ(video.value.rewards, 1);
  EXPECT_EQ(storage->AdCountsFor("video-unit", day + 1).value.videoImpressions, 0);
  // Lets go of the database before the backend opens the same file again.
  storage.reset();

  StartBackend();
  EXPECT_EQ(PublicKey(), key) << "made once, then read back";
}

// The database the backend writes, read behind its back.
int64_t RowsOf(const std::filesystem::path& db, const char* table) {
  // Returns -1 when the database cannot be opened or queried, so a failure is not taken for an
  // empty table. The table name is joined into the SQL because a bound parameter cannot stand for
  // one; callers pass literals.
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return -1;
  sqlite3_stmt* count = nullptr;
  int64_t rows = -1;
  const std::string sql = std::string("SELECT COUNT(*) FROM ") + table;
  if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &count, nullptr) == SQLITE_OK && sqlite3_step(count) == SQLITE_ROW) {
    rows = sqlite3_column_int64(count, 0);
  }
  // The statement has to be finalized before the close, which otherwise reports the database as
  // busy. Finalizing null does nothing.
  sqlite3_finalize(count);
  sqlite3_close(handle);
  return rows;
}

TEST_F(AdServerTest, AServedVideoIsKeptOnlyForItsClaimWindowAndUnknownUnitsShareOneCount) {
  const auto db = dir_.path() / "backend.db";
  const std::string late = ServeVideo();
  // The second video is served 1 second before the first one's window ends. The 2 seconds added
  // next leave the first 1 second too old and the second 2 seconds old, so one row remains.
  nowMs_ += AdServer::kClaimWindowMs - 1000;
  const std::string onTime = ServeVideo();
  nowMs_ += 2000;  // past the first one's window, inside the second's
  EXPECT_EQ(Call("/ads/reward", {{"id", late}}).status, 404);
  EXPECT_EQ(RowsOf(db, "ad_views"), 1);
  nowMs_ += 12'000;
  EXPECT_EQ(Call("/ads/reward", {{"id", onTime}}).status, 200);
  // Served and never claimed, it goes as well once its window has passed.
  ServeVideo();
  // By now one view has been claimed and one has not, and both are past their window. After the
  // next video is served, its own row is the only one left.
  nowMs_ += AdServer::kClaimWindowMs + 60'000;
  ServeVideo();
  EXPECT_EQ(RowsOf(db, "ad_views"), 1);

  // Any text is a unit id to a caller, but only the inventory's units get rows of their own.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(Call("/ads/banner", {{"unit", "made-up-" + std::to_string(i)}}).status, 200);
  Call("/ads/banner", {{"unit", "banner-unit"}});
  service_->Stop();
  std::string error;
  auto storage = SqliteStorage::Open({db.string(), 5000, false}, &error);
  ASSERT_NE(storage, nullptr) << error;
  // The clock has moved by more than the claim window since the start, so the day is worked out
  // again from its present value.
  const int64_t day = nowMs_ / (24 * 3600 * 1000);
  EXPECT_EQ(storage->AdCountsFor(AdServer::kOtherUnits, day).value.bannerImpressions, 50);
  EXPECT_EQ(storage->AdCountsFor("made-up-1", day).value.bannerImpressions, 0);
  EXPECT_EQ(storage->AdCountsFor("banner-unit", day).value.bannerImpressions, 1);
  // An upper bound is enough here: video-unit has rows too, but 50 made-up units with a row each
  // would go far past it.
  EXPECT_LT(RowsOf(db, "ad_counts"), 10);  // not one for each made-up unit
}

class AdCapTest : public AdServerTest {
 protected:
  // The base version must run first, as it writes the ads folder and sets the clock. The caps are
  // small so that a few calls reach them.
  void Customise(BackendOptions& options) override {
    AdServerTest::Customise(options);
    options.ads.bannersPerMinute = 3;
    options.ads.videosPerMinute = 2;
  }
};

TEST_F(AdCapTest, OneAddressIsServedItsShareOfAdsAMinute) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Call("/ads/banner", {{"unit", "banner-unit"}}).status, 200);
  EXPECT_EQ(Call("/ads/banner", {{"unit", "banner-unit"}}).status, 429);
  // Videos have a cap of their own: two are still served although the banners are used up.
  ServeVideo();
  ServeVideo();
  EXPECT_EQ(Call("/ads/rewarded", {{"unit", "video-unit"}}).status, 429);
  // The refused third request left no view behind.
  EXPECT_EQ(RowsOf(dir_.path() / "backend.db", "ad_views"), 2);
  // A minute later on the ad clock both kinds are served again.
  nowMs_ += 60'000;
  EXPECT_EQ(Call("/ads/banner", {{"unit", "banner-unit"}}).status, 200);
  ServeVideo();
}

TEST(AdInventoryTest, RefusesWhatCannotBeServed) {
  struct Case { const char* name; const char* list; };
  const Case cases[] = {
      {"not JSON", "{"},
      {"a path outside the folder", R"({"banners": [{"id": "b", "image": "../b.png"}]})"},
      {"a missing file", R"({"banners": [{"id": "b", "image": "none.png"}]})"},
      {"a video that is not WebM", R"({"rewarded": [{"id": "v", "video": "b.png", "seconds": 5}]})"},
      {"no watch time", R"({"rewarded": [{"id": "v", "video": "v.webm"}]})"},
  };
  test::TempDir dir;
  // Both files exist, so the cases naming them fail for the stated reason and not because a file
  // is missing.
  Write(dir.path() / "b.png", "png");
  Write(dir.path() / "v.webm", "webm");
  for (const Case& c : cases) {
    Write(dir.path() / "inventory.json", c.list);
    std::string error;
    // A refusal must give both a null inventory and a message.
    EXPECT_EQ(AdInventory::Load(dir.path().string(), &error), nullptr) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  // The same folder loads once the list is valid, which shows that the refusals came from the
  // list. Width, height and click may be left out.
  Write(dir.path() / "inventory.json", R"({"banners": [{"id": "b", "image": "b.png"}]})");
  std::string error;
  EXPECT_NE(AdInventory::Load(dir.path().string(), &error), nullptr) << error;
}

}  // namespace
}  // namespace rumble::backend::testing
