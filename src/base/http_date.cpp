/*
 * Turns one fixed-width date text into seconds since 1970, with no use of locale or time zone.
 * parse_http_date checks length and punctuation, reads each field at its offset, checks the
 * ranges, then adds the time of day to the day count from days_since_epoch.
 */
#include "base/http_date.h"

#include <array>

#include "base/text.h"

namespace corvane {
namespace {

constexpr std::array<std::string_view, 7> DAY_NAMES = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 12> MONTH_NAMES = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A field of ASCII digits; the date's shape fixes its width.
std::optional<int> digits(std::string_view text)
{
    const std::optional<uint32_t> value = parse_decimal_digits<uint32_t>(text);
    return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

bool is_leap_year(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month)
{
    constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : DAYS[month - 1];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t days_since_epoch(int year, int month, int day)
{
    // Years run from March here, which puts the leap day last; January and February count to the
    // year before.
    const int64_t y = year - (month <= 2);
    // Subtracting 399 makes the division round down for negative years: y = -1 gives era -1, not
    // 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t year_of_era = y - era * 400;
    const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For 6 Nov
    // 1994: era 4, day_of_era 144155, result 9075.
    return era * 146097 + day_of_era - 719468;
}

}  // namespace

std::optional<int64_t> parse_http_date(std::string_view text)
{
    // "Sun, 06 Nov 1994 08:49:37 GMT": every field at a fixed place.
    constexpr std::string_view SHAPE = "ddd, DD MMM YYYY hh:mm:ss GMT";
    // The length is tested first because the fixed offsets below rely on it.
    if (text.size() != SHAPE.size() || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
        text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT")
        return std::nullopt;
    bool known_day = false;
    for (std::string_view name : DAY_NAMES)
        known_day = known_day || text.substr(0, 3) == name;
    int month = 0;
    for (size_t i = 0; i < MONTH_NAMES.size(); ++i) {
        if (text.substr(8, 3) == MONTH_NAMES[i])
            month = static_cast<int>(i) + 1;
    }
    const std::optional<int> day = digits(text.substr(5, 2));
    const std::optional<int> year = digits(text.substr(12, 4));
    const std::optional<int> hour = digits(text.substr(17, 2));
    const std::optional<int> minute = digits(text.substr(20, 2));
    const std::optional<int> second = digits(text.substr(23, 2));
    // The order matters: month 0 or an empty day must be ruled out before days_in_month and the
    // dereferences run.
    if (!known_day || month == 0 || !day || !year || !hour || !minute || !second || *day < 1 ||
        *day > days_in_month(*year, month) || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    return days_since_epoch(*year, month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

}  // namespace corvane
