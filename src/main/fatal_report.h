// The fatal-error report: how the program tells the user and the log that it
// cannot go on, and its wiring into the handling of internal faults.
#pragma once

#include <string>
#include <string_view>

#include "base/fault.h"

namespace corvane {

inline constexpr std::string_view FATAL_BOX_CAPTION = "Corvane Setup";

// Logs "FATAL: {message on one line}", then, unless silent_mode is set, shows
// the bilingual error box with the log path and waits until it is dismissed.
// Callable from any thread.
void report_fatal(std::string_view message);

// From here on every internal fault (a broken invariant, an exception that
// escapes a thread, a crash) is reported with report_fatal, then handed to
// the fault hook installed before, and the process ends at once.
void install_fault_report();

// The message with every line feed replaced by " / ".
std::string one_line_message(std::string_view message);

// "{message}\n\n日志 / log file:\n{log path}"
std::string fatal_box_text(std::string_view message, std::string_view log_path);

// "安装程序内部出错 / Setup hit an internal error.\n\n{payload}\nat {location}"
std::string internal_fault_message(const Fault& fault);

}  // namespace corvane
