#pragma once
// The symbol files of one `upload` run, written straight into the bundle. The collection
// does not convert the shared objects it finds: it leaves an empty file where each symbol
// file goes and notes the conversion. Packing the bundle then converts them: the one the
// archive reaches next is converted into its entry, with no symbol file on the way (a symbol
// file is several times the size of its object, and writing, copying and removing it cost
// more than the conversion itself); helper threads meanwhile convert the later ones, from the
// last backwards, into their files, which are packed like any other when the archive reaches
// them. Entries, their order and their bytes are those of converting first and packing after.

#include <sys/stat.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "bundle/upload_option.hpp"
#include "harmony/conversion_limiter.hpp"
#include "harmony/progress.hpp"
#include "symbols/elfparser.hpp"

namespace quelora::util {
class ZipWriter;
}

namespace quelora::harmony {

class DeferredSymbols {
 public:
  // Conversions take slots of `limiter`, as during the collection.
  explicit DeferredSymbols(ConversionLimiter& limiter = SharedConversionLimiter());
  DeferredSymbols(const DeferredSymbols&) = delete;
  DeferredSymbols& operator=(const DeferredSymbols&) = delete;
  ~DeferredSymbols();

  // harmony::Process with the conversions put off. On a terminal, the status line counts
  // the files until the packing ends.
  Result<void> Collect(const std::vector<std::string>& paths, bundle::UploadOption& option);

  // util::CreateZip of `dir` (the collection directory) at `zipPath`, converting the noted
  // shared objects into it. A conversion that fails before it writes (an unreadable ELF
  // file) is logged and its file left out (added to the LeftOut of Collect's option); one whose
  // symbol file or entry could not be written whole fails the archive. Fails with "no files to
  // collect" when the archive got no file at all, and with "interrupted" when an interrupt stopped
  // it before the end.
  Result<void> Pack(const std::string& dir, const std::string& zipPath);

 private:
  enum class State { kWaiting, kSpilling, kSpilled, kFailed, kPacked };
  struct Entry {
    symbols::ElfParseOption job;
    State state = State::kWaiting;
    std::optional<Error> writeError;  // the symbol file could not be written whole
    bool noLines = false;             // the object holds no line information
  };

  Result<void> defer(const symbols::ElfParseOption& job);
  Result<bool> packFile(const std::string& path, const std::string& name, const struct stat& st,
                        util::ZipWriter& zw);
  // A helper thread's loop: converts waiting entries into their files, last first, leaving
  // the first waiting one to the archive.
  void spill();
  Entry* nextToSpill();

  ConversionLimiter& limiter_;
  std::optional<CollectProgress> progress_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::map<std::string, Entry> entries_;  // by symbol file path: the archive's order
  bool closing_ = false;                  // no more spilling: the archive is done
  // The option of Collect: Pack adds the shared objects it could not convert to its LeftOut.
  bundle::UploadOption* option_ = nullptr;
};

}  // namespace quelora::harmony
