#include "import/dataset.h"

#include <netcdf.h>
#include <netcdf_mem.h>
#include <sys/stat.h>

#include <algorithm>

#include "import/guard.h"
#include "import/refusal.h"

namespace gridharvest::atlasimport {

const Attribute* VariableInfo::attribute(std::string_view attributeName) const {
  for (const Attribute& candidate : attributes) {
    if (candidate.name == attributeName) return &candidate;
  }
  return nullptr;
}

std::string_view VariableInfo::text(std::string_view attributeName) const {
  const Attribute* found = attribute(attributeName);
  return found != nullptr && found->isText ? std::string_view(found->text) : std::string_view();
}

const VariableInfo* DatasetInfo::variable(std::string_view name) const {
  for (const VariableInfo& candidate : variables) {
    if (candidate.name == name) return &candidate;
  }
  return nullptr;
}

namespace {

// The stored types the importer reads, each with its kind and the library's fill value for it.
// Bytes have no default fill: the conventions leave every byte value valid unless _FillValue
// says otherwise.
struct StoredType {
  nc_type type;
  ValueType kind;
  bool hasDefaultFill;
  double defaultFill;
};
constexpr StoredType STORED_TYPES[] = {
    {NC_BYTE, ValueType::Integer, false, 0},
    {NC_UBYTE, ValueType::Integer, false, 0},
    {NC_SHORT, ValueType::Integer, true, NC_FILL_SHORT},
    {NC_USHORT, ValueType::Integer, true, NC_FILL_USHORT},
    {NC_INT, ValueType::Integer, true, NC_FILL_INT},
    {NC_UINT, ValueType::Integer, true, NC_FILL_UINT},
    {NC_INT64, ValueType::Integer, true, static_cast<double>(NC_FILL_INT64)},
    {NC_UINT64, ValueType::Integer, true, static_cast<double>(NC_FILL_UINT64)},
    {NC_FLOAT, ValueType::Float, true, static_cast<double>(NC_FILL_FLOAT)},
    {NC_DOUBLE, ValueType::Double, true, NC_FILL_DOUBLE},
};

// The kind and default fill of `type`; any other type is of no kind the importer reads.
void describeType(nc_type type, VariableInfo& variable) {
  variable.type = ValueType::Other;
  variable.hasDefaultFill = false;
  for (const StoredType& stored : STORED_TYPES) {
    if (stored.type != type) continue;
    variable.type = stored.kind;
    variable.hasDefaultFill = stored.hasDefaultFill;
    variable.defaultFill = stored.defaultFill;
  }
}

}  // namespace

NetcdfFile::Handle::~Handle() {
  if (id >= 0) nc_close(id);
}

NetcdfFile::NetcdfFile(const NetcdfSource& source) : name_(source.name) {
  int status = NC_NOERR;
  if (source.data != nullptr) {
    // Opened for reading only: the library does not write to the bytes it is given.
    status = nc_open_mem(source.name.c_str(), NC_NOWRITE, source.size,
                         const_cast<void*>(source.data), &handle_.id);
  } else {
    // Classic files are read through a buffer of this size; the default of a few kilobytes
    // costs a system call for every few kilobytes of an atlas.
    std::size_t bufferSize = std::size_t{1} << 22;
    status = nc__open(source.name.c_str(), NC_NOWRITE, &bufferSize, &handle_.id);
  }
  if (status != NC_NOERR) {
    handle_.id = -1;
    fail(status, "opening");
  }
  describe();
}

void NetcdfFile::describe() {
  const int id = handle_.id;
  int status = NC_NOERR;
  int count = 0;
  if ((status = nc_inq_dimids(id, &count, nullptr, 0)) != NC_NOERR) fail(status, "reading");
  std::vector<int> dimensionIds(static_cast<std::size_t>(std::max(count, 0)));
  if ((status = nc_inq_dimids(id, &count, dimensionIds.data(), 0)) != NC_NOERR) {
    fail(status, "reading");
  }
  for (int dimensionId : dimensionIds) {
    char name[NC_MAX_NAME + 1] = {};
    std::size_t length = 0;
    if ((status = nc_inq_dim(id, dimensionId, name, &length)) != NC_NOERR) fail(status, "reading");
    info_.dimensions.push_back({name, length});
  }
  auto dimensionIndex = [&](int dimensionId) {
    for (std::size_t i = 0; i < dimensionIds.size(); ++i) {
      if (dimensionIds[i] == dimensionId) return static_cast<int>(i);
    }
    return -1;
  };

  if ((status = nc_inq_varids(id, &count, nullptr)) != NC_NOERR) fail(status, "reading");
  std::vector<int> variableIds(static_cast<std::size_t>(std::max(count, 0)));
  if ((status = nc_inq_varids(id, &count, variableIds.data())) != NC_NOERR) {
    fail(status, "reading");
  }
  for (int variableId : variableIds) {
    VariableInfo variable;
    char name[NC_MAX_NAME + 1] = {};
    nc_type type = NC_NAT;
    int dimensionCount = 0;
    int attributeCount = 0;
    int ids[NC_MAX_VAR_DIMS] = {};
    if ((status = nc_inq_varndims(id, variableId, &dimensionCount)) != NC_NOERR) {
      fail(status, "reading");
    }
    if (dimensionCount < 0 || dimensionCount > NC_MAX_VAR_DIMS) fail(NC_EMAXDIMS, "reading");
    status = nc_inq_var(id, variableId, name, &type, &dimensionCount, ids, &attributeCount);
    if (status != NC_NOERR) fail(status, "reading");
    variable.name = name;
    variable.id = variableId;
    describeType(type, variable);
    int noFill = 0;
    if (nc_inq_var_fill(id, variableId, &noFill, nullptr) == NC_NOERR && noFill != 0) {
      variable.hasDefaultFill = false;
    }
    for (int d = 0; d < dimensionCount; ++d) {
      const int index = dimensionIndex(ids[d]);
      // A dimension of an enclosing group is none the importer knows of.
      if (index < 0) variable.type = ValueType::Other;
      variable.dimensions.push_back(index < 0 ? 0 : index);
    }
    for (int a = 0; a < attributeCount; ++a) {
      Attribute attribute;
      char attributeName[NC_MAX_NAME + 1] = {};
      nc_type attributeType = NC_NAT;
      std::size_t length = 0;
      if ((status = nc_inq_attname(id, variableId, a, attributeName)) != NC_NOERR ||
          (status = nc_inq_att(id, variableId, attributeName, &attributeType, &length)) !=
              NC_NOERR) {
        fail(status, "reading");
      }
      attribute.name = attributeName;
      if (attributeType == NC_CHAR) {
        attribute.isText = true;
        attribute.text.resize(length);
        status = nc_get_att_text(id, variableId, attributeName, attribute.text.data());
        // Writers often count a closing NUL in the length.
        while (!attribute.text.empty() && attribute.text.back() == '\0') attribute.text.pop_back();
      } else if (attributeType == NC_STRING) {
        attribute.isText = true;
        std::vector<char*> strings(length, nullptr);
        status = nc_get_att_string(id, variableId, attributeName, strings.data());
        if (status == NC_NOERR && length > 0 && strings[0] != nullptr) attribute.text = strings[0];
        if (status == NC_NOERR) nc_free_string(length, strings.data());
      } else {
        attribute.numbers.resize(length);
        status = nc_get_att_double(id, variableId, attributeName, attribute.numbers.data());
        // A number that does not convert is no usable attribute; leave it out.
        if (status == NC_ERANGE) continue;
      }
      if (status != NC_NOERR) fail(status, "reading");
      variable.attributes.push_back(std::move(attribute));
    }
    int storage = NC_CONTIGUOUS;
    std::vector<std::size_t> chunks(variable.dimensions.size());
    if (!chunks.empty() &&
        nc_inq_var_chunking(id, variableId, &storage, chunks.data()) == NC_NOERR &&
        storage == NC_CHUNKED) {
      variable.chunks = std::move(chunks);
    }
    if (variable.dimensions.size() == 1 && variable.type != ValueType::Other) {
      readCoordinateValues(variable);
    }
    info_.variables.push_back(std::move(variable));
  }
}

void NetcdfFile::readCoordinateValues(VariableInfo& variable) {
  const std::size_t length =
      info_.dimensions[static_cast<std::size_t>(variable.dimensions[0])].length;
  if (length > COORDINATE_VALUE_LIMIT) return;
  variable.values.resize(length);
  if (length > 0) {
    const int status = nc_get_var_double(handle_.id, variable.id, variable.values.data());
    // A value out of the range of a double is no coordinate; the layout rules refuse it.
    if (status != NC_NOERR && status != NC_ERANGE) {
      fail(status, "reading variable " + variable.name + " of");
    }
  }
  variable.hasValues = true;
}

void NetcdfFile::fail(int status, std::string_view doing) const {
  refuse("error " + std::string(doing) + " " + quoted(name_) + ": " + nc_strerror(status));
}

void NetcdfFile::readBlock(const VariableInfo& variable, const std::size_t* start,
                           const std::size_t* count, double* out) const {
  const int status = nc_get_vara_double(handle_.id, variable.id, start, count, out);
  if (status != NC_NOERR) fail(status, "reading variable " + variable.name + " of");
}

namespace {

// The bounds of the child that describes a file: the library's own needs (a classic header may
// declare large counts, which it then allocates) and time for a slow disk.
constexpr std::size_t DESCRIBE_ROOM = std::size_t{1} << 30;
constexpr int DESCRIBE_SECONDS = 20;
constexpr std::size_t DESCRIBE_BYTES_PER_SECOND = std::size_t{8} << 20;

void sendAttribute(ChildChannel& channel, const Attribute& attribute) {
  channel.text(attribute.name);
  channel.value(attribute.isText);
  channel.text(attribute.text);
  channel.values(attribute.numbers);
}

Attribute takeAttribute(ParentChannel& channel) {
  Attribute attribute;
  attribute.name = channel.text();
  attribute.isText = channel.value<bool>();
  attribute.text = channel.text();
  attribute.numbers = channel.values<double>();
  return attribute;
}

void sendDescription(ChildChannel& channel, const DatasetInfo& info) {
  channel.value(static_cast<uint64_t>(info.dimensions.size()));
  for (const Dimension& dimension : info.dimensions) {
    channel.text(dimension.name);
    channel.value(dimension.length);
  }
  channel.value(static_cast<uint64_t>(info.variables.size()));
  for (const VariableInfo& variable : info.variables) {
    channel.text(variable.name);
    channel.value(variable.id);
    channel.value(variable.type);
    channel.value(variable.hasDefaultFill);
    channel.value(variable.defaultFill);
    channel.values(variable.dimensions);
    channel.value(static_cast<uint64_t>(variable.attributes.size()));
    for (const Attribute& attribute : variable.attributes) sendAttribute(channel, attribute);
    channel.values(variable.chunks);
    channel.value(variable.hasValues);
    channel.values(variable.values);
  }
}

DatasetInfo takeDescription(ParentChannel& channel) {
  DatasetInfo info;
  info.dimensions.resize(static_cast<std::size_t>(channel.value<uint64_t>()));
  for (Dimension& dimension : info.dimensions) {
    dimension.name = channel.text();
    dimension.length = channel.value<std::size_t>();
  }
  info.variables.resize(static_cast<std::size_t>(channel.value<uint64_t>()));
  for (VariableInfo& variable : info.variables) {
    variable.name = channel.text();
    variable.id = channel.value<int>();
    variable.type = channel.value<ValueType>();
    variable.hasDefaultFill = channel.value<bool>();
    variable.defaultFill = channel.value<double>();
    variable.dimensions = channel.values<int>();
    variable.attributes.resize(static_cast<std::size_t>(channel.value<uint64_t>()));
    for (Attribute& attribute : variable.attributes) attribute = takeAttribute(channel);
    variable.chunks = channel.values<std::size_t>();
    variable.hasValues = channel.value<bool>();
    variable.values = channel.values<double>();
  }
  return info;
}

// Whether a description holds together: every dimension of a variable one of the file's, chunk
// lengths and values as many as they should be. The child's memory is the library's to damage;
// what comes back is checked before anything indexes by it.
bool holdsTogether(const DatasetInfo& info) {
  for (const VariableInfo& variable : info.variables) {
    for (int dimension : variable.dimensions) {
      if (dimension < 0 || static_cast<std::size_t>(dimension) >= info.dimensions.size()) {
        return false;
      }
    }
    if (!variable.chunks.empty() && variable.chunks.size() != variable.dimensions.size()) {
      return false;
    }
    if (variable.hasValues &&
        (variable.dimensions.size() != 1 ||
         variable.values.size() !=
             info.dimensions[static_cast<std::size_t>(variable.dimensions[0])].length)) {
      return false;
    }
  }
  return true;
}

}  // namespace

void prepareGuardedReads() {
  // The library sets itself up once, here, rather than in every child (which costs more than
  // reading a small file): setting up reads no file. The reader server starts after it, so that
  // its children start with the library set up too (again after it was found gone).
  static const int initialised = nc_initialize();
  static_cast<void>(initialised);
  startGuardServer();
}

void packSource(Packet& packet, const NetcdfSource& source) {
  packet.putText(source.name);
  packet.put(source.data != nullptr);
  if (source.data != nullptr) {
    packet.putText(std::string_view(static_cast<const char*>(source.data), source.size));
  }
}

NetcdfSource unpackSource(Packet& packet, std::string& bytes) {
  NetcdfSource source{packet.takeText()};
  if (packet.take<bool>()) {
    bytes = packet.takeText();
    source.data = bytes.data();
    source.size = bytes.size();
  }
  return source;
}

DatasetInfo describeGuarded(const NetcdfSource& source) {
  std::size_t size = source.size;
  if (source.data == nullptr) {
    struct stat status;
    size = ::stat(source.name.c_str(), &status) == 0 ? static_cast<std::size_t>(status.st_size) : 0;
  }
  const GuardBounds bounds{DESCRIBE_ROOM + 2 * size,
                           DESCRIBE_SECONDS + static_cast<int>(std::min<std::size_t>(
                                                  size / DESCRIBE_BYTES_PER_SECOND, 1 << 20))};
  prepareGuardedReads();
  Packet request;
  packSource(request, source);
  DatasetInfo info;
  readGuarded(
      source.name, bounds,
      [](Packet& packed, ChildChannel& channel) {
        std::string bytes;
        sendDescription(channel, NetcdfFile(unpackSource(packed, bytes)).info());
      },
      request, [&](ParentChannel& channel) { info = takeDescription(channel); });
  if (!holdsTogether(info)) {
    refuse(quoted(source.name) +
           " is damaged: the netCDF library described it in parts that do not fit together");
  }
  return info;
}

}  // namespace gridharvest::atlasimport
