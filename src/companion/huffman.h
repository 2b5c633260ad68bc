/// Huffman codes of a bounded depth over small alphabets, as the companions' own entropy coders
/// use them: the code lengths from the symbols' frequencies, and the canonical codes of those
/// lengths, bit-reversed for writing least significant bit first.
#pragma once

#include <cstdint>

namespace gridharvest::companion {

/// Symbols an alphabet may have at most.
inline constexpr int HUFFMAN_SYMBOLS_MAX = 288;
/// Bits a code may take at most.
inline constexpr int HUFFMAN_LENGTH_MAX = 15;

/// The lengths of a Huffman code of `count` symbols with the frequencies `frequencies`, none
/// longer than `longest` bits (a symbol of frequency 0 gets none, 0). A lone symbol is given a
/// partner of its own, so that every code is complete.
void huffmanLengths(const uint32_t* frequencies, int count, int longest, uint8_t* lengths);

/// The canonical codes of `lengths` (each code's value in order of length, then of symbol, as
/// RFC 1951 3.2.2 gives them), bit-reversed for writing least significant bit first.
void canonicalCodes(const uint8_t* lengths, int count, uint16_t* codes);

}  // namespace gridharvest::companion
