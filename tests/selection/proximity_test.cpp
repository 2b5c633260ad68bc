// Proximity selection: the atlas domains, the great-circle distance, the rule that picks the
// nearest cell, and the FOUND lines and selection list written for the sites.
#include "selection/proximity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "selection/selection_testing.h"

namespace gridharvest {
namespace {

using namespace testing;

TEST(Gcd, KnownDistancesOnTheEarthSphere) {
  const struct {
    float longitude1, latitude1, longitude2, latitude2;
    double distance;
    // clang-format off
  } cases[] = {
      {0.0f,     0.0f,   90.0f,    0.0f,   10032.9829},  // a quarter of the circumference
      {-100.0f,  35.0f,  -100.0f,  36.0f,  111.4776},    // one degree along a meridian
      {0.0f,     0.0f,   180.0f,   0.0f,   20065.9659},  // antipodes
      {10.0f,    90.0f,  -170.0f,  -90.0f, 20065.9659},  // pole to pole
      {-170.5f,  15.25f, -53.25f,  82.75f, 8713.0859},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.longitude1 << "," << c.latitude1 << " to "
                                      << c.longitude2 << "," << c.latitude2);
    float there = gcd(EARTH_RADIUS, c.longitude1, c.latitude1, c.longitude2, c.latitude2);
    float back = gcd(EARTH_RADIUS, c.longitude2, c.latitude2, c.longitude1, c.latitude1);
    EXPECT_NEAR(there, c.distance, 0.002);
    EXPECT_NEAR(back, c.distance, 0.002);
  }
  EXPECT_NEAR(gcd(1.0f, 0.0f, 0.0f, 90.0f, 0.0f), 1.5707964f, 1e-6f);
}

// Regression: the cosine sum of two identical points can round to just above 1, and its arc
// cosine was not a number, so a site lying on a cell could be given a neighbouring cell. Now
// such a pair is 0 apart; a sum that rounds below 1 leaves a distance of well under a metre.
TEST(Gcd, IdenticalPointsAreNeverNotANumberApart) {
  std::mt19937 random(17);
  std::uniform_real_distribution<float> latitude(-90.0f, 90.0f);
  std::uniform_real_distribution<float> longitude(-180.0f, 180.0f);
  int sumsAboveOne = 0;
  for (int i = 0; i < 20000; ++i) {
    float lon = longitude(random);
    float lat = latitude(random);
    double angle = static_cast<double>(lat) * RADIANS_PER_DEGREE;
    double sum =
        (std::cos(angle) * std::cos(angle)) * std::cos(0.0) + std::sin(angle) * std::sin(angle);
    float distance = gcd(EARTH_RADIUS, lon, lat, lon, lat);
    SCOPED_TRACE(::testing::Message() << lon << " " << lat);
    if (sum > 1.0) {
      ++sumsAboveOne;
      ASSERT_EQ(distance, 0.0f);
    } else {
      ASSERT_GE(distance, 0.0f);
      ASSERT_LT(distance, 1.0e-3f);
    }
  }
  EXPECT_GT(sumsAboveOne, 0) << "the sweep never met the rounding it guards against";
}

TEST(Gcd, NotANumberInGivesNotANumberOut) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(std::isnan(gcd(EARTH_RADIUS, nan, 10.0f, 0.0f, 10.0f)));
  EXPECT_TRUE(std::isnan(gcd(EARTH_RADIUS, 0.0f, nan, 0.0f, 10.0f)));
  EXPECT_TRUE(std::isnan(gcd(EARTH_RADIUS, 0.0f, inf, 0.0f, 10.0f)));
}

TEST(AtlasDomain, BoundsOfTheFourAtlasesAndNoneForOtherChoices) {
  const struct {
    int32_t choice;
    float latitudeFrom, latitudeTo, longitudeFrom, longitudeTo;
    // clang-format off
  } cases[] = {
      {1, 15.25f, 82.75f, -170.5f, -53.25f},
      {2, -10.0f, 55.0f,  60.0f,   150.0f},
      {3, 27.0f,  72.0f,  -12.0f,  50.0f},
      {4, 41.25f, 71.25f, 22.25f,  61.75f},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    std::optional<AtlasDomain> domain = atlasDomain(c.choice);
    ASSERT_TRUE(domain.has_value());
    // Each bound belongs to the domain; a step beyond it does not.
    const float up = std::numeric_limits<float>::infinity();
    const float down = -up;
    const float midLatitude = (c.latitudeFrom + c.latitudeTo) / 2;
    const float midLongitude = (c.longitudeFrom + c.longitudeTo) / 2;
    EXPECT_TRUE(isInsideDomain(*domain, c.longitudeFrom, c.latitudeFrom));
    EXPECT_TRUE(isInsideDomain(*domain, c.longitudeTo, c.latitudeTo));
    EXPECT_FALSE(isInsideDomain(*domain, midLongitude, std::nextafter(c.latitudeFrom, down)));
    EXPECT_FALSE(isInsideDomain(*domain, midLongitude, std::nextafter(c.latitudeTo, up)));
    EXPECT_FALSE(isInsideDomain(*domain, std::nextafter(c.longitudeFrom, down), midLatitude));
    EXPECT_FALSE(isInsideDomain(*domain, std::nextafter(c.longitudeTo, up), midLatitude));
  }
  for (int32_t choice : {0, 5, -1, 7}) EXPECT_FALSE(atlasDomain(choice).has_value()) << choice;
}

// Cells 1 to 10 along latitude 40, half a degree apart from -100.
Grid row() {
  Grid grid;
  for (int i = 0; i < 10; ++i) grid.add(-100.0f + 0.5f * static_cast<float>(i), 40.0f);
  return grid;
}

TEST(NearestCellRule, SmallestDistanceThenHighestCellNumber) {
  Grid grid = row();
  grid.add(-98.0f, 40.0f);  // cell 11 repeats cell 5
  const float nan = std::numeric_limits<float>::quiet_NaN();
  grid.add(nan, nan);  // cell 12 has no distance
  const struct {
    float longitude, latitude;
    int32_t cell;
    // clang-format off
  } cases[] = {
      {-96.75f, 40.0f,  8},   // halfway between cells 7 and 8: the higher number
      {-97.0f,  40.0f,  7},   // on cell 7
      {-98.0f,  40.0f,  11},  // on cells 5 and 11
      {-97.9f,  40.0f,  11},
      {-100.0f, 40.0f,  1},
      {-120.0f, 10.0f,  1},
      {-50.0f,  -10.0f, 10},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.longitude << " " << c.latitude);
    EXPECT_EQ(nearestCellExhaustive(*grid.table, grid.count, c.longitude, c.latitude), c.cell);
  }
  Grid none;
  EXPECT_EQ(nearestCellExhaustive(*none.table, 0, -96.75f, 40.0f), 0);
  Grid onlyNotANumber;
  onlyNotANumber.add(nan, 40.0f);
  EXPECT_EQ(nearestCellExhaustive(*onlyNotANumber.table, 1, -96.75f, 40.0f), 0);
}

struct Site {
  float longitude, latitude;
};

struct ListingCase {
  int32_t atlasChoice;
  std::vector<Site> sites;
  const char* found;
  std::vector<int32_t> selection;
};

TEST(ProximitySelection, OneEntryAndFoundLinePerSiteInsideTheDomain) {
  // clang-format off
  const ListingCase cases[] = {
      {1, {{-96.75f, 40.0f}, {-10.0f, 40.0f}, {-97.1f, 40.2f}},
       " FOUND >  -96.500  40.000 -96.750  40.000\n"
       " FOUND >  -97.000  40.000 -97.100  40.200\n",
       {8, 7}},
      // Two sites with the same nearest cell give two equal entries.
      {1, {{-99.9f, 41.0f}, {-100.1f, 39.0f}},
       " FOUND > -100.000  40.000 -99.900  41.000\n"
       " FOUND > -100.000  40.000-100.100  39.000\n",
       {1, 1}},
      // The domain's edge belongs to it; a site beyond it is skipped silently.
      {1, {{-100.0f, 15.25f}, {-100.0f, 15.24f}, {-53.25f, 82.75f}},
       " FOUND > -100.000  40.000-100.000  15.250\n"
       " FOUND >  -95.500  40.000 -53.250  82.750\n",
       {1, 10}},
      {2, {{-96.75f, 40.0f}}, "", {}},
      {5, {{-96.75f, 40.0f}}, "", {}},
      {0, {{-96.75f, 40.0f}}, "", {}},
  };
  // clang-format on
  Grid grid = row();
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.atlasChoice);
    ScriptedRun run;
    WorkingTables& tables = *run.tables;
    tables.gridTable = *grid.table;
    tables.cellCount = grid.count;
    tables.options.atlasChoice = c.atlasChoice;
    for (const Site& site : c.sites) {
      ++tables.siteCount;
      tables.siteTable.longitude[tables.siteCount] = site.longitude;
      tables.siteTable.latitude[tables.siteCount] = site.latitude;
    }
    listNearestCells(tables, run.console);
    EXPECT_EQ(run.transcript(),
              "\n             aLon     alat    flon   flat\n" + std::string(c.found));
    ASSERT_EQ(tables.selectionCount, static_cast<int32_t>(c.selection.size()));
    for (std::size_t i = 0; i < c.selection.size(); ++i) {
      EXPECT_EQ(tables.selectionList[i + 1], c.selection[i]);
    }
  }
}

TEST(ProximitySelection, AGridWithoutCellsGivesNoEntryForSitesInside) {
  ScriptedRun run;
  WorkingTables& tables = *run.tables;
  tables.options.atlasChoice = 1;
  tables.siteCount = 2;
  tables.siteTable.longitude[1] = -100.0f;
  tables.siteTable.latitude[1] = 40.0f;
  tables.siteTable.longitude[2] = -90.0f;
  tables.siteTable.latitude[2] = 50.0f;
  listNearestCells(tables, run.console);
  EXPECT_EQ(run.transcript(), "\n             aLon     alat    flon   flat\n");
  EXPECT_EQ(tables.selectionCount, 0);
  EXPECT_EQ(tables.selectionList[1], 0);
}

}  // namespace
}  // namespace gridharvest
