/*
 * Gets shores and borders by running GMT through the shell and parsing what it prints. coastLines
 * makes a temporary folder, runs two dumps at the same time, removes the folder and only then
 * looks at the results. Each dump's text goes through readSegments into flat coordinate lists.
 * Failures come back as text in the missing field, with both lists empty.
 */
#include "view/coast.h"

#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "textio/format.h"

namespace gridharvest::view {

namespace {

std::string degrees(double value) {
  char digits[64];
  const int length = formatReal(digits, static_cast<float>(value), 4);
  return std::string(digits, static_cast<std::size_t>(length));
}

// The standard output of `command` run by the shell, or nothing with `ok` false.
std::string commandOutput(const std::string& command, bool& ok) {
  std::string text;
  ok = false;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  // pclose waits for the shell to end and must be called to release the pipe. Since the command is
  // a chain of &&, a failed mkdir or cd also gives a nonzero status; text already read is still
  // returned.
  const int status = pclose(pipe);
  ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return text;
}

}  // namespace

// For example, ">", "10 50", "11 51" on three lines give one segment {10, 50, 11, 51}. Lines that
// don't start with two numbers are skipped, and anything after the second number is ignored.
std::vector<std::vector<float>> readSegments(const std::string& text) {
  std::vector<std::vector<float>> segments;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const char* p = text.data() + at;
    const char* last = text.data() + end;
    at = end + 1;
    if (p < last && *p == '>') {
      segments.emplace_back();
      continue;
    }
    float point[2];
    bool read = true;
    for (float& coordinate : point) {
      while (p < last && (*p == ' ' || *p == '\t')) ++p;
      // from_chars skips no leading blanks, hence the loop before it; next is where the second
      // coordinate's search starts.
      const auto [next, error] = std::from_chars(p, last, coordinate);
      if (error != std::errc{}) {
        read = false;
        break;
      }
      p = next;
    }
    // Nothing is stored until both numbers are read, so the flat list stays in pairs.
    if (!read) continue;
    if (segments.empty()) segments.emplace_back();
    segments.back().push_back(point[0]);
    segments.back().push_back(point[1]);
  }
  // Sizes count floats, so 4 means two points, the fewest that make a line.
  std::erase_if(segments, [](const std::vector<float>& s) { return s.size() < 4; });
  return segments;
}

CoastLines coastLines(const Region& region, const std::string& gmt) {
  CoastLines lines;
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern = std::string(temporary != nullptr && *temporary ? temporary : "/tmp") +
                        "/gridharvest-view.XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> folder(pattern.begin(), pattern.end());
  folder.push_back('\0');
  if (mkdtemp(folder.data()) == nullptr) {
    lines.missing = "no temporary folder for GMT";
    return lines;
  }
  const std::string work(folder.data());
  // Only numbers and the fixed folder names reach the shell. The shores and the borders are
  // dumped side by side (each is mostly GMT starting up), each in a folder of its own.
  const auto command = [&](const std::string& name, const std::string& what) {
    const std::string place = work + "/" + name;
    return "mkdir '" + place + "' && cd '" + place + "' && GMT_SESSIONDIR='" + place +
           "' GMT_TMPDIR='" + place + "' " + gmt + " coast -R" + degrees(region.west) + "/" +
           degrees(region.east) + "/" + degrees(region.south) + "/" + degrees(region.north) +
           " -Dl -A1000 -M --GMT_HISTORY=false " + what + " 2>/dev/null";
  };
  bool shoresOk = false;
  bool bordersOk = false;
  // The task uses command and bordersOk by reference; get() must therefore come before bordersOk
  // is read and before the folder is removed.
  std::future<std::string> borders = std::async(
      std::launch::async, [&] { return commandOutput(command("borders", "-N1"), bordersOk); });
  const std::string shores = commandOutput(command("shores", "-W"), shoresOk);
  const std::string bordersText = borders.get();
  // Removal comes before the check so that it happens on failure too, and the error_code form
  // reports a failed removal without throwing.
  std::error_code ignored;
  std::filesystem::remove_all(work, ignored);
  if (!shoresOk || !bordersOk) {
    lines.missing =
        "GMT with its GSHHG coastlines is not installed (Debian: apt-get install gmt "
        "gmt-gshhg-low), so the map has no coastlines or borders";
    return lines;
  }
  lines.shores = readSegments(shores);
  lines.borders = readSegments(bordersText);
  return lines;
}

}  // namespace gridharvest::view
