#include "import/dataset.h"

#include <netcdf.h>

#include <functional>
#include <numeric>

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

NetcdfFile::NetcdfFile(const std::string& path) : path_(path) {
  // Classic files are read through a buffer of this size; the default of a few kilobytes costs
  // a system call for every few kilobytes of an atlas.
  std::size_t bufferSize = std::size_t{1} << 22;
  int status = nc__open(path.c_str(), NC_NOWRITE, &bufferSize, &id_);
  if (status != NC_NOERR) {
    id_ = -1;
    fail(status, "opening");
  }
  int count = 0;
  if ((status = nc_inq_dimids(id_, &count, nullptr, 0)) != NC_NOERR) fail(status, "reading");
  std::vector<int> dimensionIds(static_cast<std::size_t>(count));
  nc_inq_dimids(id_, &count, dimensionIds.data(), 0);
  for (int dimensionId : dimensionIds) {
    char name[NC_MAX_NAME + 1] = {};
    std::size_t length = 0;
    if ((status = nc_inq_dim(id_, dimensionId, name, &length)) != NC_NOERR) fail(status, "reading");
    info_.dimensions.push_back({name, length});
  }
  auto dimensionIndex = [&](int dimensionId) {
    for (std::size_t i = 0; i < dimensionIds.size(); ++i) {
      if (dimensionIds[i] == dimensionId) return static_cast<int>(i);
    }
    return -1;
  };

  if ((status = nc_inq_varids(id_, &count, nullptr)) != NC_NOERR) fail(status, "reading");
  std::vector<int> variableIds(static_cast<std::size_t>(count));
  nc_inq_varids(id_, &count, variableIds.data());
  for (int variableId : variableIds) {
    VariableInfo variable;
    char name[NC_MAX_NAME + 1] = {};
    nc_type type = NC_NAT;
    int dimensionCount = 0;
    int attributeCount = 0;
    int ids[NC_MAX_VAR_DIMS] = {};
    status = nc_inq_var(id_, variableId, name, &type, &dimensionCount, ids, &attributeCount);
    if (status != NC_NOERR) fail(status, "reading");
    variable.name = name;
    variable.id = variableId;
    describeType(type, variable);
    int noFill = 0;
    if (nc_inq_var_fill(id_, variableId, &noFill, nullptr) == NC_NOERR && noFill != 0) {
      variable.hasDefaultFill = false;
    }
    for (int d = 0; d < dimensionCount; ++d) variable.dimensions.push_back(dimensionIndex(ids[d]));
    for (int a = 0; a < attributeCount; ++a) {
      Attribute attribute;
      char attributeName[NC_MAX_NAME + 1] = {};
      nc_type attributeType = NC_NAT;
      std::size_t length = 0;
      if ((status = nc_inq_attname(id_, variableId, a, attributeName)) != NC_NOERR ||
          (status = nc_inq_att(id_, variableId, attributeName, &attributeType, &length)) !=
              NC_NOERR) {
        fail(status, "reading");
      }
      attribute.name = attributeName;
      if (attributeType == NC_CHAR) {
        attribute.isText = true;
        attribute.text.resize(length);
        status = nc_get_att_text(id_, variableId, attributeName, attribute.text.data());
        // Writers often count a closing NUL in the length.
        while (!attribute.text.empty() && attribute.text.back() == '\0') attribute.text.pop_back();
      } else if (attributeType == NC_STRING) {
        attribute.isText = true;
        std::vector<char*> strings(length, nullptr);
        status = nc_get_att_string(id_, variableId, attributeName, strings.data());
        if (status == NC_NOERR && length > 0 && strings[0] != nullptr) attribute.text = strings[0];
        if (status == NC_NOERR) nc_free_string(length, strings.data());
      } else {
        attribute.numbers.resize(length);
        status = nc_get_att_double(id_, variableId, attributeName, attribute.numbers.data());
        // A number that does not convert is no usable attribute; leave it out.
        if (status == NC_ERANGE) continue;
      }
      if (status != NC_NOERR) fail(status, "reading");
      variable.attributes.push_back(std::move(attribute));
    }
    info_.variables.push_back(std::move(variable));
  }
}

NetcdfFile::~NetcdfFile() {
  if (id_ >= 0) nc_close(id_);
}

void NetcdfFile::fail(int status, std::string_view doing) const {
  refuse("error " + std::string(doing) + " " + quoted(path_) + ": " + nc_strerror(status));
}

std::vector<double> NetcdfFile::readAll(const VariableInfo& variable) const {
  std::size_t total = 1;
  for (int dimension : variable.dimensions) {
    total *= info_.dimensions[static_cast<std::size_t>(dimension)].length;
  }
  std::vector<double> values(total);
  if (total == 0) return values;
  const int status = nc_get_var_double(id_, variable.id, values.data());
  if (status != NC_NOERR) fail(status, "reading variable " + variable.name + " of");
  return values;
}

void NetcdfFile::readBlock(const VariableInfo& variable, const std::size_t* start,
                           const std::size_t* count, double* out) const {
  const int status = nc_get_vara_double(id_, variable.id, start, count, out);
  if (status != NC_NOERR) fail(status, "reading variable " + variable.name + " of");
}

std::vector<std::size_t> NetcdfFile::chunkLengths(const VariableInfo& variable) const {
  int storage = NC_CONTIGUOUS;
  std::vector<std::size_t> lengths(variable.dimensions.size());
  if (lengths.empty() ||
      nc_inq_var_chunking(id_, variable.id, &storage, lengths.data()) != NC_NOERR ||
      storage != NC_CHUNKED) {
    return {};
  }
  return lengths;
}

void NetcdfFile::setChunkCache(const VariableInfo& variable, std::size_t bytes) const {
  // Classic files have no chunks; the library then says so, which is no error here.
  nc_set_var_chunk_cache(id_, variable.id, bytes, 1009, 0.75f);
}

}  // namespace gridharvest::atlasimport
