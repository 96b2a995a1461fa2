// Reads the facts of the environment entry from the system.
#include "main/environment_report.h"

#include "log/setup_log.h"
#include "net/system_proxy_rules.h"
#include "platform/desktop.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/system_proxy.h"

namespace corvane {
namespace {

// Gives nullopt only when the key itself cannot be opened. A missing value becomes empty text or 0
// instead, so the others are still reported: build "22631" without a UBR reads "(build 22631.0)".
std::optional<WindowsVersionValues> read_windows_version()
{
    const std::optional<platform::RegistryKey> key = platform::RegistryKey::open(
        platform::RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
    if (!key)
        return std::nullopt;
    WindowsVersionValues values;
    values.product_name = key->read_string("ProductName").value_or("");
    values.display_version = key->read_string("DisplayVersion").value_or("");
    values.current_build = key->read_string("CurrentBuild").value_or("");
    values.ubr = key->read_dword("UBR").value_or(0);
    return values;
}

}  // namespace

void write_environment_report()
{
    EnvironmentFacts facts;
    const Result<Path> exe = platform::running_executable_path();
    facts.exe = exe.ok() ? display_path(exe.value()) : "<unavailable: " + exe.message() + ">";
    facts.windows = read_windows_version();
    facts.arch = platform::environment_variable("PROCESSOR_ARCHITECTURE");
    // Windows sets this variable only for a 32-bit process on a 64-bit system; left unset, it is
    // printed as "same".
    facts.native_arch = platform::environment_variable("PROCESSOR_ARCHITEW6432");
    facts.remote_session = platform::is_remote_session();
    facts.composition = platform::desktop_composition_enabled();
    facts.temp = display_path(platform::temp_dir());
    // Both proxy values are held here as read and may contain a password.
    // format_environment_report redacts them, so these facts must reach the log only through it.
    facts.https_proxy = platform::environment_variable("HTTPS_PROXY");
    facts.http_proxy = platform::environment_variable("HTTP_PROXY");
    facts.system_proxy = system_proxy_text(platform::system_proxy_settings());
    log_indented_lines(format_environment_report(facts));
}

}  // namespace corvane
