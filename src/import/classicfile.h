/// The length that a classic netCDF file (the CDF-1, CDF-2 and CDF-5 formats) must have to hold
/// every value its header declares: the netCDF library reads the values of a file cut short as
/// fill values without a word, so the importer measures the file against its header first. Reads
/// the header's bytes only; knows nothing of what the values mean.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gridharvest::atlasimport {

/// Outcome of scanning a classic header, one value per way it ends.
enum class ClassicStatus {
  Ok,
  NotClassic,  // the bytes do not begin with "CDF" and a version of 1, 2 or 5 (netCDF-4, say)
  Unfinished,  // the header runs on past the bytes given: more of the file is needed
  Damaged,     // a tag, type or count that no classic header holds, or sizes beyond 2^64
};

/// What a classic header declares about the file's length.
struct ClassicExtent {
  uint64_t length = 0;   // the bytes up to the end of the last value of any variable
  std::string variable;  // the variable whose values end there (empty: the header itself)
  uint64_t headerLength = 0;
};

/// Scans the classic header at the start of `bytes`. The length counts every value of every
/// variable, of each record variable in every record the header counts (none when the count is
/// left for the reader to work out from the file's length, as streamed files do); the padding
/// after a variable's last value is not needed to read it and is not counted.
///
/// The header's grammar, as the format writes it (big-endian; COUNT is 4 bytes, 8 in CDF-5;
/// OFFSET 4 bytes in CDF-1, 8 in the others):
///   header     = "CDF" version numrecs:COUNT dimensions attributes variables
///   list of X  = absent (4 zero bytes, then a zero COUNT) | TAG(4 bytes) COUNT X...
///   dimension  = name length:COUNT (0 for the record dimension)
///   attribute  = name type(4 bytes) COUNT values, padded to 4 bytes
///   variable   = name COUNT dimension-id:COUNT... attributes type(4 bytes) vsize:COUNT
///                (4 bytes in CDF-2) begin:OFFSET
///   name       = COUNT bytes, padded to 4 bytes
/// LEGAL: "CDF\x01" numrecs 0, no dimensions, attributes or variables (16 bytes, length 16).
/// ILLEGAL: "CDF\x03..." (NotClassic); a dimension list tagged 0x0B (Damaged).
ClassicStatus scanClassicHeader(std::string_view bytes, ClassicExtent& extent);

}  // namespace gridharvest::atlasimport
