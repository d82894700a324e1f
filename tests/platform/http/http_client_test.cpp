// The GET client against a cpp-httplib server on 127.0.0.1.
#include "platform/http/http_client.h"
#include "platform/http/request_queue.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace rumble::http {
namespace {

using namespace std::chrono_literals;

// GoogleTest builds a new fixture object for each test, so release_ and counted_ start again at
// false and 0, and one test's server state cannot leak into the next.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("auth=" + req.get_header_value("Authorization") +
                          " q=" + req.get_param_value("q"),
                      "text/plain");
    });
    server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("nothing here", "text/plain");
    });
    server_.Get("/teapot", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("", "text/plain");
    });
    server_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(kMaxBodyBytes + 1, 'x'), "text/plain");
    });
    server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      // Holds the reply until the test ends (at most five seconds).
      std::unique_lock lock(mutex_);
      // The predicate makes a release that came before the wait count as well, and keeps a
      // spurious wakeup from answering early.
      released_.wait_for(lock, 5s, [this] { return release_; });
      res.set_content("late", "text/plain");
    });
    server_.Get("/count", [this](const httplib::Request&, httplib::Response& res) {
      counted_++;
      res.set_content("counted", "text/plain");
    });
    // Binding on this thread, before the server thread starts, means port_ is known by the time a
    // test calls Url. The system picks a free port, so no fixed number can clash with another
    // process.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    // listen_after_bind blocks for as long as the server runs, so it needs its own thread. The
    // loop below keeps the test body from starting before the server reports that it is running.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }

  // The release comes first: a handler still waiting in /slow would otherwise keep its worker
  // thread busy, and the join would wait with it until the five seconds ran out.
  void TearDown() override {
    {
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
    server_.stop();
    thread_.join();
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable released_;
  // Guarded by mutex_ and used as a one-way latch: once true it stays true for the rest of the
  // test.
  bool release_ = false;
  // Atomic because the handler runs on a server thread while the test reads the count on its own.
  std::atomic<int> counted_{0};

  // Lets /slow answer in the middle of a test. TearDown sets the same latch again, which changes
  // nothing.
  void Release() {
    {
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
  }
};

TEST_F(HttpClientTest, ReturnsStatusAndBodyAndSendsTheHeaders) {
  // The server decodes the query: "+" becomes a space and "%26" an ampersand. Getting "a b&c" back
  // shows that the client sent the address as written and did not escape it a second time.
  const HttpResult result =
      HttpGet(Url("/echo?q=a+b%26c"), {{"Authorization", "Basic Zm9vOmJhcg=="}}, 2s);
  EXPECT_TRUE(result.replied());
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.reason, "OK");
  EXPECT_EQ(result.body, "auth=Basic Zm9vOmJhcg== q=a b&c");
  EXPECT_EQ(result.error, "");
}

TEST_F(HttpClientTest, ErrorStatusesAreRepliesWithTheirReason) {
  const HttpResult missing = HttpGet(Url("/missing"), {}, 2s);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.reason, "Not Found");
  EXPECT_EQ(missing.body, "nothing here");
  EXPECT_EQ(missing.error, "");

  // The handler sets just the number 500, so the phrase checked below comes from the status line
  // that the server writes.
  const HttpResult failed = HttpGet(Url("/teapot"), {}, 2s);
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.reason, "Internal Server Error");
}

TEST_F(HttpClientTest, ATimeOutIsAFailureWithoutAReply) {
  const HttpResult result = HttpGet(Url("/slow"), {}, 200ms);
  EXPECT_FALSE(result.replied());
  EXPECT_EQ(result.body, "");
  // The first letter is left out so that both "Timed out" and "timed out" match.
  EXPECT_NE(result.error.find("imed out"), std::string::npos) << result.error;
}

TEST_F(HttpClientTest, AnOversizedBodyIsRefused) {
  // The body is one byte over kMaxBodyBytes, the smallest size that must fail. What had arrived by
  // then is dropped, not returned as a cut-off body.
  const HttpResult result = HttpGet(Url("/big"), {}, 5s);
  EXPECT_FALSE(result.replied());
  EXPECT_TRUE(result.body.empty());
  EXPECT_NE(result.error.find("larger"), std::string::npos) << result.error;
}

TEST_F(HttpClientTest, AQueueHandsOverItsRepliesInOrderThroughPoll) {
  RequestQueue queue(1s);
  std::vector<std::string> replies;
  // The vector has no lock, so this relies on the callbacks running inside Poll, on the test's own
  // thread.
  auto keep = [&](HttpResult r) { replies.push_back(std::to_string(r.status) + " " + r.body); };
  queue.Get(Url("/slow"), {}, 5s, keep);
  queue.Get(Url("/echo?q=x"), {{"Authorization", "a"}}, 5s, keep);
  queue.Get(Url("/missing"), {}, 5s, keep);
  // The caller is not held while the server keeps its first answer back.
  EXPECT_EQ(queue.Poll(), 0u);
  EXPECT_EQ(queue.Outstanding(), 3u);
  Release();
  const auto until = std::chrono::steady_clock::now() + 5s;
  // The deadline turns a lost reply into a failed comparison below instead of an endless loop.
  while (replies.size() < 3 && std::chrono::steady_clock::now() < until) {
    queue.Poll();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(replies, (std::vector<std::string>{"200 late", "200 auth=a q=x", "404 nothing here"}));
  EXPECT_EQ(queue.Outstanding(), 0u);
}

TEST_F(HttpClientTest, AClosingQueueSendsWhatIsLeftWithinItsLimitAndCallsNothingBack) {
  // Declared outside the block so that it outlives the queue, whose callbacks hold a reference to
  // it.
  bool called = false;
  {
    // The end of this block destroys the queue, and 300 ms is all the time it then has. /slow is
    // queued last so that it cannot hold up the two /count requests, which must both reach the
    // server although Poll is never called.
    RequestQueue queue(300ms);
    queue.Get(Url("/count"), {}, 5s, [&](HttpResult) { called = true; });
    queue.Get(Url("/count"), {}, 5s, [&](HttpResult) { called = true; });
    // Cut short by the limit: the close does not wait for the server's answer.
    queue.Get(Url("/slow"), {}, 5s, [&](HttpResult) { called = true; });
  }
  EXPECT_EQ(counted_.load(), 2);
  EXPECT_FALSE(called);
}

TEST(HttpClient, AClosedPortIsAFailedConnection) {
  // Take a free port from the kernel and close it again, so nothing listens there.
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port asks the kernel to choose one. getsockname then reads the choice back in
  // network byte order, hence the ntohs when the address is built.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  ASSERT_EQ(getsockname(sock, reinterpret_cast<sockaddr*>(&address), &size), 0);
  close(sock);

  const HttpResult result =
      HttpGet("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x", {}, 2s);
  EXPECT_FALSE(result.replied());
  EXPECT_FALSE(result.error.empty());
}

TEST(HttpClient, AMalformedAddressIsAFailure) {
  // An empty string, text without a scheme, and a well-formed address whose scheme is not HTTP
  // must each give an error text, not a reply.
  for (const char* url : {"", "not a url", "ftp://127.0.0.1/file"}) {
    const HttpResult result = HttpGet(url, {}, 1s);
    EXPECT_FALSE(result.replied()) << url;
    EXPECT_FALSE(result.error.empty()) << url;
  }
}

}  // namespace
}  // namespace rumble::http
