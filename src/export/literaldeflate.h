/// A zlib-format (deflate) encoder of literals alone: the data cut into lines, each line one
/// block with a Huffman code of its own bytes (or stored as it is where no code makes it
/// smaller). No search for repeated strings: about a nanosecond a byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gridharvest::runexport {

/// Bytes that deflateLiterals writes at most for `size` bytes cut into lines of `lineLength`.
std::size_t deflateLiteralsBound(std::size_t size, std::size_t lineLength);

/// Writes to `out` the zlib stream (RFC 1950, deflate RFC 1951) of the `size` bytes at `data`,
/// each line of `lineLength` bytes (the last one may be shorter; 0 takes the data as one line)
/// a block of its own with the Huffman code of that line's bytes, or stored blocks when they are
/// no longer. Returns the stream's length, at most deflateLiteralsBound(size, lineLength).
std::size_t deflateLiterals(const uint8_t* data, std::size_t size, std::size_t lineLength,
                            uint8_t* out);

}  // namespace gridharvest::runexport
