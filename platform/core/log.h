#pragma once
// The engine's log: information and error lines, written through spdlog to
// standard error and kept in memory so tests can read them back.
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/fmt/fmt.h>

namespace spdlog { class logger; }

namespace rumble {

enum class LogLevel { Info, Error };

struct LogLine {
  LogLevel level;
  std::string text;
};

class Log {
 public:
  // `name` prefixes every line (one engine per client makes several logs in one process).
  explicit Log(std::string name, bool toConsole = true);
  ~Log();

  void Info(std::string_view text);
  void Error(std::string_view text);
  template <class... A> void Info(fmt::format_string<A...> f, A&&... a) { Info(std::string_view(fmt::format(f, std::forward<A>(a)...))); }
  template <class... A> void Error(fmt::format_string<A...> f, A&&... a) { Error(std::string_view(fmt::format(f, std::forward<A>(a)...))); }

  // Whether lines also go to standard error; headless bots keep quiet by default.
  void SetConsole(bool on) { toConsole_ = on; }
  const std::deque<LogLine>& Lines() const { return lines_; }
  // True if any kept line of that level contains `needle`.
  bool Contains(std::string_view needle, LogLevel level) const;
  bool Contains(std::string_view needle) const;
  void Clear() { lines_.clear(); }

 private:
  void Write(LogLevel level, std::string_view text);
  std::string name_;
  bool toConsole_;
  std::shared_ptr<spdlog::logger> logger_;
  std::deque<LogLine> lines_;
  static constexpr size_t kKeptLines = 4000;
};

}  // namespace rumble
