/// A netCDF file as the importer sees it: its dimensions, its variables with their attributes,
/// chunking and (for one-dimensional variables) values, and reads of a variable's values as
/// doubles by blocks. The only module that talks to the netCDF library; the description
/// structures are plain data, so that the layout rules can be tested without files, and so that
/// a description read in another process can be handed over whole (see guard.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "import/guard.h"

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
  std::vector<std::size_t> chunks;  // chunk length per dimension; empty when stored contiguously
  bool hasValues = false;           // values holds every value (one-dimensional variables)
  std::vector<double> values;

  /// The attribute called `attributeName`, or null.
  const Attribute* attribute(std::string_view attributeName) const;
  /// The attribute's text, or empty when it is absent or not a text.
  std::string_view text(std::string_view attributeName) const;
};

/// Everything the file declares.
struct DatasetInfo {
  std::vector<Dimension> dimensions;
  std::vector<VariableInfo> variables;  // of the root group: the only ones taken
  std::vector<std::string> groups;      // full names of the groups below it that hold variables

  /// The variable called `name`, or null.
  const VariableInfo* variable(std::string_view name) const;
};

/// One-dimensional variables with more values than this are described without their values:
/// no coordinate of an importable atlas comes near it.
inline constexpr std::size_t COORDINATE_VALUE_LIMIT = std::size_t{1} << 20;

/// Where a netCDF file is: a path, or the bytes of the whole file in memory (`data` not null).
/// `name` names the file in messages.
struct NetcdfSource {
  std::string name;
  const void* data = nullptr;
  std::size_t size = 0;
};

/// An open netCDF file (classic, 64-bit offset, or netCDF-4/HDF5), described on opening. Errors
/// of the library stop the import with a refusal naming the file, and so does a classic file
/// shorter than its header declares (classicfile.h); the file is closed on every way out, the
/// constructor's own refusals included.
class NetcdfFile {
 public:
  explicit NetcdfFile(const NetcdfSource& source);
  NetcdfFile(const NetcdfFile&) = delete;
  NetcdfFile& operator=(const NetcdfFile&) = delete;

  const DatasetInfo& info() const { return info_; }
  /// The values of the hyperslab `start` + `count` (one entry per dimension) into `out`.
  void readBlock(const VariableInfo& variable, const std::size_t* start, const std::size_t* count,
                 double* out) const;

 private:
  // The library's handle of the open file, closed when it goes.
  struct Handle {
    int id = -1;
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle();
  };

  [[noreturn]] void fail(int status, std::string_view doing) const;
  void describe();
  // The file's dimensions into the description; the library's ids of them, in their order.
  std::vector<int> describeDimensions();
  VariableInfo describeVariable(int variableId, const std::vector<int>& dimensionIds);
  // The attribute numbered `number` of the variable; false when it is left out.
  bool readAttribute(int variableId, int number, Attribute& attribute);
  void readCoordinateValues(VariableInfo& variable);
  // The groups below `group` that hold variables, into the description.
  void describeGroups(int group);

  std::string name_;
  Handle handle_;
  DatasetInfo info_;
};

/// Sets the netCDF library up in this process and starts the reader server (guard.h) unless it
/// runs; describeGuarded does it first. A process that grows before its first read calls it
/// early, while it is small, so that the server and its children stay small.
void prepareGuardedReads();

/// `source` packed for a guarded read (guard.h): the bytes of a file in memory travel with it.
void packSource(Packet& packet, const NetcdfSource& source);
/// The source packed by packSource; `bytes` holds the file's bytes, when they travelled.
NetcdfSource unpackSource(PacketReader& packet, std::string& bytes);

/// The description of `source`, read by the netCDF library under the guard (guard.h): a file
/// that the library cannot read, or that crashes or stalls it, is refused naming the file.
DatasetInfo describeGuarded(const NetcdfSource& source);

}  // namespace gridharvest::atlasimport
