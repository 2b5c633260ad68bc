/// The files the exports create: the exclusive creation that keeps an existing entry from being
/// written to, and the writing of such files in batches on the run's threads. Knows nothing of
/// what the files hold or how their names are built (runformats/).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/threads.h"
#include "tables/tables.h"
#include "textio/output.h"

namespace gridharvest {

/// Creates the file `name` in the current directory and writes `content` into it, unless the
/// name is taken: an entry of that name, whatever it is (a file, a folder, a symbolic link even
/// one that points nowhere), is left as it is and false returned. The test and the creation are
/// one step (an exclusive create that follows no link), so that an entry made at any moment
/// before is never written through. A failure to create, write or close the file ends the run
/// with the system error report an output file gets.
bool writeNewFile(std::string_view name, std::string_view content);

/// Writes the `count` files of an export that never overwrites, as if one after the other:
/// nameFile(i, field) names file i; a file whose name is taken, in the folder or by a file
/// before it, is skipped. renderFile(i, content) writes file i's content into the memory sink
/// `content`, which writeNewFile then creates; the files of a batch of `perThread` files a
/// thread are rendered and created on all threads, each file by one. After each batch, in
/// order, `current` takes each file's name and listFile(current) lists each file written. A
/// file that cannot be written ends the run as it would one file after the other: the files
/// after it are removed again and the list holds those before it.
template <typename NameFile, typename RenderFile, typename ListFile>
void writeNewFiles(std::size_t count, std::size_t perThread, NameText& current, NameFile&& nameFile,
                   RenderFile&& renderFile, ListFile&& listFile) {
  struct Planned {
    NameText name;
    bool unique = false;  // no file before it in the batch has its name
    bool written = false;
    std::exception_ptr failure;
  };
  const int threads = threadCount();
  const std::size_t batch = static_cast<std::size_t>(threads) * perThread;
  std::vector<Planned> plan;
  std::unordered_set<std::string_view> named;
  // One sink a part, kept from batch to batch: each file is rendered into room that is already
  // there and created with a single write.
  std::vector<TextOutput> contents;
  for (int part = 0; part < threads; ++part) contents.push_back(TextOutput::memory());
  for (std::size_t first = 0; first < count; first += batch) {
    const std::size_t size = std::min(batch, count - first);
    plan.assign(size, Planned{});
    named.clear();
    for (std::size_t k = 0; k < size; ++k) {
      nameFile(first + k, plan[k].name);
      plan[k].unique = named.insert(trimmedName(plan[k].name)).second;
    }
    runInParts(size, threads, 1, [&](std::size_t part, std::size_t begin, std::size_t end) {
      TextOutput& content = contents[part];
      for (std::size_t k = begin; k < end; ++k) {
        if (!plan[k].unique) continue;
        try {
          content.clear();
          renderFile(first + k, content);
          plan[k].written = writeNewFile(trimmedName(plan[k].name), content.captured());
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
      if (plan[k].written) listFile(current);
    }
  }
}

}  // namespace gridharvest
