/// The significance test of a composite: for each cell, how often its own record gives a
/// composite at least as far from the expected one as the observed composite is. Two nulls:
/// the pattern of years shifted along the record (which keeps the record's persistence), or
/// years drawn as if exchangeable. Reads and writes no file.
#pragma once

#include <cstdint>
#include <vector>

#include "runformats/extracttable.h"

namespace gridharvest::stats {

/// What a draw of the test is.
enum class CompositeNull {
  Shift,  // the whole pattern of years moved by one offset, its gaps kept
  Years,  // years drawn without replacement, each as likely as any other
};

/// The widest span of years, from the table's first to its last, that the shift null lays out.
inline constexpr int64_t MOST_SHIFT_SPAN = 2 * static_cast<int64_t>(TABLE_CAPACITY);

/// The years of `table` from its lowest to its highest, or 0 for a table without years.
int64_t yearSpan(const ExtractTable& table);

/// The test of each row's composite over the year positions `positions` (from 1), with `draws`
/// draws (1 or more); NaN where the row has no composite, or no composite to compare against.
///
/// Shift: the draw at offset d takes every year of the pattern plus d; a shifted year the table
/// lacks, or without a value in the row, counts as missing as in the observed composite. The
/// offsets are those keeping the pattern between the row's first and last year with a value
/// (and 0); an offset whose composite has no value is no draw. With `against`, both patterns
/// move by the same offset. When there are at most `draws` offsets, each is taken once and p is
/// k/N over them; else `draws` offsets are drawn at random and p is (k + 1)/(draws + 1).
///
/// Years: a draw takes as many of the row's years with a value as the composite has, without
/// replacement; with `against`, a draw shares out the labels of the two composites' years with
/// a value among the same years. p is (k + 1)/(draws + 1).
///
/// Without `against` (empty), a draw counts when its mean lies at least as far from the row's
/// mean over all its years with a value as the composite does; with it, when the difference of
/// the two means is at least as large, either way. A draw that ties the observed to the
/// rounding of the values to single precision counts. The draws of row r come from a generator
/// seeded by `seed`, the null and r alone, so the threads do not change them. The caller keeps
/// yearSpan(table) within MOST_SHIFT_SPAN, and under the years null `positions` and `against`
/// apart.
std::vector<double> compositeTest(const ExtractTable& table, const std::vector<int>& positions,
                                  const std::vector<int>& against, CompositeNull null,
                                  int64_t draws, uint64_t seed, int threads);

}  // namespace gridharvest::stats
