#include "export/literaldeflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "companion/huffman.h"

namespace gridharvest::runexport {

namespace {

using companion::canonicalCodes;
using companion::huffmanLengths;

// The literal/length alphabet used: the 256 byte values and the end of block.
constexpr int LITERAL_CODES = 257;
constexpr int END_OF_BLOCK = 256;
// Two distance codes of one bit each: no distance is ever sent, but some readers want a
// complete distance code (zlib itself writes this pair when a block has no match).
constexpr int DISTANCE_CODES = 2;
constexpr int CODE_LENGTH_CODES = 19;
constexpr int LONGEST_CODE = 15;
constexpr int LONGEST_CODE_LENGTH_CODE = 7;
// The order in which a dynamic block's header gives the code length code's lengths.
constexpr std::array<int, CODE_LENGTH_CODES> CODE_LENGTH_ORDER = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
// A stored block holds at most this many bytes.
constexpr std::size_t STORED_MAX = 65535;
// Bytes a stored block takes beside its data: the header bits padded to a byte, LEN and NLEN.
constexpr std::size_t STORED_OVERHEAD = 5;

// Bits written least significant first, as deflate packs them.
class BitWriter {
 public:
  explicit BitWriter(uint8_t* out) : out_(out) {}
  // Up to 32 bits when fewer than 32 are pending: the pending bits never pass 63.
  void put(uint64_t bits, int count) {
    pending_ |= bits << count_;
    count_ += count;
    if (count_ >= 32) {
      for (int b = 0; b < 4; ++b) *out_++ = static_cast<uint8_t>(pending_ >> (8 * b));
      pending_ >>= 32;
      count_ -= 32;
    }
  }
  // Pads to the next byte with zero bits.
  void alignToByte() {
    while (count_ > 0) {
      *out_++ = static_cast<uint8_t>(pending_);
      pending_ >>= 8;
      count_ -= 8;
    }
    pending_ = 0;
    count_ = 0;
  }
  void bytes(const uint8_t* data, std::size_t size) {
    std::memcpy(out_, data, size);
    out_ += size;
  }
  uint8_t* end() const { return out_; }

 private:
  uint8_t* out_;
  uint64_t pending_ = 0;
  int count_ = 0;
};

std::size_t storedBytes(std::size_t size) {
  return size + STORED_OVERHEAD * std::max<std::size_t>((size + STORED_MAX - 1) / STORED_MAX, 1);
}

void writeStored(BitWriter& writer, const uint8_t* data, std::size_t size, bool last) {
  std::size_t done = 0;
  do {
    const std::size_t piece = std::min(STORED_MAX, size - done);
    writer.put(last && done + piece == size ? 1 : 0, 1);
    writer.put(0, 2);
    writer.alignToByte();
    const uint8_t header[4] = {static_cast<uint8_t>(piece), static_cast<uint8_t>(piece >> 8),
                               static_cast<uint8_t>(~piece), static_cast<uint8_t>(~piece >> 8)};
    writer.bytes(header, 4);
    writer.bytes(data + done, piece);
    done += piece;
  } while (done < size);
}

// One line: a dynamic Huffman block of its bytes, or stored blocks when those are no longer.
void writeLine(BitWriter& writer, const uint8_t* data, std::size_t size, bool last) {
  // Counted in four tallies, so that a run of one value does not wait on its own count.
  std::array<std::array<uint32_t, 256>, 4> tallies{};
  std::size_t counted = 0;
  for (; counted + 4 <= size; counted += 4) {
    for (std::size_t t = 0; t < 4; ++t) ++tallies[t][data[counted + t]];
  }
  for (; counted < size; ++counted) ++tallies[0][data[counted]];
  std::array<uint32_t, LITERAL_CODES> frequencies{};
  for (std::size_t b = 0; b < 256; ++b) {
    frequencies[b] = tallies[0][b] + tallies[1][b] + tallies[2][b] + tallies[3][b];
  }
  frequencies[END_OF_BLOCK] = 1;
  // The literal code, then the two distance codes, as the header lists their lengths.
  std::array<uint8_t, LITERAL_CODES + DISTANCE_CODES> lengths{};
  huffmanLengths(frequencies.data(), LITERAL_CODES, LONGEST_CODE, lengths.data());
  lengths[LITERAL_CODES] = 1;
  lengths[LITERAL_CODES + 1] = 1;
  // Each length is sent as a symbol of the code length code: no run-length symbols, the header
  // is a few hundred bytes in lines of hundreds of kilobytes.
  std::array<uint32_t, CODE_LENGTH_CODES> lengthFrequencies{};
  for (const uint8_t length : lengths) ++lengthFrequencies[length];
  std::array<uint8_t, CODE_LENGTH_CODES> lengthLengths{};
  huffmanLengths(lengthFrequencies.data(), CODE_LENGTH_CODES, LONGEST_CODE_LENGTH_CODE,
                 lengthLengths.data());
  int sentLengthLengths = CODE_LENGTH_CODES;
  while (sentLengthLengths > 4 &&
         lengthLengths[static_cast<std::size_t>(
             CODE_LENGTH_ORDER[static_cast<std::size_t>(sentLengthLengths - 1)])] == 0) {
    --sentLengthLengths;
  }

  uint64_t bits = 3 + 5 + 5 + 4 + 3 * static_cast<uint64_t>(sentLengthLengths);
  for (const uint8_t length : lengths) bits += lengthLengths[length];
  for (int s = 0; s < LITERAL_CODES; ++s) {
    bits += static_cast<uint64_t>(frequencies[static_cast<std::size_t>(s)]) *
            lengths[static_cast<std::size_t>(s)];
  }
  if ((bits + 7) / 8 >= storedBytes(size)) {
    writeStored(writer, data, size, last);
    return;
  }

  std::array<uint16_t, CODE_LENGTH_CODES> lengthCodes{};
  canonicalCodes(lengthLengths.data(), CODE_LENGTH_CODES, lengthCodes.data());
  std::array<uint16_t, LITERAL_CODES> codes{};
  canonicalCodes(lengths.data(), LITERAL_CODES, codes.data());
  writer.put(last ? 1 : 0, 1);
  writer.put(2, 2);  // dynamic Huffman codes
  writer.put(LITERAL_CODES - 257, 5);
  writer.put(DISTANCE_CODES - 1, 5);
  writer.put(static_cast<uint64_t>(sentLengthLengths - 4), 4);
  for (int i = 0; i < sentLengthLengths; ++i) {
    writer.put(
        lengthLengths[static_cast<std::size_t>(CODE_LENGTH_ORDER[static_cast<std::size_t>(i)])], 3);
  }
  for (const uint8_t length : lengths) writer.put(lengthCodes[length], lengthLengths[length]);
  // Each code paired with its length, for one load a byte.
  std::array<uint32_t, 256> entries{};
  for (std::size_t b = 0; b < 256; ++b) entries[b] = uint32_t{codes[b]} << 4 | lengths[b];
  // Two codes of at most 15 bits a time: one put of at most 30 bits. The writer is copied here
  // so that its pending bits stay in registers rather than in memory the bytes are written to.
  BitWriter local = writer;
  std::size_t i = 0;
  for (; i + 2 <= size; i += 2) {
    const uint32_t first = entries[data[i]];
    const uint32_t second = entries[data[i + 1]];
    const int firstLength = static_cast<int>(first & 15);
    local.put(uint64_t{first >> 4} | uint64_t{second >> 4} << firstLength,
              firstLength + static_cast<int>(second & 15));
  }
  if (i < size) {
    const uint32_t entry = entries[data[i]];
    local.put(entry >> 4, static_cast<int>(entry & 15));
  }
  writer = local;
  writer.put(codes[END_OF_BLOCK], lengths[END_OF_BLOCK]);
}

}  // namespace

std::size_t deflateLiteralsBound(std::size_t size, std::size_t lineLength) {
  if (lineLength == 0) lineLength = std::max<std::size_t>(size, 1);
  const std::size_t lines = std::max<std::size_t>((size + lineLength - 1) / lineLength, 1);
  // A line takes at most its stored form and a byte of padding; then the zlib header, the
  // checksum and a final block of its own when there is no data.
  return storedBytes(size) + lines * (STORED_OVERHEAD + 1) + 2 + 4 + 2;
}

std::size_t deflateLiterals(const uint8_t* data, std::size_t size, std::size_t lineLength,
                            uint8_t* out) {
  if (lineLength == 0) lineLength = std::max<std::size_t>(size, 1);
  // CMF: deflate with a 32 KB window; FLG: the fastest compression, no dictionary, and the
  // check bits that make the pair a multiple of 31.
  out[0] = 0x78;
  out[1] = 0x01;
  BitWriter writer(out + 2);
  if (size == 0) {
    // One final block of fixed codes holding just the end of block (code 0000000).
    writer.put(1, 1);
    writer.put(1, 2);
    writer.put(0, 7);
  }
  for (std::size_t start = 0; start < size; start += lineLength) {
    const std::size_t length = std::min(lineLength, size - start);
    writeLine(writer, data + start, length, start + length == size);
  }
  writer.alignToByte();
  const uint32_t checksum = libdeflate_adler32(1, data, size);
  uint8_t* end = writer.end();
  for (int b = 3; b >= 0; --b) *end++ = static_cast<uint8_t>(checksum >> (8 * b));
  return static_cast<std::size_t>(end - out);
}

}  // namespace gridharvest::runexport
