/*
 * Keeps a bounded history of log lines in memory and can also print them through one spdlog logger
 * that all Log objects share. Info and Error both go through Write, which stores the line first
 * and prints it second, so Contains finds lines even when the console is off.
 */
#include "platform/core/log.h"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace rumble {

namespace {
std::shared_ptr<spdlog::logger> SharedConsole() {
  // One console sink for every engine of the process; spdlog serialises writes.
  static auto console = [] {
    auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    auto logger = std::make_shared<spdlog::logger>("rumble", sink);
    logger->set_pattern("%H:%M:%S.%e %^%l%$ %v");
    return logger;
  }();
  return console;
}
}  // namespace

Log::Log(std::string name, bool toConsole) : name_(std::move(name)), toConsole_(toConsole), logger_(SharedConsole()) {}
Log::~Log() = default;

void Log::Info(std::string_view text) { Write(LogLevel::Info, text); }
void Log::Error(std::string_view text) { Write(LogLevel::Error, text); }

void Log::Write(LogLevel level, std::string_view text) {
  // Makes room before adding, so at most kKeptLines lines stay: with 4000 kept, the next one
  // pushes out the oldest, and Contains no longer finds it.
  if (lines_.size() >= kKeptLines) lines_.pop_front();
  lines_.push_back({level, std::string(text)});
  if (!toConsole_) return;
  if (level == LogLevel::Error) logger_->error("[{}] {}", name_, text);
  else logger_->info("[{}] {}", name_, text);
}

bool Log::Contains(std::string_view needle, LogLevel level) const {
  for (auto& l : lines_) if (l.level == level && l.text.find(needle) != std::string::npos) return true;
  return false;
}
bool Log::Contains(std::string_view needle) const {
  for (auto& l : lines_) if (l.text.find(needle) != std::string::npos) return true;
  return false;
}

}  // namespace rumble
