#include "companion/huffman.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace gridharvest::companion {

// When the optimal code is too deep, the frequencies are halved (rounding up, so none vanishes)
// until it is not: every frequency 1 gives a balanced code, shallow enough for the alphabets
// here.
void huffmanLengths(const uint32_t* frequencies, int count, int longest, uint8_t* lengths) {
  if (count < 0 || count > HUFFMAN_SYMBOLS_MAX || longest > HUFFMAN_LENGTH_MAX ||
      (1 << longest) < count) {
    throw std::logic_error("a Huffman code outside the alphabets provided for");
  }
  std::array<uint64_t, HUFFMAN_SYMBOLS_MAX> weights{};
  for (int s = 0; s < count; ++s) weights[static_cast<std::size_t>(s)] = frequencies[s];
  // A code needs two symbols at least; a lone symbol is given a partner of weight 1.
  int used = 0;
  for (int s = 0; s < count; ++s) used += weights[static_cast<std::size_t>(s)] > 0 ? 1 : 0;
  for (int s = 0; used < 2 && s < count; ++s) {
    if (weights[static_cast<std::size_t>(s)] == 0) {
      weights[static_cast<std::size_t>(s)] = 1;
      ++used;
    }
  }
  for (;;) {
    // Leaves sorted by weight; internal nodes come out of the merging in order of weight, so
    // two queues give the two lightest nodes at each step.
    std::array<int, HUFFMAN_SYMBOLS_MAX> leaves{};
    int leafCount = 0;
    for (int s = 0; s < count; ++s) {
      if (weights[static_cast<std::size_t>(s)] > 0)
        leaves[static_cast<std::size_t>(leafCount++)] = s;
    }
    std::sort(leaves.begin(), leaves.begin() + leafCount, [&weights](int a, int b) {
      const uint64_t wa = weights[static_cast<std::size_t>(a)];
      const uint64_t wb = weights[static_cast<std::size_t>(b)];
      return wa != wb ? wa < wb : a < b;
    });
    // Node n < leafCount is leaf n; node leafCount + i is the i-th internal node.
    std::array<uint64_t, 2 * HUFFMAN_SYMBOLS_MAX> nodeWeight{};
    std::array<int, 2 * HUFFMAN_SYMBOLS_MAX> parent{};
    for (int n = 0; n < leafCount; ++n) {
      nodeWeight[static_cast<std::size_t>(n)] =
          weights[static_cast<std::size_t>(leaves[static_cast<std::size_t>(n)])];
    }
    int nextLeaf = 0;
    int nextInternal = leafCount;
    int made = leafCount;
    auto lightest = [&]() {
      const bool takeLeaf =
          nextLeaf < leafCount &&
          (nextInternal == made || nodeWeight[static_cast<std::size_t>(nextLeaf)] <=
                                       nodeWeight[static_cast<std::size_t>(nextInternal)]);
      return takeLeaf ? nextLeaf++ : nextInternal++;
    };
    for (int merges = 0; merges < leafCount - 1; ++merges) {
      const int a = lightest();
      const int b = lightest();
      nodeWeight[static_cast<std::size_t>(made)] =
          nodeWeight[static_cast<std::size_t>(a)] + nodeWeight[static_cast<std::size_t>(b)];
      parent[static_cast<std::size_t>(a)] = made;
      parent[static_cast<std::size_t>(b)] = made;
      ++made;
    }
    // Depths from the root (the last node made) down: a parent is always made after its
    // children, so one pass from the last node to the first sees every parent first.
    std::array<int, 2 * HUFFMAN_SYMBOLS_MAX> depth{};
    depth[static_cast<std::size_t>(made - 1)] = 0;
    int deepest = 0;
    for (int n = made - 2; n >= 0; --n) {
      depth[static_cast<std::size_t>(n)] =
          depth[static_cast<std::size_t>(parent[static_cast<std::size_t>(n)])] + 1;
      deepest = std::max(deepest, depth[static_cast<std::size_t>(n)]);
    }
    if (deepest <= longest) {
      std::fill(lengths, lengths + count, uint8_t{0});
      for (int n = 0; n < leafCount; ++n) {
        lengths[leaves[static_cast<std::size_t>(n)]] =
            static_cast<uint8_t>(depth[static_cast<std::size_t>(n)]);
      }
      return;
    }
    for (int s = 0; s < count; ++s) {
      uint64_t& w = weights[static_cast<std::size_t>(s)];
      if (w > 0) w = (w + 1) / 2;
    }
  }
}

void canonicalCodes(const uint8_t* lengths, int count, uint16_t* codes) {
  std::array<int, HUFFMAN_LENGTH_MAX + 1> lengthCount{};
  for (int s = 0; s < count; ++s) ++lengthCount[lengths[s]];
  lengthCount[0] = 0;
  std::array<int, HUFFMAN_LENGTH_MAX + 2> next{};
  int code = 0;
  for (int bits = 1; bits <= HUFFMAN_LENGTH_MAX; ++bits) {
    code = (code + lengthCount[static_cast<std::size_t>(bits - 1)]) << 1;
    next[static_cast<std::size_t>(bits)] = code;
  }
  for (int s = 0; s < count; ++s) {
    const int length = lengths[s];
    if (length == 0) continue;
    const int value = next[static_cast<std::size_t>(length)]++;
    int reversed = 0;
    for (int b = 0; b < length; ++b) reversed |= ((value >> b) & 1) << (length - 1 - b);
    codes[s] = static_cast<uint16_t>(reversed);
  }
}

}  // namespace gridharvest::companion
