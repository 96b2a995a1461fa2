// Finding the installed product through the Windows Uninstall registry keys:
// before the installer runs (first install or upgrade) and after it (what to
// start).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/path.h"
#include "base/result.h"
#include "base/version.h"

namespace corvane {

// The installed product, as its Uninstall entry describes it.
struct InstalledApp {
    Path executable;                             // an existing file
    std::optional<std::string> display_version;  // the entry's DisplayVersion, when it has one
};

// The installed product, or nullopt. Searches the Uninstall keys of the
// current user, of the machine, and of the machine's 32-bit view, in that
// order, and returns the first entry whose candidate names an existing
// file. Keys and values that cannot be opened or read are skipped; the
// search itself never fails.
std::optional<InstalledApp> find_installed_app();

// The rules applied to one Uninstall entry's values, apart from the registry.

// "Corvane", or "Corvane" followed by a blank and an ASCII digit (a version);
// case-sensitive.
bool is_product_display_name(std::string_view display_name);

// The executable path inside a DisplayIcon value: white space and double
// quotes stripped at both ends, and a trailing icon index (",0", ",-101")
// cut off when the text after the last comma is a signed 32-bit number.
// A comma that belongs to a folder name is kept.
std::string executable_from_display_icon(std::string_view display_icon);

// The folder named by an InstallLocation value: white space and double
// quotes stripped at both ends.
std::string folder_from_install_location(std::string_view install_location);

// True when the last path component has the extension "exe" in any letter
// case, with at least one character before its dot.
bool has_exe_extension(std::string_view path);

// Whether a downloaded installer may run over what is installed. A first
// install needs no version. Over an installed copy the installer's version
// must be readable (else VERSION_UNREADABLE_MESSAGE) and not older than the
// entry's DisplayVersion, unless `allow_downgrade` (the person running the
// setup asked for it): "The downloaded installer is older than the
// installed Corvane ({installer} < {installed}). It was not run." An entry
// without a DisplayVersion that reads as a version gives nothing to compare.
Status judge_installer_version(const std::optional<Version>& installer, const std::optional<InstalledApp>& installed,
                               bool allow_downgrade);

// "version: installer {a}, installed {b}": the installer's version or
// "unknown"; the installed entry's DisplayVersion as it reads, "unknown" when
// it has none, or "none" on a first install.
std::string version_line(const std::optional<Version>& installer, const std::optional<InstalledApp>& installed);

// True for a path that does not depend on the current folder: "X:\…" or a
// network or device path beginning with two backslashes.
bool is_absolute_windows_path(std::string_view path);

}  // namespace corvane
