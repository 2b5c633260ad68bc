#include "import/dataset.h"

#include <fcntl.h>
#include <netcdf.h>
#include <netcdf_mem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "import/classicfile.h"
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

// The ids that `inquire(count, ids)` lists, asked for their count first; the library's status.
template <class Inquire>
int listIds(Inquire inquire, std::vector<int>& ids) {
  int count = 0;
  if (const int status = inquire(&count, nullptr); status != NC_NOERR) return status;
  ids.assign(static_cast<std::size_t>(std::max(count, 0)), 0);
  return inquire(&count, ids.data());
}

// The first `wanted` bytes of the file `name` into `bytes`, or as many as it holds; the file's
// length into `length`.
void readFileStart(const std::string& name, std::size_t wanted, std::string& bytes,
                   uint64_t& length) {
  const int descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status;
  if (descriptor < 0 || ::fstat(descriptor, &status) != 0) {
    const int error = errno;
    if (descriptor >= 0) ::close(descriptor);
    refuse("cannot read " + quoted(name) + ": " + std::strerror(error));
  }
  length = static_cast<uint64_t>(status.st_size);
  bytes.resize(static_cast<std::size_t>(std::min<uint64_t>(wanted, length)));
  std::size_t held = 0;
  while (held < bytes.size()) {
    const ssize_t got =
        ::pread(descriptor, bytes.data() + held, bytes.size() - held, static_cast<off_t>(held));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    held += static_cast<std::size_t>(got);
  }
  ::close(descriptor);
  bytes.resize(held);
}

// Refuses a classic file shorter than its header declares: the library would read the values
// that are not there as fill values, and the import would hold them as values. Other formats
// are left to their own library, which checks their length itself.
void requireWholeClassicFile(const NetcdfSource& source) {
  std::string read;
  std::string_view bytes;
  uint64_t length = 0;
  ClassicExtent extent;
  ClassicStatus status = ClassicStatus::Unfinished;
  if (source.data != nullptr) {
    bytes = std::string_view(static_cast<const char*>(source.data), source.size);
    length = source.size;
    status = scanClassicHeader(bytes, extent);
  } else {
    // A header is mostly a few kilobytes; one of many attributes is read on in larger pieces.
    for (std::size_t wanted = std::size_t{1} << 16; status == ClassicStatus::Unfinished;
         wanted *= 4) {
      readFileStart(source.name, wanted, read, length);
      bytes = read;
      status = scanClassicHeader(bytes, extent);
      if (bytes.size() < wanted) break;  // the whole file is read
    }
  }
  switch (status) {
    case ClassicStatus::NotClassic:
      return;
    case ClassicStatus::Unfinished:
      refuse(quoted(source.name) + " is cut short: it ends inside its header, at byte " +
             std::to_string(bytes.size()));
    case ClassicStatus::Damaged:
      refuse(quoted(source.name) +
             " is damaged: its header declares lists, types or sizes that no netCDF file holds");
    case ClassicStatus::Ok:
      break;
  }
  if (extent.length > length) {
    refuse(quoted(source.name) + " is cut short: it holds " + std::to_string(length) +
           " bytes, and its header declares " + std::to_string(extent.length) +
           " (the values of the variable " + quoted(extent.variable) + " end there)");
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
  // Measured once the library has taken the header, whose own faults it names best; in each
  // read, since a file may be cut between them.
  requireWholeClassicFile(source);
  describe();
}

void NetcdfFile::describe() {
  const std::vector<int> dimensionIds = describeDimensions();
  std::vector<int> variableIds;
  const int status = listIds(
      [&](int* count, int* ids) { return nc_inq_varids(handle_.id, count, ids); }, variableIds);
  if (status != NC_NOERR) fail(status, "reading");
  for (int variableId : variableIds) {
    info_.variables.push_back(describeVariable(variableId, dimensionIds));
  }
  describeGroups(handle_.id);
}

void NetcdfFile::describeGroups(int group) {
  // Enough for any file that keeps its atlas in groups; a file of more is named by these.
  constexpr std::size_t GROUPS_NAMED = 100;
  std::vector<int> groupIds;
  if (listIds([&](int* count, int* ids) { return nc_inq_grps(group, count, ids); }, groupIds) !=
      NC_NOERR) {
    return;
  }
  for (int child : groupIds) {
    if (info_.groups.size() >= GROUPS_NAMED) return;
    int variables = 0;
    std::size_t length = 0;
    if (nc_inq_varids(child, &variables, nullptr) != NC_NOERR ||
        nc_inq_grpname_full(child, &length, nullptr) != NC_NOERR) {
      continue;
    }
    std::string name(length, '\0');
    if (nc_inq_grpname_full(child, &length, name.data()) != NC_NOERR) continue;
    if (variables > 0) info_.groups.push_back(std::move(name));
    describeGroups(child);
  }
}

std::vector<int> NetcdfFile::describeDimensions() {
  const int id = handle_.id;
  std::vector<int> dimensionIds;
  int status =
      listIds([&](int* count, int* ids) { return nc_inq_dimids(id, count, ids, 0); }, dimensionIds);
  if (status != NC_NOERR) fail(status, "reading");
  for (int dimensionId : dimensionIds) {
    char name[NC_MAX_NAME + 1] = {};
    std::size_t length = 0;
    if ((status = nc_inq_dim(id, dimensionId, name, &length)) != NC_NOERR) fail(status, "reading");
    info_.dimensions.push_back({name, length});
  }
  return dimensionIds;
}

VariableInfo NetcdfFile::describeVariable(int variableId, const std::vector<int>& dimensionIds) {
  const int id = handle_.id;
  int status = NC_NOERR;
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
    const auto found = std::find(dimensionIds.begin(), dimensionIds.end(), ids[d]);
    // A dimension of an enclosing group is none the importer knows of.
    if (found == dimensionIds.end()) variable.type = ValueType::Other;
    variable.dimensions.push_back(
        found == dimensionIds.end() ? 0 : static_cast<int>(found - dimensionIds.begin()));
  }
  for (int a = 0; a < attributeCount; ++a) {
    Attribute attribute;
    if (readAttribute(variableId, a, attribute))
      variable.attributes.push_back(std::move(attribute));
  }
  int storage = NC_CONTIGUOUS;
  std::vector<std::size_t> chunks(variable.dimensions.size());
  if (!chunks.empty() && nc_inq_var_chunking(id, variableId, &storage, chunks.data()) == NC_NOERR &&
      storage == NC_CHUNKED) {
    variable.chunks = std::move(chunks);
  }
  if (variable.dimensions.size() == 1 && variable.type != ValueType::Other) {
    readCoordinateValues(variable);
  }
  return variable;
}

bool NetcdfFile::readAttribute(int variableId, int number, Attribute& attribute) {
  const int id = handle_.id;
  int status = NC_NOERR;
  char name[NC_MAX_NAME + 1] = {};
  nc_type type = NC_NAT;
  std::size_t length = 0;
  if ((status = nc_inq_attname(id, variableId, number, name)) != NC_NOERR ||
      (status = nc_inq_att(id, variableId, name, &type, &length)) != NC_NOERR) {
    fail(status, "reading");
  }
  attribute.name = name;
  if (type == NC_CHAR) {
    attribute.isText = true;
    attribute.text.resize(length);
    status = nc_get_att_text(id, variableId, name, attribute.text.data());
    // Writers often count a closing NUL in the length.
    while (!attribute.text.empty() && attribute.text.back() == '\0') attribute.text.pop_back();
  } else if (type == NC_STRING) {
    attribute.isText = true;
    std::vector<char*> strings(length, nullptr);
    status = nc_get_att_string(id, variableId, name, strings.data());
    if (status == NC_NOERR && length > 0 && strings[0] != nullptr) attribute.text = strings[0];
    if (status == NC_NOERR) nc_free_string(length, strings.data());
  } else {
    attribute.numbers.resize(length);
    status = nc_get_att_double(id, variableId, name, attribute.numbers.data());
    // A number that does not convert is no usable attribute; leave it out.
    if (status == NC_ERANGE) return false;
  }
  if (status != NC_NOERR) fail(status, "reading");
  return true;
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

// The description both ways: sent by the child (`Info` const) and taken by the parent, in one
// order of items.
template <class Channel, class Info>
void carryDescription(Channel& channel, Info& info) {
  channel.carryEach(info.dimensions,
                    [&](auto& dimension) { channel.carry(dimension.name, dimension.length); });
  channel.carryEach(info.variables, [&](auto& variable) {
    channel.carry(variable.name, variable.id, variable.type, variable.hasDefaultFill,
                  variable.defaultFill, variable.dimensions);
    channel.carryEach(variable.attributes, [&](auto& attribute) {
      channel.carry(attribute.name, attribute.isText, attribute.text, attribute.numbers);
    });
    channel.carry(variable.chunks, variable.hasValues, variable.values);
  });
  channel.carryEach(info.groups, [&](auto& group) { channel.carry(group); });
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
  packet.text(source.name);
  packet.value(source.data != nullptr);
  if (source.data != nullptr) {
    packet.text(std::string_view(static_cast<const char*>(source.data), source.size));
  }
}

NetcdfSource unpackSource(PacketReader& packet, std::string& bytes) {
  NetcdfSource source{packet.text()};
  if (packet.value<bool>()) {
    bytes = packet.text();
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
      [](PacketReader& packed, ChildChannel& channel) {
        std::string bytes;
        carryDescription(channel, NetcdfFile(unpackSource(packed, bytes)).info());
      },
      request, [&](ParentChannel& channel) { carryDescription(channel, info); });
  if (!holdsTogether(info)) {
    refuse(quoted(source.name) +
           " is damaged: the netCDF library described it in parts that do not fit together");
  }
  return info;
}

}  // namespace gridharvest::atlasimport
