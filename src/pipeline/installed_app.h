// Finding the installed product through the Windows Uninstall registry keys:
// before the installer runs (first install or upgrade) and after it (what to
// start).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/path.h"

namespace corvane {

// The full path of the installed product's executable, or nullopt. Searches
// the Uninstall keys of the current user, of the machine, and of the
// machine's 32-bit view, in that order, and returns the first entry's
// candidate that names an existing file. Keys and values that cannot be
// opened or read are skipped; the search itself never fails.
std::optional<Path> find_installed_app();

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

// True for a path that does not depend on the current folder: "X:\…" or a
// network or device path beginning with two backslashes.
bool is_absolute_windows_path(std::string_view path);

}  // namespace corvane
