/*
 * Cuts month, day and year out of fixed positions in a compiler date and joins them again, year
 * first, with the month as a number.
 */
#include "gui/version_text.h"

#include <cstddef>

namespace gui {

namespace {

constexpr const char* MONTHS = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr std::size_t MONTH_CHARS = 3;
constexpr std::size_t DAY_OFFSET = 4;
constexpr std::size_t DAY_CHARS = 2;
constexpr std::size_t YEAR_OFFSET = 7;
constexpr std::size_t YEAR_CHARS = 4;
constexpr std::size_t BUILD_DATE_CHARS = YEAR_OFFSET + YEAR_CHARS; // "Jan  1 2014"

} // namespace

std::string build_version_text(const std::string& build_date) {
    // A shorter text gives an empty version; past this check every substr below starts inside the
    // text.
    if (build_date.size() < BUILD_DATE_CHARS) {
        return std::string();
    }
    std::string month_name = build_date.substr(0, MONTH_CHARS);
    std::size_t position = std::string(MONTHS).find(month_name);
    // "Mar" is found at 6, and 6 / 3 + 1 gives 3; a name not found gives month "00".
    int month = position == std::string::npos ? 0 : static_cast<int>(position / MONTH_CHARS) + 1;
    std::string month_text = {static_cast<char>('0' + month / 10),
                              static_cast<char>('0' + month % 10)};

    std::string day = build_date.substr(DAY_OFFSET, DAY_CHARS);
    // A one-digit day is padded with a space, which sorts below '0': " 1" becomes "01".
    if (!day.empty() && day[0] < '0') {
        day[0] = '0';
    }
    std::string year = build_date.substr(YEAR_OFFSET, YEAR_CHARS);
    return year + "." + month_text + "." + day;
}

const char* build_date() {
    return __DATE__;
}

} // namespace gui
