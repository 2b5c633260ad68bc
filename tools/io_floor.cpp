// The input/output floor of an export: the time a minimal writer takes to create the same files
// and write the same bytes, from buffers that are ready before the clock starts. The exports
// benchmark compares an export against it.
//
//   io_floor NAMES_FILE SOURCE_FOLDER TARGET_FOLDER
//
// NAMES_FILE names the files, one per line; their content is read from SOURCE_FOLDER first.
// Then, timed, each is created in TARGET_FOLDER (which must not hold them: they are created
// exclusively, as the exports create files that did not exist), written with one write call
// and closed. Prints the seconds taken, the files and the bytes written.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct File {
  std::string name;
  std::string content;
};

bool writeAll(int descriptor, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = write(descriptor, data, size);
    if (written < 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: io_floor NAMES_FILE SOURCE_FOLDER TARGET_FOLDER\n");
    return 2;
  }
  std::vector<File> files;
  std::ifstream names(argv[1]);
  std::string name;
  std::size_t bytes = 0;
  while (std::getline(names, name)) {
    if (name.empty()) continue;
    std::ifstream source(std::string(argv[2]) + "/" + name, std::ios::binary);
    if (!source) {
      std::fprintf(stderr, "io_floor: cannot read %s/%s\n", argv[2], name.c_str());
      return 1;
    }
    std::string content((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    bytes += content.size();
    files.push_back({name, std::move(content)});
  }
  if (chdir(argv[3]) != 0) {
    std::perror(argv[3]);
    return 1;
  }

  auto start = std::chrono::steady_clock::now();
  for (const File& file : files) {
    int descriptor = open(file.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0 || !writeAll(descriptor, file.content.data(), file.content.size()) ||
        close(descriptor) != 0) {
      std::perror(file.name.c_str());
      return 1;
    }
  }
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("%.3f seconds, %zu files, %zu bytes\n", elapsed.count(), files.size(), bytes);
  return 0;
}
