/// Time coordinates of a yearly atlas: the units ("years", or "UNIT since DATE") and the calendars
/// of the CF conventions, and the calendar year that holds each time step. Knows nothing of files;
/// the caller hands it the attribute texts and the coordinate values.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace gridharvest::atlasimport {

/// The calendars of the CF conventions that a time coordinate may name.
enum class Calendar {
  Standard,            // Julian before 1582-10-15, Gregorian from then on ("gregorian" too)
  ProlepticGregorian,  // Gregorian rules for every year
  Julian,              // a leap year every fourth year
  NoLeap,              // 365 days every year ("no_leap", "365_day", "365" too)
  AllLeap,             // 366 days every year ("366_day", "366" too)
  Day360,              // twelve months of 30 days ("360_day", "360")
};

/// Reads a calendar attribute, case-insensitively; an empty text is the standard calendar.
/// Returns false for a name that is none of the above.
bool parseCalendar(std::string_view text, Calendar& calendar);

/// What one unit of the time coordinate is.
enum class TimeUnit {
  PlainYears,  // the values are years themselves ("years", "year CE", no units at all)
  Years,       // calendar years after the reference date
  Months,      // calendar months after the reference date
  Days,
  Hours,
  Minutes,
  Seconds,
  DateNumbers,   // dates written as numbers YYYYMMDD.fraction ("day as %Y%m%d.%f", as CDO does)
  MonthNumbers,  // months written as numbers YYYYMM.fraction ("month as %Y%m.%f")
};

/// A time coordinate's units: the unit and, for "UNIT since DATE", the reference date.
struct TimeUnits {
  TimeUnit unit = TimeUnit::PlainYears;
  int64_t year = 0;  // astronomical numbering: the year before 1 is 0
  int month = 1;
  int day = 1;
  double dayFraction = 0;  // time of day of the reference, as a fraction of a day
};

/// Outcome of reading a units text, one value per rule broken.
enum class UnitsStatus {
  Ok,
  UnknownUnit,  // the unit before "since", or the whole text without "since", is not a time unit
  BadDate,      // the date after "since" is not YEAR[-MONTH[-DAY]] [hh[:mm[:ss]]] [zone]
};

/// Reads a units text such as "days since 1850-01-01 00:00:00" or "years AD". Dates may be
/// written with a "T" between date and time and end in "Z" or "UTC"; a day beyond the month's
/// length in `calendar` is a bad date. Years counted before the present ("years BP") are no
/// plain years and give UnknownUnit. The absolute axes that CDO writes, "day as %Y%m%d.%f",
/// "month as %Y%m.%f" and "year as %Y.%f" (the fraction optional), are dates as numbers.
UnitsStatus parseTimeUnits(std::string_view text, Calendar calendar, TimeUnits& units);

/// The calendar year that holds the time step `value`: plain years are floored; years and
/// months are counted on the calendar from the reference date; days, hours, minutes and seconds
/// are added to the reference day in `calendar`; dates as numbers give the year they write, a
/// negative number a year before 0. Returns false when `value` is not finite, lies beyond a
/// million years of the reference, or writes no month or day of `calendar`.
bool yearOfStep(double value, const TimeUnits& units, Calendar calendar, int64_t& year);

/// The words of an attribute text: its runs of characters between blanks.
std::vector<std::string_view> wordsOf(std::string_view text);

}  // namespace gridharvest::atlasimport
