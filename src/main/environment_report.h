// The start-up entry that describes the machine: one log entry with eight
// indented lines (exe, windows, arch, session, dwm, temp, proxy env, proxy sys).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Reads the facts and writes the entry with log_message. Never fails: every
// fact that cannot be read has its own replacement text.
void write_environment_report();

// The values read from "SOFTWARE\Microsoft\Windows NT\CurrentVersion".
struct WindowsVersionValues {
    std::string product_name;
    std::string display_version;
    std::string current_build;
    uint32_t ubr = 0;
};

struct EnvironmentFacts {
    std::string exe;                              // display form, or "<unavailable: {error}>"
    std::optional<WindowsVersionValues> windows;  // nullopt: the key could not be opened
    std::optional<std::string> arch;              // PROCESSOR_ARCHITECTURE
    std::optional<std::string> native_arch;       // PROCESSOR_ARCHITEW6432
    bool remote_session = false;
    std::optional<bool> composition;  // nullopt: the system could not tell
    std::string temp;
    std::optional<std::string> https_proxy;
    std::optional<std::string> http_proxy;
    std::string system_proxy = "none";  // system_proxy_text of the user's system settings
};

std::string format_environment_report(const EnvironmentFacts& facts);

// "{ProductName} {DisplayVersion} (build {CurrentBuild}.{UBR})". Builds from
// 22000 on are Windows 11 even where ProductName still says Windows 10.
std::string windows_version_text(const WindowsVersionValues& values);

// The proxy address without any user name and password, so that no proxy
// password reaches the log: everything between the scheme and the last "@"
// is left out, however the rest parses. A value whose scheme or host is not
// plainly readable is shown as "<set, not shown>"; an empty value stays empty.
std::string redact_proxy_credentials(std::string_view proxy);

}  // namespace corvane
