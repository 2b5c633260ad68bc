/*
 * Turns the calendar and units texts of a time coordinate into a Calendar and a TimeUnits, and
 * then a coordinate value into the year that holds it. The calendar has to be read first, because
 * the month lengths that the reference date is checked against depend on it. A units text is
 * lowered, split into words and, after "since", walked by a DateScanner. For days and shorter
 * units a value becomes a day number and that number a year, so dayNumber and yearOfDay must stay
 * inverses of each other; the other units find the year without yearOfDay. No changing state is
 * kept between calls.
 */
#include "import/timeaxis.h"

#include <array>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

namespace gridharvest::atlasimport {

namespace {

// Day numbers count days on one line for every calendar; for the Gregorian and Julian
// calendars they agree with each other (day 0 is 1970-01-01 Gregorian), so that the standard
// calendar can switch between them where Gregorian 1582-10-15 follows Julian 1582-10-04.

int64_t floorDivide(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Day of the March-based year (March 1 is day 0), shared by the Gregorian and Julian rules.
int64_t marchDayOfYear(int month, int day) {
  // A year that starts in March has its leap day last, so the month starts need no leap test. The
  // quotient is the number of days before the month: 0 for March, 31 for April, 306 for January.
  return (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
}

// Counts in eras of 400 years, each 146097 days long, and subtracts the count of 1970-01-01. For
// that date the March-based year is 1969, which is year 369 of era 4 and day 135080 of it: 4 *
// 146097 + 135080 - 719468 = 0.
int64_t gregorianDays(int64_t year, int month, int day) {
  year -= month <= 2;
  // Flooring keeps yearOfEra within 0 to 399 for negative years too: year -1 is year 399 of era
  // -1. Truncating division would give a negative yearOfEra and wrong leap day counts.
  const int64_t era = floorDivide(year, 400);
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfEra =
      yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + marchDayOfYear(month, day);
  return era * 146097 + dayOfEra - 719468;
}

// Undoes gregorianDays, but returns only the year.
int64_t gregorianYear(int64_t days) {
  days += 719468;
  const int64_t era = floorDivide(days, 146097);
  const int64_t dayOfEra = days - era * 146097;
  // The quotients take the leap days out before the division by 365. Without the last one, the
  // final day of an era, 146096, would come out as year 400 instead of 399.
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t marchMonth = (5 * dayOfYear + 2) / 153;  // 0 is March, 10 and 11 next year
  return yearOfEra + era * 400 + (marchMonth >= 10);
}

// Julian days on their own count; JULIAN_SHIFT moves them onto the Gregorian count.
int64_t julianCount(int64_t year, int month, int day) {
  year -= month <= 2;
  const int64_t cycle = floorDivide(year, 4);
  // The leap day ends the fourth March-based year of each cycle, so no earlier year holds it.
  return cycle * 1461 + (year - cycle * 4) * 365 + marchDayOfYear(month, day);
}

// Makes Gregorian 1582-10-15 the day right after Julian 1582-10-04, so both rules number the same
// physical day alike.
const int64_t JULIAN_SHIFT = gregorianDays(1582, 10, 15) - (julianCount(1582, 10, 4) + 1);

int64_t julianDays(int64_t year, int month, int day) {
  return julianCount(year, month, day) + JULIAN_SHIFT;
}

// Undoes julianDays for the year: back to the Julian count, then cycles of 1461 days, then the
// March-based year within the cycle.
int64_t julianYear(int64_t days) {
  days -= JULIAN_SHIFT;
  const int64_t cycle = floorDivide(days, 1461);
  const int64_t dayOfCycle = days - cycle * 1461;
  // The last day of a cycle is its leap day, number 1460, and 1460 / 365 is 4. The cap keeps that
  // day in year 3, where it belongs.
  const int64_t yearOfCycle = dayOfCycle / 365 > 3 ? 3 : dayOfCycle / 365;
  const int64_t dayOfYear = dayOfCycle - yearOfCycle * 365;
  const int64_t marchMonth = (5 * dayOfYear + 2) / 153;
  return yearOfCycle + cycle * 4 + (marchMonth >= 10);
}

// The first day that the standard calendar counts by Gregorian rules. dayNumber and yearOfDay must
// both switch here, or a date would not come back to its own year.
const int64_t GREGORIAN_START = gregorianDays(1582, 10, 15);

// Length of every year in the calendars whose years are all alike; 0 for the others.
int64_t fixedYearLength(Calendar calendar) {
  switch (calendar) {
    case Calendar::NoLeap:
      return 365;
    case Calendar::AllLeap:
      return 366;
    case Calendar::Day360:
      return 360;
    default:
      return 0;
  }
}

// The floored products test for exact multiples, so negative years and year 0 work as well. The
// default covers NoLeap and Day360, which have no leap years.
bool isLeapYear(Calendar calendar, int64_t year) {
  const bool julianLeap = floorDivide(year, 4) * 4 == year;
  const bool gregorianLeap =
      julianLeap && (floorDivide(year, 100) * 100 != year || floorDivide(year, 400) * 400 == year);
  switch (calendar) {
    case Calendar::Standard:
      // 1500 is a leap year here but not in the proleptic calendar. The year 1582 is a common year
      // under both rules, so it does not matter which side it falls on.
      return year < 1582 ? julianLeap : gregorianLeap;
    case Calendar::ProlepticGregorian:
      return gregorianLeap;
    case Calendar::Julian:
      return julianLeap;
    case Calendar::AllLeap:
      return true;
    default:
      return false;
  }
}

// The month must be within 1 to 12, since it indexes the table unchecked; callers test it first.
int monthLength(Calendar calendar, int64_t year, int month) {
  if (calendar == Calendar::Day360) return 30;
  static constexpr std::array<int, 12> LENGTHS = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && isLeapYear(calendar, year)) return 29;
  return LENGTHS[static_cast<std::size_t>(month - 1)];
}

// Calendars with a fixed year length count from the first day of year 0, the others from
// 1970-01-01, so numbers are comparable only within one calendar. For Day360, 2000-03-01 is 2000 *
// 360 + 60 = 720060. Month and day must already be valid.
int64_t dayNumber(Calendar calendar, int64_t year, int month, int day) {
  if (const int64_t length = fixedYearLength(calendar); length != 0) {
    int64_t days = year * length;
    for (int m = 1; m < month; ++m) days += monthLength(calendar, year, m);
    return days + day - 1;
  }
  switch (calendar) {
    case Calendar::ProlepticGregorian:
      return gregorianDays(year, month, day);
    case Calendar::Julian:
      return julianDays(year, month, day);
    default: {
      const int64_t gregorian = gregorianDays(year, month, day);
      // A date whose Gregorian number lies before the switch is counted again by Julian rules. The
      // ten skipped dates of October 1582 would get numbers that other dates already have, which
      // is why parseDate refuses them.
      return gregorian >= GREGORIAN_START ? gregorian : julianDays(year, month, day);
    }
  }
}

// Gives the year of a number made by dayNumber with the same calendar. Flooring puts day -1 of a
// fixed-length calendar in year -1, not in year 0.
int64_t yearOfDay(Calendar calendar, int64_t days) {
  if (const int64_t length = fixedYearLength(calendar); length != 0) {
    return floorDivide(days, length);
  }
  switch (calendar) {
    case Calendar::ProlepticGregorian:
      return gregorianYear(days);
    case Calendar::Julian:
      return julianYear(days);
    default:
      return days >= GREGORIAN_START ? gregorianYear(days) : julianYear(days);
  }
}

std::string lowered(std::string_view text) {
  std::string result(text);
  // The cast matters: std::tolower is undefined for negative values, which a plain char above 127
  // may have.
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

bool isOneOf(std::string_view word, std::initializer_list<std::string_view> choices) {
  for (std::string_view choice : choices) {
    if (word == choice) return true;
  }
  return false;
}

// Expects a lowered word and compares it whole. When no name matches, `unit` keeps its value.
bool unitOfWord(std::string_view word, TimeUnit& unit) {
  struct Name {
    std::string_view word;
    TimeUnit unit;
  };
  static constexpr Name NAMES[] = {
      {"years", TimeUnit::Years},    {"year", TimeUnit::Years},    {"yr", TimeUnit::Years},
      {"yrs", TimeUnit::Years},      {"months", TimeUnit::Months}, {"month", TimeUnit::Months},
      {"mon", TimeUnit::Months},     {"days", TimeUnit::Days},     {"day", TimeUnit::Days},
      {"d", TimeUnit::Days},         {"hours", TimeUnit::Hours},   {"hour", TimeUnit::Hours},
      {"hr", TimeUnit::Hours},       {"h", TimeUnit::Hours},       {"minutes", TimeUnit::Minutes},
      {"minute", TimeUnit::Minutes}, {"min", TimeUnit::Minutes},   {"seconds", TimeUnit::Seconds},
      {"second", TimeUnit::Seconds}, {"sec", TimeUnit::Seconds},   {"s", TimeUnit::Seconds},
  };
  for (const Name& name : NAMES) {
    if (word == name.word) {
      unit = name.unit;
      return true;
    }
  }
  return false;
}

// A cursor over the date text after "since".
struct DateScanner {
  std::string_view text;
  std::size_t position = 0;

  bool atEnd() const { return position >= text.size(); }
  bool peek(char c) const { return !atEnd() && text[position] == c; }
  bool take(char c) {
    if (!peek(c)) return false;
    ++position;
    return true;
  }
  void skipBlanks() {
    while (!atEnd() && std::isspace(static_cast<unsigned char>(text[position]))) ++position;
  }
  // One or more digits, at most 9 of them.
  bool number(int64_t& value) {
    const std::size_t start = position;
    value = 0;
    // Nine digits fit an int64_t with ample room. A tenth digit stops the loop and makes the
    // return below false, so a long number is refused rather than cut short.
    while (!atEnd() && std::isdigit(static_cast<unsigned char>(text[position])) &&
           position - start < 9) {
      value = value * 10 + (text[position] - '0');
      ++position;
    }
    return position > start &&
           (atEnd() || !std::isdigit(static_cast<unsigned char>(text[position])));
  }
  // Digits after a decimal point, as a fraction.
  double fraction() {
    double value = 0;
    double scale = 0.1;
    while (!atEnd() && std::isdigit(static_cast<unsigned char>(text[position]))) {
      value += scale * (text[position] - '0');
      scale /= 10;
      ++position;
    }
    return value;
  }
};

// hh[:mm[:ss[.fff]]] as a fraction of a day.
bool parseTimeOfDay(DateScanner& scan, double& fraction) {
  int64_t hours = 0, minutes = 0, seconds = 0;
  // Each later part is optional, but a colon commits to it: "12" passes and "12:" fails.
  // `fraction` is written only on success.
  if (!scan.number(hours)) return false;
  if (scan.take(':') && !scan.number(minutes)) return false;
  if (scan.take(':') && !scan.number(seconds)) return false;
  double partSecond = scan.take('.') ? scan.fraction() : 0.0;
  // Hour 24 and second 60 are let through, so the fraction can reach 1 or a little more; "24:00"
  // gives 1.0, the start of the next day.
  if (hours > 24 || minutes > 59 || seconds > 60) return false;
  fraction = (static_cast<double>(hours * 3600 + minutes * 60 + seconds) + partSecond) / 86400.0;
  return true;
}

// A time zone after the time: "z", "utc", "gmt" or a signed offset hh[[:]mm]; returns the
// offset east of Greenwich as a fraction of a day.
bool parseZone(DateScanner& scan, double& offset) {
  offset = 0;
  // The names must be all that is left of the text, in lower case.
  std::string_view rest = scan.text.substr(scan.position);
  if (rest == "z" || rest == "utc" || rest == "gmt") {
    scan.position = scan.text.size();
    return true;
  }
  const bool negative = scan.peek('-');
  if (!scan.take('+') && !scan.take('-')) return false;
  const std::size_t start = scan.position;
  int64_t digits = 0;
  if (!scan.number(digits)) return false;
  int64_t hours = digits, minutes = 0;
  // The digits are counted by position because the value loses leading zeros: "+0530" reads as 530
  // but spans four characters, giving 5 hours and 30 minutes, or 330 / 1440 of a day. Shorter
  // forms are hours, with minutes after a colon.
  if (scan.position - start == 4) {
    hours = digits / 100;
    minutes = digits % 100;
  } else if (scan.take(':') && !scan.number(minutes)) {
    return false;
  }
  if (hours > 14 || minutes > 59) return false;
  offset = (negative ? -1.0 : 1.0) * static_cast<double>(hours * 60 + minutes) / 1440.0;
  return true;
}

// Reads [sign]YEAR[-MONTH[-DAY]], then an optional time and zone, from lowered text. A missing
// month or day is 1. `units` is filled only once the whole text has been accepted.
bool parseDate(std::string_view text, Calendar calendar, TimeUnits& units) {
  DateScanner scan{text};
  scan.skipBlanks();
  const bool negative = scan.take('-');
  if (!negative) scan.take('+');
  int64_t year = 0, month = 1, day = 1;
  if (!scan.number(year)) return false;
  if (negative) year = -year;
  if (scan.take('-')) {
    if (!scan.number(month)) return false;
    if (scan.take('-') && !scan.number(day)) return false;
  }
  // The month is tested first because monthLength indexes its table with it.
  if (month < 1 || month > 12 || day < 1 ||
      day > monthLength(calendar, year, static_cast<int>(month))) {
    return false;
  }
  // The ten days that the standard calendar leaves out in October 1582.
  if (calendar == Calendar::Standard && year == 1582 && month == 10 && day > 4 && day < 15) {
    return false;
  }
  double fraction = 0;
  double zone = 0;
  // After a "t" or a blank a time must come before any zone; without either, a zone may follow the
  // date directly, as in "2000-01-01z".
  if (scan.take('t') || scan.peek(' ')) {
    scan.skipBlanks();
    if (!scan.atEnd() && !parseTimeOfDay(scan, fraction)) return false;
    scan.skipBlanks();
    if (!scan.atEnd() && !parseZone(scan, zone)) return false;
  } else if (!scan.atEnd() && !parseZone(scan, zone)) {
    return false;
  }
  scan.skipBlanks();
  if (!scan.atEnd()) return false;
  units.year = year;
  units.month = static_cast<int>(month);
  units.day = static_cast<int>(day);
  // Moves the reference to UTC. The result may be negative or exceed 1: midnight at +02:00 gives
  // -120 / 1440, so step 0 from 2000-01-01 falls on the day before, in 1999.
  units.dayFraction = fraction - zone;
  return true;
}

}  // namespace

bool parseCalendar(std::string_view text, Calendar& calendar) {
  const std::vector<std::string_view> parts = wordsOf(text);
  if (parts.size() > 1) return false;
  // An attribute of blanks alone also counts as the standard calendar.
  const std::string name = parts.empty() ? std::string("standard") : lowered(parts[0]);
  if (isOneOf(name, {"standard", "gregorian"})) {
    calendar = Calendar::Standard;
  } else if (name == "proleptic_gregorian") {
    calendar = Calendar::ProlepticGregorian;
  } else if (name == "julian") {
    calendar = Calendar::Julian;
  } else if (isOneOf(name, {"noleap", "no_leap", "365_day", "365"})) {
    // The bare numbers are how some data libraries write the fixed-length calendars.
    calendar = Calendar::NoLeap;
  } else if (isOneOf(name, {"all_leap", "366_day", "366"})) {
    calendar = Calendar::AllLeap;
  } else if (isOneOf(name, {"360_day", "360"})) {
    calendar = Calendar::Day360;
  } else {
    return false;
  }
  return true;
}

UnitsStatus parseTimeUnits(std::string_view text, Calendar calendar, TimeUnits& units) {
  // The words are views into this string, so it has to outlive them.
  const std::string low = lowered(text);
  const std::vector<std::string_view> parts = wordsOf(low);
  units = TimeUnits{};
  if (parts.size() >= 2 && parts[1] == "since") {
    if (!unitOfWord(parts[0], units.unit)) return UnitsStatus::UnknownUnit;
    // The date starts right behind "since", found from where that word lies in `low`. In "days
    // since 1850-01-01" that is offset 10; parseDate skips the blank.
    const std::size_t dateStart =
        static_cast<std::size_t>(parts[1].data() - low.data()) + parts[1].size();
    return parseDate(std::string_view(low).substr(dateStart), calendar, units)
               ? UnitsStatus::Ok
               : UnitsStatus::BadDate;
  }
  if (parts.size() == 3 && parts[1] == "as") {
    // The fraction of the day, month or year after the point may be left out.
    std::string_view format = parts[2];
    if (format.ends_with(".%f")) format.remove_suffix(3);
    // Lowering has turned %Y into %y, so the formats are compared in lower case.
    if (isOneOf(parts[0], {"day", "days"}) && format == "%y%m%d") {
      units.unit = TimeUnit::DateNumbers;
    } else if (isOneOf(parts[0], {"month", "months"}) && format == "%y%m") {
      units.unit = TimeUnit::MonthNumbers;
    } else if (isOneOf(parts[0], {"year", "years"}) && format == "%y") {
      units.unit = TimeUnit::PlainYears;
    } else {
      return UnitsStatus::UnknownUnit;
    }
    return UnitsStatus::Ok;
  }
  // Years as numbers: no units, or a year unit with no more than an era mark after it.
  const bool eraOnly = parts.size() == 1 && isOneOf(parts[0], {"ad", "ce", "a.d.", "c.e."});
  const bool yearUnit =
      !parts.empty() && isOneOf(parts[0], {"year", "years", "yr", "yrs"}) &&
      (parts.size() == 1 || (parts.size() == 2 && isOneOf(parts[1], {"ad", "ce", "a.d.", "c.e."})));
  if (parts.empty() || eraOnly || yearUnit) {
    units.unit = TimeUnit::PlainYears;
    return UnitsStatus::Ok;
  }
  return UnitsStatus::UnknownUnit;
}

bool yearOfStep(double value, const TimeUnits& units, Calendar calendar, int64_t& year) {
  // The limit is checked before a double is cast to int64_t, as casting a value out of range is
  // undefined.
  constexpr double YEAR_REACH = 1e6;  // how far from the reference a step may lie, in years
  if (!std::isfinite(value)) return false;
  const int64_t referenceDay = dayNumber(calendar, units.year, units.month, units.day);
  double position = 0;  // in years for PlainYears and Years, in months for Months
  switch (units.unit) {
    case TimeUnit::PlainYears:
      if (std::fabs(value) > YEAR_REACH) return false;
      year = static_cast<int64_t>(std::floor(value));
      return true;
    case TimeUnit::Years: {
      if (std::fabs(value) > YEAR_REACH) return false;
      const int64_t yearStart = dayNumber(calendar, units.year, 1, 1);
      // The length is measured, not assumed: 1582 has 355 days in the standard calendar. From
      // 2000-07-01 the reference is 182 / 366 into its year, so a value of 0.6 gives about 2001.1
      // and the year 2001.
      const int64_t yearLength = dayNumber(calendar, units.year + 1, 1, 1) - yearStart;
      position = static_cast<double>(units.year) +
                 (static_cast<double>(referenceDay - yearStart) + units.dayFraction) /
                     static_cast<double>(yearLength) +
                 value;
      year = static_cast<int64_t>(std::floor(position));
      return true;
    }
    case TimeUnit::DateNumbers:
    case TimeUnit::MonthNumbers: {
      // The sign is the year's; the month and day are the last digits of the whole number.
      const bool days = units.unit == TimeUnit::DateNumbers;
      const double scale = days ? 10000 : 100;
      if (std::fabs(value) >= YEAR_REACH * scale) return false;
      // 18500115.5 becomes 18500115, which splits into year 1850 and rest 115, so month 1 and day
      // 15. The fraction is only the time of day or the part of the month and cannot change the
      // year.
      const int64_t whole = static_cast<int64_t>(std::trunc(std::fabs(value)));
      const int64_t written = whole / static_cast<int64_t>(scale);
      const int64_t rest = whole % static_cast<int64_t>(scale);
      year = value < 0 ? -written : written;
      const int64_t month = days ? rest / 100 : rest;
      const int64_t day = days ? rest % 100 : 1;
      return month >= 1 && month <= 12 && day >= 1 &&
             day <= monthLength(calendar, year, static_cast<int>(month));
    }
    case TimeUnit::Months: {
      if (std::fabs(value) > 12 * YEAR_REACH) return false;
      const double length = monthLength(calendar, units.year, units.month);
      // Months are counted from January of year 0, with the reference day as a part of its own
      // month. From 1850-01-16 a value of 11.6 gives 22200 + 15 / 31 + 11.6, about 22212.08, and
      // 22212 / 12 is 1851.
      position = static_cast<double>(units.year * 12 + units.month - 1) +
                 (units.day - 1 + units.dayFraction) / length + value;
      year = floorDivide(static_cast<int64_t>(std::floor(position)), 12);
      return true;
    }
    default:
      break;
  }
  double perDay = 1;
  if (units.unit == TimeUnit::Hours) perDay = 24;
  if (units.unit == TimeUnit::Minutes) perDay = 1440;
  if (units.unit == TimeUnit::Seconds) perDay = 86400;
  const double days = value / perDay;
  if (std::fabs(days) > 366 * YEAR_REACH) return false;
  // The sum is floored, not truncated: -0.5 is noon on 1969-12-31 and must become day -1, not day
  // 0 in 1970.
  const double day = static_cast<double>(referenceDay) + units.dayFraction + days;
  year = yearOfDay(calendar, static_cast<int64_t>(std::floor(day)));
  return true;
}

// The words are views into `text` and live no longer than its characters. Text that is empty or
// all blanks gives no words.
std::vector<std::string_view> wordsOf(std::string_view text) {
  std::vector<std::string_view> result;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // Trailing blanks leave an empty run at the end, which is not a word.
    if (i > start) result.push_back(text.substr(start, i - start));
  }
  return result;
}

}  // namespace gridharvest::atlasimport
