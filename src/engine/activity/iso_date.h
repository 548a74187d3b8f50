// Dates as certificates, sample sheets and spectrum files write them:
// "YYYY-MM-DD", optionally followed by "T" or a blank and "HH:MM" or
// "HH:MM:SS". No time zone is read: every date of one evaluation is taken in
// the same (local) zone, which is all that decay corrections need.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ge {

// Seconds from 1970-01-01T00:00:00 to the date, or nothing when the text is
// not such a date (month 1-12, day within the month, hour 0-23, minute and
// second 0-59, year 1000-9999) or has anything after it.
std::optional<std::int64_t> parseIsoDate(std::string_view text);

}  // namespace ge
