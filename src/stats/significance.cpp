#include "stats/significance.h"

#include <algorithm>
#include <cmath>

namespace gridharvest::stats {

std::vector<double> benjaminiHochberg(std::span<const double> p) {
  std::vector<double> q(p.begin(), p.end());
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (!std::isnan(p[i])) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return p[a] < p[b]; });
  const double m = static_cast<double>(order.size());
  // Step up from the largest p: each q is the least of its own m p / j and those above it.
  double least = 1.0;
  for (std::size_t j = order.size(); j >= 1; --j) {
    const std::size_t i = order[j - 1];
    least = std::min(least, m * p[i] / static_cast<double>(j));
    q[i] = least;
  }
  return q;
}

int64_t countSignificant(std::span<const double> q, double alpha) {
  return std::count_if(q.begin(), q.end(), [&](double value) { return value <= alpha; });
}

}  // namespace gridharvest::stats
