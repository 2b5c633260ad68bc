/// The names of the files the exports create: the text routines `blank` and `stringclean` that
/// build them in a fixed-length field, the test that keeps an existing file from being
/// overwritten, and the writing of such files in batches on the run's threads. Knows nothing of
/// what the files hold.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tables/tables.h"
#include "textio/threads.h"

namespace gridharvest {

/// Sets the first `length` characters of `text` to blanks; nothing when `length` is 0 or less.
void blank(std::span<char> text, int length);

/// Deletes every blank among the first `length` characters of `text`: the other characters keep
/// their order and move to the front, and the positions freed at the end become blanks.
void stringclean(std::span<char> text, int length);

/// True when the current directory holds an entry of that name, whatever it is: a file, a
/// folder or a symbolic link, even one that points nowhere. Such a name is never written to.
bool nameIsTaken(std::string_view name);

/// Writes the `count` files of an export that never overwrites, as if one after the other:
/// nameFile(i, field) names file i; a file whose name is taken, in the folder or by a file
/// before it, is skipped. writeFile(i, name) writes file i; the files of a batch of
/// `perThread` files a thread are written on all threads, each file by one. After each batch,
/// in order, `current` takes each file's name and listFile(current) lists each file written. A
/// file that cannot be written ends the run as it would one file after the other: the files
/// after it are removed again and the list holds those before it.
template <typename NameFile, typename WriteFile, typename ListFile>
void writeNewFiles(std::size_t count, std::size_t perThread, NameText& current, NameFile&& nameFile,
                   WriteFile&& writeFile, ListFile&& listFile) {
  struct Planned {
    NameText name;
    bool write = false;
    bool written = false;
    std::exception_ptr failure;
  };
  const int threads = threadCount();
  const std::size_t batch = static_cast<std::size_t>(threads) * perThread;
  std::vector<Planned> plan;
  std::unordered_set<std::string_view> named;
  for (std::size_t first = 0; first < count; first += batch) {
    const std::size_t size = std::min(batch, count - first);
    plan.assign(size, Planned{});
    named.clear();
    for (std::size_t k = 0; k < size; ++k) {
      nameFile(first + k, plan[k].name);
      const std::string_view name = trimmedName(plan[k].name);
      plan[k].write = !nameIsTaken(name) && named.insert(name).second;
    }
    runInParts(size, threads, 1, [&](std::size_t, std::size_t begin, std::size_t end) {
      for (std::size_t k = begin; k < end; ++k) {
        if (!plan[k].write) continue;
        try {
          writeFile(first + k, trimmedName(plan[k].name));
          plan[k].written = true;
        } catch (...) {
          plan[k].failure = std::current_exception();
          return;  // the rest of this part is not written, as after a failure one by one
        }
      }
    });
    for (std::size_t k = 0; k < size; ++k) {
      current = plan[k].name;
      if (plan[k].failure) {
        for (std::size_t later = k + 1; later < size; ++later) {
          if (plan[later].written) ::unlink(std::string(trimmedName(plan[later].name)).c_str());
        }
        std::rethrow_exception(plan[k].failure);
      }
      if (plan[k].write) listFile(current);
    }
  }
}

}  // namespace gridharvest
