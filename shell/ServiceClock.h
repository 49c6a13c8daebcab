#pragma once
// Date-times as the class library keeps them (TDateTime: a double counting days since
// 30 December 1899, the fraction being the time of day) and the 14-digit form the service uses.

#include <optional>
#include <string>

namespace tn {

using DateTime = double;

// The date-time of a calendar date and time of day; nullopt when a part is out of range.
std::optional<DateTime> EncodeDateTime(int year, int month, int day, int hour, int minute, int second);
// "yyyymmddhhnnss" of a date-time (the zero date-time gives "18991230000000").
std::string FormatDateTime14(DateTime value);
// Reads exactly 14 digits "yyyymmddhhnnss"; nullopt for anything else or an impossible date.
std::optional<DateTime> ParseDateTime14(const std::string& text);
// The local clock now.
DateTime LocalNow();

}  // namespace tn
