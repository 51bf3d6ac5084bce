#pragma once
// Answers computed from the school database alone, shared by every caller while the database
// file stays the same, for a few seconds at most. The heaviest dashboard read then costs one
// computation every few seconds however many staff have the dashboard open. The age limit
// bounds how stale an answer can be when the file's stamp lags behind a write made through a
// handle another program keeps open.
//
// Thread safety: every member may be called from any request thread; FLock guards the entries.
// A computation runs without the lock.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/text_blocks.h"

namespace varenda::school {

class TAnswerCache {
 public:
  using TBody = std::shared_ptr<const TTextBlocks>;
  using TClock = std::chrono::steady_clock;

  explicit TAnswerCache(TClock::duration maxAge, size_t maxKeys = 32);

  // The answer kept for key under version while it is younger than the age limit; else what
  // compute() gives, computed once however many callers ask meanwhile: they wait for it. A
  // failure reaches the caller that computed and every caller that waited, and is not kept.
  TBody Get(const std::string& key, const std::string& version,
            const std::function<TTextBlocks()>& compute);

 private:
  struct TEntry {
    TBody Body;
    std::string Version;
    TClock::time_point ComputedAt;
    // A computation under way, and its outcome for the callers that wait on it.
    bool Computing = false;
    std::string ComputingVersion;
    unsigned long long Round = 0;  // counts finished computations
    TBody RoundBody;
    std::exception_ptr RoundError;
  };

  bool Fresh(const TEntry& entry, const std::string& version, TClock::time_point now) const;
  std::shared_ptr<TEntry> EntryFor(const std::string& key);
  TBody Compute(std::unique_lock<std::mutex>& lock, TEntry& entry, const std::string& version,
                const std::function<TTextBlocks()>& compute);

  const TClock::duration FMaxAge;
  const size_t FMaxKeys;
  std::mutex FLock;
  std::condition_variable FRoundDone;
  std::map<std::string, std::shared_ptr<TEntry>> FEntries;  // guarded by FLock
};

}  // namespace varenda::school
