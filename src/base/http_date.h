// Dates as HTTP writes them: the IMF-fixdate of RFC 9110, "Sun, 06 Nov 1994
// 08:49:37 GMT", the one form every sender must use. The two obsolete forms
// (RFC 850, asctime) are not read: a date in them is treated as no date.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane {

// Seconds since 1970-01-01 00:00:00 UTC; nullopt for anything but a valid
// IMF-fixdate (a day of the week, a real day of the month, hours to 23,
// minutes to 59, seconds to 60 for a leap second).
std::optional<int64_t> parse_http_date(std::string_view text);

}  // namespace corvane
