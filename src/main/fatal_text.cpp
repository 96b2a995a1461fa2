// The texts of the fatal-error report.
#include "base/text.h"
#include "main/fatal_report.h"

namespace corvane {

// Keeps a multi-line message in one log entry. Each line feed is replaced separately, so the blank
// line in an internal fault's message becomes " /  / ".
std::string one_line_message(std::string_view message)
{
    return replace_all(message, "\n", " / ");
}

std::string fatal_box_text(std::string_view message, std::string_view log_path)
{
    return std::string(message) + "\n\n日志 / log file:\n" + std::string(log_path);
}

std::string internal_fault_message(const Fault& fault)
{
    return "安装程序内部出错 / Setup hit an internal error.\n\n" + fault.payload +
           "\nat " + fault.location;
}

}  // namespace corvane
