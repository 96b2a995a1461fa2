#include "pipeline/installed_app.h"

#include "base/contract.h"
#include "platform/folders.h"
#include "platform/registry.h"

namespace corvane {
namespace {

struct UninstallRoot {
    platform::RegistryRoot root;
    std::string_view subkey;
};

// Opened without a registry-view flag: a 64-bit setup sees the native view in
// the first two, and the third reaches 32-bit registrations explicitly.
constexpr UninstallRoot UNINSTALL_ROOTS[] = {
    {platform::RegistryRoot::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {platform::RegistryRoot::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {platform::RegistryRoot::LocalMachine, "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
};

// A candidate counts only as an absolute path to an existing file: a relative
// one (an empty InstallLocation among them) would be looked up in whatever
// folder the setup was started from, and could start a stranger's program.
std::optional<Path> existing_file(Path candidate)
{
    if (!is_absolute_windows_path(display_path(candidate)) || !platform::is_existing_file(candidate))
        return std::nullopt;
    return candidate;
}

// The executable an Uninstall entry names, if the product's entry (checked
// by the caller) names one that exists: DisplayIcon first, then InstallLocation.
std::optional<Path> product_executable(const platform::RegistryKey& entry)
{
    if (const std::optional<std::string> icon = entry.read_string("DisplayIcon")) {
        const std::string executable = executable_from_display_icon(*icon);
        if (has_exe_extension(executable)) {
            if (std::optional<Path> found = existing_file(path_from_utf8(executable)))
                return found;
        }
    }
    if (const std::optional<std::string> location = entry.read_string("InstallLocation")) {
        const Path folder = path_from_utf8(folder_from_install_location(*location));
        if (std::optional<Path> found = existing_file(folder / PRODUCT_EXECUTABLE))
            return found;
    }
    return std::nullopt;
}

}  // namespace

std::optional<InstalledApp> find_installed_app()
{
    for (const UninstallRoot& root : UNINSTALL_ROOTS) {
        const std::optional<platform::RegistryKey> uninstall = platform::RegistryKey::open(root.root, root.subkey);
        if (!uninstall)
            continue;
        for (const std::string& name : uninstall->subkey_names()) {
            const std::optional<platform::RegistryKey> entry = uninstall->open_subkey(name);
            if (!entry)
                continue;
            const std::optional<std::string> display_name = entry->read_string("DisplayName");
            if (!display_name || !is_product_display_name(*display_name))
                continue;
            if (std::optional<Path> found = product_executable(*entry))
                return InstalledApp{std::move(*found), entry->read_string("DisplayVersion")};
        }
    }
    return std::nullopt;
}

}  // namespace corvane
