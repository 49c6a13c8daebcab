/*
 * Converts between calendar dates, day-count doubles and 14-digit text. Both directions pass
 * through a day number counted from 1970, shifted by kEpochOffset to the calendar's own day 0.
 * EncodeDateTime is the one place where date parts are checked; ParseDateTime14 and LocalNow both
 * build their values through it.
 */
#include "shell/ServiceClock.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace tn {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last and lets one formula give the
    // month starts. For 1899-12-30 the era is 4, yoe 299, doy 304 and doe 109511, so the result is
    // 584388 + 109511 - 719468 = -25569.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, int& y, unsigned& m, unsigned& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // Back from March-based months: 0 to 9 are March to December, 10 and 11 are January and
    // February, which belong to the next calendar year.
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Needs m from 1 to 12; EncodeDateTime tests the month before it calls this.
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Day 0 of the class library's calendar, counted from 1970-01-01.
const long long kEpochOffset = daysFromCivil(1899, 12, 30);

}  // namespace

std::optional<DateTime> EncodeDateTime(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) ||
        hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    const double days = static_cast<double>(daysFromCivil(year, static_cast<unsigned>(month),
                                                          static_cast<unsigned>(day)) - kEpochOffset);
    // The sign of the day decides how the fraction is joined: 06:00 on 31 December 1899 is 1.25,
    // and 06:00 on 29 December 1899 is -1.25.
    const double fraction = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    // Dates before the epoch keep the time of day as a positive fraction of a negative day.
    return days >= 0 ? days + fraction : days - fraction;
}

std::string FormatDateTime14(DateTime value) {
    if (!std::isfinite(value)) value = 0;
    // Work in whole milliseconds so a value a hair below a second still reads as that second.
    double dayPart = std::trunc(value);
    double frac = std::fabs(value - dayPart);
    // A fraction just under 1 can round to a full 86400000, which is taken off below so that the
    // hour never reads 24.
    long long ms = std::llround(frac * 86400000.0);
    long long day = static_cast<long long>(dayPart);
    if (ms >= 86400000LL) {
        ms -= 86400000LL;
        day += value >= 0 ? 1 : -1;
    }
    int y;
    unsigned m, d;
    civilFromDays(day + kEpochOffset, y, m, d);
    const long long secs = ms / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02u%02u%02lld%02lld%02lld", y, m, d, secs / 3600, secs / 60 % 60,
                  secs % 60);
    return text;
}

std::optional<DateTime> ParseDateTime14(const std::string& text) {
    if (text.size() != 14) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    // stoi cannot throw here, as each piece is two or four checked digits. "20230229000000" passes
    // the digit test, but EncodeDateTime rejects it.
    auto num = [&](size_t pos, size_t len) { return std::stoi(text.substr(pos, len)); };
    return EncodeDateTime(num(0, 4), num(4, 2), num(6, 2), num(8, 2), num(10, 2), num(12, 2));
}

DateTime LocalNow() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    const long long ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    // A leap second reported as 60 is held at 59; EncodeDateTime would refuse it and value_or
    // would then give the zero date.
    auto base = EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                               tm.tm_sec > 59 ? 59 : tm.tm_sec);
    return base.value_or(0) + static_cast<double>(ms) / 86400000.0;
}

}  // namespace tn
