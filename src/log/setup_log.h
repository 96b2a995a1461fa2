// The setup log: one plain-text UTF-8 file in the user's temporary folder,
// the program's only diagnostic channel. Every entry is written straight to
// the file, so the process may end right after logging without losing it.
#pragma once

#include <string>
#include <string_view>

#include "base/path.h"
#include "platform/system.h"

namespace corvane {

inline constexpr std::string_view LOG_FILE_NAME = "CorvaneOnlineSetup.log";
inline constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// The temporary folder joined with the log's file name, computed on every
// call; empty when the system names no temporary folder.
Path log_file_path();

// Empties the log, leaving only the byte-order mark: truncated in place, so
// that a program holding the old log open (a viewer, the previous setup)
// does not take the new entries with it; deleted and created anew only when
// it cannot be truncated. Failures are ignored. Called once, at the start of
// a top-level run. Nothing happens when there is no temporary folder.
void reset_log();

// Appends "[{stamp}] {text}\r\n" with one write, control characters in
// `text` escaped (escape_control_characters): much of what is logged came
// from outside (server answers, addresses, paths, environment values), and
// one call must stay one entry. Callable from any thread; never fails for
// the caller (a failed write, or no temporary folder, loses the entry
// silently).
void log_message(std::string_view text) noexcept;

// The same for an entry of several lines: each "\r\n" followed by two
// spaces starts an indented line of the entry; every other control
// character is escaped. An indented line can never pass for an entry.
void log_indented_lines(std::string_view text) noexcept;

// "2025-03-04 09:05:07.042".
std::string format_log_stamp(const platform::LocalTime& time);

}  // namespace corvane
