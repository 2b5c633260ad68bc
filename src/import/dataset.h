/// A netCDF file as the importer sees it: its dimensions, its variables with their attributes,
/// and reads of a variable's values as doubles, whole or by blocks. The only module that talks to
/// the netCDF library; the description structures are plain data, so that the layout rules can be
/// tested without files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gridharvest::atlasimport {

/// One attribute: a text, or numbers (converted to double).
struct Attribute {
  std::string name;
  bool isText = false;
  std::string text;
  std::vector<double> numbers;
};

/// A dimension of the file.
struct Dimension {
  std::string name;
  std::size_t length = 0;
};

/// The stored type of a variable's values, as far as the value rules care.
enum class ValueType { Integer, Float, Double, Other };

/// A variable of the file.
struct VariableInfo {
  std::string name;
  int id = -1;
  ValueType type = ValueType::Other;
  bool hasDefaultFill = false;  // the library's fill value of the type marks unwritten values
  double defaultFill = 0;
  std::vector<int> dimensions;  // indices into DatasetInfo::dimensions, slowest varying first
  std::vector<Attribute> attributes;

  /// The attribute called `attributeName`, or null.
  const Attribute* attribute(std::string_view attributeName) const;
  /// The attribute's text, or empty when it is absent or not a text.
  std::string_view text(std::string_view attributeName) const;
};

/// Everything the file declares.
struct DatasetInfo {
  std::vector<Dimension> dimensions;
  std::vector<VariableInfo> variables;

  /// The variable called `name`, or null.
  const VariableInfo* variable(std::string_view name) const;
};

/// An open netCDF file (classic, 64-bit offset, or netCDF-4/HDF5). Errors of the library stop
/// the import with a refusal naming the file.
class NetcdfFile {
 public:
  explicit NetcdfFile(const std::string& path);
  ~NetcdfFile();
  NetcdfFile(const NetcdfFile&) = delete;
  NetcdfFile& operator=(const NetcdfFile&) = delete;

  const DatasetInfo& info() const { return info_; }
  /// Every value of a (coordinate) variable, in storage order.
  std::vector<double> readAll(const VariableInfo& variable) const;
  /// The values of the hyperslab `start` + `count` (one entry per dimension) into `out`.
  void readBlock(const VariableInfo& variable, const std::size_t* start, const std::size_t* count,
                 double* out) const;
  /// Chunk lengths per dimension of a chunked variable; empty when it is stored contiguously.
  std::vector<std::size_t> chunkLengths(const VariableInfo& variable) const;
  /// Lets the library keep `bytes` of decompressed chunks of `variable` at once.
  void setChunkCache(const VariableInfo& variable, std::size_t bytes) const;

 private:
  [[noreturn]] void fail(int status, std::string_view doing) const;

  std::string path_;
  int id_ = -1;
  DatasetInfo info_;
};

}  // namespace gridharvest::atlasimport
