// What a hostile client can make the backend do before and around a request: heads without
// end, slow connections, smuggled bodies, odd names and values. Raw requests go through a
// socket where the connection matters, and through Exchange where only the bytes do.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "backend_fixture.h"

namespace rumble::backend::testing {
namespace {

using nlohmann::json;
json Parse(const Reply& reply) { return json::parse(reply.body); }

// A TCP connection to 127.0.0.1:port from the given loopback source address.
class RawConnection {
 public:
  RawConnection(int port, const char* from = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~RawConnection() { close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool Connected() const { return connected_; }
  // False once the server has stopped taking bytes (it closed the connection).
  bool Send(const std::string& bytes) { return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) > 0; }
  
  // Everything until the server closes, or what came within `seconds`.
  std::string ReadUntilClosed(double seconds = 5.0) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  bool Closed() const { return closed_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
};

std::string Head(const std::string& target, const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: backend\r\nAuthorization: " + web_api::BasicAuthorization(kCredential) +
         "\r\n" + extra + "\r\n";
}

int StatusOf(const std::string& reply) {
  return reply.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(reply.substr(9, 3)) : 0;
}

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ServingTest : public BackendTest {
 protected:
  void Customise(BackendOptions& options) override {
    options.threads = 0;
    options.http.requestSeconds = 5;
    options.http.maxConnectionsPerAddress = 20;
    options.roomRegistrationsPerMinute = 3;
    options.maxListedRooms = 2;
  }
};

TEST_F(ServingTest, HeadsOverTheCapsAreRefusedAndTheConnectionClosed) {
  struct Case {
    const char* what;
    std::string extra;
    int status;
  };
  const Case cases[] = {
      {"too many headers", [] {
         std::string h;
         for (int i = 0; i < 200; ++i) h += "X-" + std::to_string(i) + ": 1\r\n";
         return h;
       }(), 431},
      {"too many header bytes", "X-Big: " + std::string(20000, 'a') + "\r\n", 431},
  };
  for (const auto& c : cases) {
    RawConnection raw(service_->Port());
    ASSERT_TRUE(raw.Connected());
    raw.Send(Head("/getdata.php", c.extra));
    const std::string reply = raw.ReadUntilClosed();
    EXPECT_EQ(StatusOf(reply), c.status) << c.what;
    EXPECT_TRUE(raw.Closed()) << c.what;
  }
  // A header block without end is cut off at the cap, not read for ever.
  RawConnection endless(service_->Port());
  endless.Send("GET /getdata.php HTTP/1.1\r\n");
  const std::string line = "X-Again: " + std::string(1000, 'b') + "\r\n";
  bool refused = false;
  for (int i = 0; i < 10000 && !refused; ++i) refused = !endless.Send(line);
  EXPECT_EQ(StatusOf(endless.ReadUntilClosed()), 431);
  // A request line without end as well.
  RawConnection longLine(service_->Port());
  longLine.Send("GET /" + std::string(40000, 'c'));
  EXPECT_EQ(StatusOf(longLine.ReadUntilClosed()), 414);
  EXPECT_EQ(Call("/getdata.php").status, 200);
}

TEST_F(ServingTest, SlowConnectionsNeitherStallOthersNorStayForEver) {
  // Ten addresses, each at its cap of connections that stop half-way through their head.
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int a = 2; a < 12; ++a) {
    const std::string from = "127.0.0." + std::to_string(a);
    for (int i = 0; i < 20; ++i) {
      slow.push_back(std::make_unique<RawConnection>(service_->Port(), from.c_str()));
      ASSERT_TRUE(slow.back()->Connected());
      slow.back()->Send("GET /getdata.php HTTP/1.1\r\nHost: b");
    }
  }
  // Everyone else is served meanwhile (and once this is answered, the connections before it
  // have all been taken in).
  EXPECT_EQ(Call("/getdata.php").status, 200);
  // One more from a full address is turned away at once.
  RawConnection over(service_->Port(), "127.0.0.2");
  EXPECT_EQ(StatusOf(over.ReadUntilClosed()), 503);

  // Each slow request has a deadline however it dribbles its bytes.
  RawConnection dribble(service_->Port());
  for (int i = 0; i < 100 && !dribble.Closed(); ++i) {
    if (!dribble.Send("X")) break;
    dribble.ReadUntilClosed(0.1);
  }
  EXPECT_TRUE(dribble.Closed());
}

TEST_F(ServingTest, RequestsAreCheckedBeforeTheyReachARoute) {
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"a body on a GET", Head("/getdata.php", "Content-Length: 5\r\n") + "hello", 400},
      {"a chunked GET", Head("/getdata.php", "Transfer-Encoding: chunked\r\n") + "0\r\n\r\n", 400},
      {"a POST", "POST /getdata.php HTTP/1.1\r\nHost: b\r\nContent-Length: 0\r\n\r\n", 405},
      {"a raw = in a value", Head("/UpdateScore.php?name=a=b&points=1"), 400},
      {"a NUL in a name", Head("/insertUser.php?username=a%00b&password=pw"), 400},
      {"a tab in a name", Head("/insertUser.php?username=a%09b&password=pw"), 400},
      {"a line break in a room code", Head("/insertRoom.php?roompassword=r%0Ax"), 400},
      {"DEL in a name", Head("/insertUser.php?username=a%7Fb&password=pw"), 400},
      {"a C1 control in a name", Head("/insertUser.php?username=a%C2%85b&password=pw"), 400},
      {"an escaped = in a value", Head("/insertUser.php?username=a%3Db&password=pw"), 200},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusOf(service_->Exchange(c.request)), c.status) << c.what;

  // A body smuggled after a GET is not run as a second request.
  const std::string smuggled = Head("/insertRoom.php?roompassword=x");
  const std::string reply = service_->Exchange(
      Head("/getdata.php", "Content-Length: " + std::to_string(smuggled.size()) + "\r\n") + smuggled);
  EXPECT_EQ(CountOf(reply, "HTTP/1.1 "), 1);
  EXPECT_EQ(Call("/GetRoomsList.php").body, "[]");
}

TEST_F(ServingTest, ARequestWhoseLengthIsGivenTwiceOrTwoWaysIsRefused) {
  // The smuggled request would register a room if its bytes were taken for one.
  const std::string smuggled = Head("/insertRoom.php?roompassword=smuggled");
  const std::string n = std::to_string(smuggled.size());
  struct Case {
    const char* what;
    std::string framing;
  };
  const Case cases[] = {
      {"0 then N", "Content-Length: 0\r\nContent-Length: " + n + "\r\n"},
      {"N then 0", "Content-Length: " + n + "\r\nContent-Length: 0\r\n"},
      {"another case and spaces", "content-length: 0\r\nCONTENT-LENGTH:   " + n + "  \r\n"},
      {"the same length twice", "Content-Length: 0\r\nContent-Length: 0\r\n"},
      {"a list of lengths", "Content-Length: 0, " + n + "\r\n"},
      {"a length and chunks", "Content-Length: 0\r\nTransfer-Encoding: chunked\r\n"},
      {"chunks twice", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n"},
  };
  for (const auto& c : cases) {
    const std::string request = Head("/getdata.php", c.framing) + smuggled;
    const std::string reply = service_->Exchange(request);
    EXPECT_EQ(StatusOf(reply), 400) << c.what;
    EXPECT_EQ(CountOf(reply, "HTTP/1.1 "), 1) << c.what;
    // Over a connection, with the head and the body in two segments.
    RawConnection raw(service_->Port());
    ASSERT_TRUE(raw.Connected());
    raw.Send(Head("/getdata.php", c.framing));
    std::string over = raw.ReadUntilClosed(0.05);
    raw.Send(smuggled);
    over += raw.ReadUntilClosed();
    EXPECT_EQ(StatusOf(over), 400) << c.what;
    EXPECT_EQ(CountOf(over, "HTTP/1.1 "), 1) << c.what;
    EXPECT_TRUE(raw.Closed()) << c.what;
  }
  EXPECT_EQ(Call("/GetRoomsList.php").body, "[]");
}

TEST_F(ServingTest, RoomRegistrationsAreCappedPerMinuteAndTheListStaysShort) {
  for (const char* code : {"R1", "R2", "R3"}) ASSERT_EQ(AddRoom(code).status, 200);
  EXPECT_EQ(AddRoom("R4").status, 429);
  now_ += 60;
  EXPECT_EQ(AddRoom("R5").status, 200);
  const json rooms = Parse(Call("/GetRoomsList.php"));
  ASSERT_EQ(rooms.size(), 2u);  // the newest
  EXPECT_EQ(rooms[0]["Code"], "R3");
  EXPECT_EQ(rooms[1]["Code"], "R5");
}


// One GET from the given loopback source address; the connection closes after it.
Reply GetFrom(int port, const char* from, const std::string& target) {
  RawConnection raw(port, from);
  raw.Send(Head(target, "Connection: close\r\n"));
  const std::string reply = raw.ReadUntilClosed();
  const auto body = reply.find("\r\n\r\n");
  return {StatusOf(reply), body == std::string::npos ? "" : reply.substr(body + 4)};
}

class RoomListTest : public BackendTest {
 protected:
  void Customise(BackendOptions& options) override {
    options.roomRegistrationsPerMinute = 1000;
    options.openRoomsPerAddress = 3;
    options.maxListedRooms = 4;
  }
};

TEST_F(RoomListTest, AFewAddressesCannotHideTheRoomsPeoplePlayIn) {
  ASSERT_EQ(AddRoom("REAL").status, 200);
  ASSERT_EQ(Count("REAL", "increase").body, "1");
  // Four addresses register all the rooms they may, and nobody joins them.
  for (int a = 2; a < 6; ++a) {
    const std::string from = "127.0.0." + std::to_string(a);
    for (int i = 0; i < 3; ++i) {
      const std::string code = "F" + std::to_string(a) + std::to_string(i);
      EXPECT_EQ(GetFrom(service_->Port(), from.c_str(), RequestTarget("/insertRoom.php", {{"roompassword", code}})).status,
                200);
    }
    EXPECT_EQ(GetFrom(service_->Port(), from.c_str(), RequestTarget("/insertRoom.php", {{"roompassword", "MORE"}})).status,
              429)
        << from;
  }
  // The room with a player is listed, then the newest empty ones, in the order they came.
  const json rooms = Parse(Call("/GetRoomsList.php"));
  ASSERT_EQ(rooms.size(), 4u);
  EXPECT_EQ(rooms[0]["Code"], "REAL");
  EXPECT_EQ(rooms[0]["Players"], 1);
  EXPECT_EQ(rooms[3]["Code"], "F52");
  // Once its rooms are gone, an address may open others.
  now_ += kRoomTtl + 1;
  EXPECT_EQ(GetFrom(service_->Port(), "127.0.0.2", RequestTarget("/insertRoom.php", {{"roompassword", "NEXT"}})).status,
            200);
}

class TrustedFrontTest : public RoomListTest {
 protected:
  void Customise(BackendOptions& options) override {
    RoomListTest::Customise(options);
    options.http.trustedProxies = {"127.0.0.9"};
  }
};

TEST_F(TrustedFrontTest, BrowsersBehindATrustedFrontCountByTheAddressItNames) {
  auto open = [&](const char* from, const std::string& realIp, const std::string& code) {
    RawConnection raw(service_->Port(), from);
    raw.Send(Head(RequestTarget("/insertRoom.php", {{"roompassword", code}}),
                  "Connection: close\r\nX-Real-IP: " + realIp + "\r\n"));
    return StatusOf(raw.ReadUntilClosed());
  };
  // Through the front, each browser has a share of its own...
  for (int i = 0; i < 3; ++i) EXPECT_EQ(open("127.0.0.9", "203.0.113.7", "A" + std::to_string(i)), 200);
  EXPECT_EQ(open("127.0.0.9", "203.0.113.7", "A3"), 429);
  EXPECT_EQ(open("127.0.0.9", "203.0.113.8", "B0"), 200);
  // ...while the header of anyone else is not believed.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(open("127.0.0.8", "203.0.113." + std::to_string(20 + i), "C" + std::to_string(i)), 200);
  EXPECT_EQ(open("127.0.0.8", "203.0.113.30", "C3"), 429);
}

size_t ThreadsOfThisProcess() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// As many connections as the descriptor limit allows (each takes two here: ours and the
// server's), up to `wanted`, after raising the soft limit to the hard one.
size_t ConnectionsWeMayOpen(size_t wanted) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  const size_t room = limit.rlim_cur > 400 ? (limit.rlim_cur - 400) / 2 : 0;
  return std::min(wanted, room);
}

class CrowdTest : public BackendTest {
 protected:
  void Customise(BackendOptions& options) override {
    options.threads = 8;
    options.http.requestSeconds = 60;  // the slow ones stay for the whole test
    options.http.maxConnectionsPerAddress = 32;
  }
};

TEST_F(CrowdTest, ThousandsOfSlowConnectionsFromManyAddressesCostNoThreads) {
  const size_t wanted = ConnectionsWeMayOpen(3000);
  ASSERT_GE(wanted, 500u) << "too few file descriptors for a crowd";
  ASSERT_EQ(Call("/getdata.php").status, 200);
  const size_t threadsBefore = ThreadsOfThisProcess();

  // 30 connections from each of 127.0.1.1, 127.0.1.2, ...: within the per-address cap,
  // each stopped half-way through its head.
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (size_t i = 0; i < wanted; ++i) {
    const size_t address = i / 30;
    const std::string from = "127.0." + std::to_string(1 + address / 250) + "." + std::to_string(1 + address % 250);
    slow.push_back(std::make_unique<RawConnection>(service_->Port(), from.c_str()));
    ASSERT_TRUE(slow.back()->Connected()) << i << " from " << from;
    ASSERT_TRUE(slow.back()->Send("GET /getdata.php HTTP/1.1\r\nHost: b"));
  }
  // Twice: once as they wait, once after each has sent one more byte.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 5; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const Reply reply = i % 2 == 0 ? Call("/getdata.php") : Count("none", "Check");
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      EXPECT_EQ(reply.status, i % 2 == 0 ? 200 : 404) << "round " << round;
      EXPECT_LT(seconds, 1.0) << "round " << round << ", request " << i;
    }
    for (auto& connection : slow) connection->Send("a");
  }
  // The crowd holds no thread of its own: at most the request pool has grown to its cap.
  EXPECT_LE(ThreadsOfThisProcess(), threadsBefore + 8);
  // They are all still there, waiting for the rest of their heads.
  size_t open = 0;
  for (auto& connection : slow) open += connection->Send("b") ? 1 : 0;
  EXPECT_EQ(open, slow.size());
}

}  // namespace
}  // namespace rumble::backend::testing
