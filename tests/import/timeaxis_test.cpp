/*
 * Checks how the calendar and units texts of a time coordinate are read, and how each of its
 * numbers is turned into the year that holds it. parseTimeUnits fills a TimeUnits for one
 * calendar, and yearOfStep then needs that result together with the same calendar. Both report
 * success through their return value and deliver the result through a reference argument. Tables
 * cover the chosen edge cases, and a last test walks through 2400 years against year lengths
 * counted separately.
 */
#include "import/timeaxis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace gridharvest::atlasimport {
namespace {

using C = Calendar;

TEST(Calendar, NamesOfTheConventions) {
  struct Case {
    const char* text;
    bool known;
    Calendar calendar;
  };
  // Empty text means the standard calendar, and case and surrounding blanks do not matter. The
  // whole text has to be one name, so "gregorian julian" is refused although it starts with a
  // known one.
  const Case cases[] = {
      {"", true, C::Standard},          {"standard", true, C::Standard},
      {"GREGORIAN", true, C::Standard}, {" proleptic_gregorian ", true, C::ProlepticGregorian},
      {"julian", true, C::Julian},      {"noleap", true, C::NoLeap},
      {"365_day", true, C::NoLeap},     {"all_leap", true, C::AllLeap},
      {"366_day", true, C::AllLeap},    {"360_day", true, C::Day360},
      {"none", false, C::Standard},     {"gregorian julian", false, C::Standard},
      {"lunar", false, C::Standard},
  };
  for (const Case& c : cases) {
    // Starts from a value that differs from the expected one in every known row but 360_day, so a
    // parser that reported success without storing a calendar would be noticed.
    Calendar calendar = C::Day360;
    EXPECT_EQ(parseCalendar(c.text, calendar), c.known) << c.text;
    if (c.known) {
      EXPECT_EQ(calendar, c.calendar) << c.text;
    }
  }
}

TEST(TimeUnits, TextsThatAreNoTimeUnitsOrDates) {
  struct Case {
    const char* text;
    Calendar calendar;
    UnitsStatus status;
  };
  // UnknownUnit covers the unit and the form of the text, BadDate a reference date that is
  // missing, malformed or not in the calendar. The same date can pass or fail by calendar:
  // February 30 exists with 360 days, and February 29 of 1900 in the Julian calendar.
  const Case cases[] = {
      {"days", C::Standard, UnitsStatus::UnknownUnit},
      {"years BP", C::Standard, UnitsStatus::UnknownUnit},  // counted backwards: no plain years
      {"kelvin", C::Standard, UnitsStatus::UnknownUnit},
      {"fortnights since 1850-01-01", C::Standard, UnitsStatus::UnknownUnit},
      {"days since", C::Standard, UnitsStatus::BadDate},
      {"days since yesterday", C::Standard, UnitsStatus::BadDate},
      {"days since 1850-13-01", C::Standard, UnitsStatus::BadDate},
      {"days since 1850-02-30", C::NoLeap, UnitsStatus::BadDate},
      {"days since 1850-02-30", C::Day360, UnitsStatus::Ok},
      {"days since 1900-02-29", C::Standard, UnitsStatus::BadDate},
      {"days since 1900-02-29", C::Julian, UnitsStatus::Ok},
      {"days since 1582-10-10", C::Standard, UnitsStatus::BadDate},  // the ten skipped days
      {"days since 1582-10-10", C::ProlepticGregorian, UnitsStatus::Ok},
      {"days since 1850-01-01 25:00", C::Standard, UnitsStatus::BadDate},
      {"days since 1850-01-01 00:00:00 extra", C::Standard, UnitsStatus::BadDate},
      {"days since 1850-1-1 0:0:0", C::Standard, UnitsStatus::Ok},
      {"Days Since 1850-01-01T00:00:00Z", C::Standard, UnitsStatus::Ok},
      {"years", C::Standard, UnitsStatus::Ok},
      {"year CE", C::Standard, UnitsStatus::Ok},
      {"", C::Standard, UnitsStatus::Ok},
      // CDO's absolute axes, with or without the fraction; no other pattern is one.
      {"day as %Y%m%d.%f", C::ProlepticGregorian, UnitsStatus::Ok},
      {"Day as %Y%m%d", C::Standard, UnitsStatus::Ok},
      {"month as %Y%m.%f", C::Standard, UnitsStatus::Ok},
      {"year as %Y.%f", C::Standard, UnitsStatus::Ok},
      {"day as %Y-%m-%d", C::Standard, UnitsStatus::UnknownUnit},
      {"day as %Y%m.%f", C::Standard, UnitsStatus::UnknownUnit},
      {"hours as %Y%m%d%H", C::Standard, UnitsStatus::UnknownUnit},
  };
  for (const Case& c : cases) {
    TimeUnits units;
    EXPECT_EQ(parseTimeUnits(c.text, c.calendar, units), c.status) << c.text;
  }
}

// One step of a time coordinate and the year that holds it.
struct StepCase {
  const char* units;
  Calendar calendar;
  // The number as the coordinate stores it, fraction included; its meaning depends on the units.
  double value;
  // Counted with a year 0 directly before year 1, and negative years before that.
  int64_t year;
};

TEST(YearOfStep, EachUnitAndCalendar) {
  // Many rows come in pairs on either side of a New Year. From 1582-10-04 the standard calendar
  // has 17 + 30 + 31 = 78 days left in the year, so day 79 opens 1583; with the ten skipped days
  // kept it is day 89. A zone of +06:00 puts midnight of 1851-01-01 at 18:00 the day before, hence
  // 1850. Plain years are floored, so -0.5 gives -1, but the date number -50701.5 is read as
  // digits with a sign and gives -5, not -6.
  const StepCase cases[] = {
      // Plain years are floored.
      {"years", C::Standard, 1500, 1500},
      {"", C::Standard, 1850.7, 1850},
      {"year AD", C::Standard, -0.5, -1},
      // Years and months counted on the calendar from the reference.
      {"years since 0000-01-01", C::Standard, 1500.5, 1500},
      {"years since 1850-07-01", C::Standard, 0.5, 1850},  // 1850-07-01 is 181/365 in
      {"years since 1850-07-01", C::Standard, 0.51, 1851},
      {"months since 1850-01-01", C::Standard, 11.9, 1850},
      {"months since 1850-01-01", C::Standard, 12, 1851},
      {"months since 1850-01-01", C::Standard, -1, 1849},
      {"months since 1850-07-01", C::Day360, 6, 1851},
      {"months since 1850-07-16", C::Day360, 5.4, 1850},
      // Days on each calendar: 1900 is a leap year only in the Julian and all-leap ones.
      {"days since 1900-01-01", C::Standard, 365, 1901},
      {"days since 1900-01-01", C::ProlepticGregorian, 365, 1901},
      {"days since 1900-01-01", C::Julian, 365, 1900},
      {"days since 1900-01-01", C::AllLeap, 365, 1900},
      {"days since 1900-01-01", C::NoLeap, 365, 1901},
      {"days since 1900-01-01", C::Day360, 360, 1901},
      {"days since 1900-01-01", C::Day360, 359.9, 1900},
      {"days since 1850-01-01", C::Standard, -0.5, 1849},
      // The standard calendar leaves out 1582-10-05 to 1582-10-14; proleptic Gregorian does not.
      {"days since 1582-10-04", C::Standard, 78.9, 1582},
      {"days since 1582-10-04", C::Standard, 79, 1583},
      {"days since 1582-10-04", C::ProlepticGregorian, 79, 1582},
      {"days since 1582-10-04", C::ProlepticGregorian, 89, 1583},
      // Julian year 0 is a leap year.
      {"days since 0000-01-01", C::Julian, 365, 0},
      {"days since 0000-01-01", C::Julian, 366, 1},
      {"days since 0001-01-01", C::NoLeap, 365.0 * 1999, 2000},
      // Times of day, zones and smaller units.
      {"days since 1850-12-31 12:00", C::Standard, 0.49, 1850},
      {"days since 1850-12-31 12:00", C::Standard, 0.5, 1851},
      {"days since 1851-01-01 00:00 +06:00", C::Standard, 0, 1850},
      {"hours since 1850-01-01 00:00:00", C::Standard, 8759, 1850},
      {"hours since 1850-01-01 00:00:00", C::Standard, 8760, 1851},
      {"seconds since 1970-01-01T00:00:00Z", C::Standard, 946684799, 1999},
      {"seconds since 1970-01-01T00:00:00Z", C::Standard, 946684800, 2000},
      {"minutes since 2000-01-01", C::AllLeap, 366 * 1440, 2001},
      // Dates as numbers give the year they write, its sign the year's; year 0 is a year.
      {"day as %Y%m%d.%f", C::ProlepticGregorian, 18501231.99, 1850},
      {"day as %Y%m%d.%f", C::ProlepticGregorian, 18510101, 1851},
      {"day as %Y%m%d.%f", C::ProlepticGregorian, 101.5, 0},
      {"day as %Y%m%d.%f", C::ProlepticGregorian, -50701.5, -5},
      {"day as %Y%m%d", C::ProlepticGregorian, 20000229, 2000},
      {"day as %Y%m%d", C::Day360, 19000230, 1900},
      {"month as %Y%m.%f", C::Standard, 185012.9, 1850},
      {"month as %Y%m.%f", C::Standard, 185101, 1851},
      {"year as %Y.%f", C::Standard, 1850.99, 1850},
  };
  for (const StepCase& c : cases) {
    TimeUnits units;
    // Asserted rather than expected, because the year below means nothing when the units were not
    // read.
    ASSERT_EQ(parseTimeUnits(c.units, c.calendar, units), UnitsStatus::Ok) << c.units;
    int64_t year = 0;
    ASSERT_TRUE(yearOfStep(c.value, units, c.calendar, year)) << c.units << " " << c.value;
    EXPECT_EQ(year, c.year) << c.units << " " << c.value;
  }
}

TEST(YearOfStep, StepsThatGiveNoYear) {
  TimeUnits units;
  ASSERT_EQ(parseTimeUnits("days since 1850-01-01", C::Standard, units), UnitsStatus::Ok);
  int64_t year = 0;
  EXPECT_FALSE(yearOfStep(NAN, units, C::Standard, year));
  EXPECT_FALSE(yearOfStep(INFINITY, units, C::Standard, year));
  // Finite, but far beyond any day count a 64-bit integer can hold, so it must be refused before a
  // conversion to an integer.
  EXPECT_FALSE(yearOfStep(1e300, units, C::Standard, year));

  // Numbers that write no date of their calendar.
  struct Case {
    const char* units;
    Calendar calendar;
    double value;
  };
  // The units of these rows are valid and must parse; it is the number that is refused. 19000229
  // fails because the proleptic Gregorian 1900 has no leap day, and 20000229 because the noleap
  // calendar never has one.
  const Case noDates[] = {
      {"day as %Y%m%d.%f", C::ProlepticGregorian, 18501301},  // month 13
      {"day as %Y%m%d.%f", C::ProlepticGregorian, 18500001},  // month 0
      {"day as %Y%m%d.%f", C::ProlepticGregorian, 18500100},  // day 0
      {"day as %Y%m%d.%f", C::ProlepticGregorian, 19000229},  // no leap day in 1900
      {"day as %Y%m%d.%f", C::NoLeap, 20000229},
      {"day as %Y%m%d.%f", C::ProlepticGregorian, NAN},
      {"day as %Y%m%d.%f", C::ProlepticGregorian, 1e300},
      {"month as %Y%m.%f", C::Standard, 185013},
      {"month as %Y%m.%f", C::Standard, 185000.5},
  };
  for (const Case& c : noDates) {
    ASSERT_EQ(parseTimeUnits(c.units, c.calendar, units), UnitsStatus::Ok) << c.units;
    EXPECT_FALSE(yearOfStep(c.value, units, c.calendar, year)) << c.units << " " << c.value;
  }
}

// Year lengths counted by the rules themselves, independently of the day-number arithmetic.
int64_t naiveYearLength(Calendar calendar, int64_t year) {
  const bool julianLeap = year % 4 == 0;
  // For 1900 the Julian rule gives a leap year and the Gregorian one does not; for 2000 both do.
  const bool gregorianLeap = julianLeap && (year % 100 != 0 || year % 400 == 0);
  switch (calendar) {
    case C::Standard:
      // A common year of 365 days less the ten left out in October.
      if (year == 1582) return 355;
      // Earlier years follow the Julian rule, so 1500 has 366 days here and 365 in the proleptic
      // Gregorian calendar. The bool adds 0 or 1.
      return year < 1582 ? 365 + julianLeap : 365 + gregorianLeap;
    case C::ProlepticGregorian:
      return 365 + gregorianLeap;
    case C::Julian:
      return 365 + julianLeap;
    case C::NoLeap:
      return 365;
    case C::AllLeap:
      return 366;
    case C::Day360:
      return 360;
  }
  return 0;
}

// Every New Year's day from year 1 to 2400 on every calendar: the day itself belongs to the
// new year and the moment before it to the old one.
TEST(YearOfStep, EveryYearBoundaryAgainstCountedYearLengths) {
  for (Calendar calendar :
       {C::Standard, C::ProlepticGregorian, C::Julian, C::NoLeap, C::AllLeap, C::Day360}) {
    TimeUnits units;
    // Parsed again for each calendar, since the same written date can fall on a different day in
    // another one.
    ASSERT_EQ(parseTimeUnits("days since 0001-01-01", calendar, units), UnitsStatus::Ok);
    // Days from 0001-01-01 to the New Year being checked. The total stays below 900,000, so a
    // double holds it and the quarter day below exactly, without rounding at the boundary.
    double newYear = 0;
    for (int64_t year = 1; year <= 2400; ++year) {
      int64_t found = 0;
      ASSERT_TRUE(yearOfStep(newYear, units, calendar, found));
      ASSERT_EQ(found, year) << static_cast<int>(calendar) << " day " << newYear;
      // Six hours before midnight. In the first round this is -0.25, which must give year 0, so a
      // step before the reference is covered too.
      ASSERT_TRUE(yearOfStep(newYear - 0.25, units, calendar, found));
      ASSERT_EQ(found, year - 1) << static_cast<int>(calendar) << " day " << newYear;
      // Added only after both checks, moving on to the next New Year: on the noleap calendar 0,
      // 365, 730. One wrong length would shift all later days, which is why the checks stop at the
      // first mismatch.
      newYear += static_cast<double>(naiveYearLength(calendar, year));
    }
  }
}

}  // namespace
}  // namespace gridharvest::atlasimport
