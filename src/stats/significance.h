/// Field significance of a map of p-values: the Benjamini-Hochberg adjusted p (the q-value of
/// each cell under a false discovery rate) and the count of cells it marks. For every command
/// that writes a p per cell; the p-values themselves are each test's.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace gridharvest::stats {

/// The Benjamini-Hochberg adjusted p of each of `p`, over the m of them that are numbers: the
/// smallest of m p(j) / j over the ranks j at or above its own in increasing order, at most 1.
/// Equal p-values get one q; NaN stays NaN and does not count in m.
std::vector<double> benjaminiHochberg(std::span<const double> p);

/// How many of `q` are at most `alpha` (NaN never).
int64_t countSignificant(std::span<const double> q, double alpha);

}  // namespace gridharvest::stats
