#include "exports/names.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "tables/tables.h"
#include "textio/report.h"

namespace gridharvest {

bool writeNewFile(std::string_view name, std::string_view content) {
  // The names built here are at most one name field long; open needs them NUL-terminated.
  char path[NAME_LENGTH + 1];
  std::size_t size = std::min(name.size(), static_cast<std::size_t>(NAME_LENGTH));
  std::memcpy(path, name.data(), size);
  path[size] = '\0';
  // O_EXCL fails on any entry of the name, a symbolic link included, whose target is then
  // neither followed nor cut; O_NOFOLLOW says the same for systems that would follow it.
  int descriptor = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    if (errno == EEXIST) return false;
    raiseOpenError(errno, std::string_view(path, size));
  }
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t written = ::write(descriptor, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(descriptor);
      raiseSystemError(error, Operation::Write, std::string_view(path, size));
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  if (::close(descriptor) != 0)
    raiseSystemError(errno, Operation::Close, std::string_view(path, size));
  return true;
}

}  // namespace gridharvest
