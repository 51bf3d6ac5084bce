#include "school/db/answer_cache.h"

namespace varenda::school {

TAnswerCache::TAnswerCache(TClock::duration maxAge, size_t maxKeys)
    : FMaxAge(maxAge), FMaxKeys(maxKeys) {}

bool TAnswerCache::Fresh(const TEntry& entry, const std::string& version,
                         TClock::time_point now) const {
  return entry.Body && entry.Version == version && now - entry.ComputedAt < FMaxAge;
}

// Entries are shared with the callers waiting on them, so dropping one to make room never pulls
// it from under a waiter.
std::shared_ptr<TAnswerCache::TEntry> TAnswerCache::EntryFor(const std::string& key) {
  auto found = FEntries.find(key);
  if (found != FEntries.end())
    return found->second;
  if (FEntries.size() >= FMaxKeys) {
    auto oldest = FEntries.begin();
    for (auto it = FEntries.begin(); it != FEntries.end(); ++it)
      if (it->second->ComputedAt < oldest->second->ComputedAt)
        oldest = it;
    FEntries.erase(oldest);
  }
  return FEntries.emplace(key, std::make_shared<TEntry>()).first->second;
}

TAnswerCache::TBody TAnswerCache::Get(const std::string& key, const std::string& version,
                                      const std::function<TTextBlocks()>& compute) {
  const TClock::time_point arrived = TClock::now();
  std::unique_lock lock(FLock);
  const std::shared_ptr<TEntry> entry = EntryFor(key);
  while (true) {
    if (Fresh(*entry, version, arrived))
      return entry->Body;
    if (!entry->Computing)
      return Compute(lock, *entry, version, compute);
    const unsigned long long round = entry->Round;
    const bool sameVersion = entry->ComputingVersion == version;
    FRoundDone.wait(lock, [&] { return entry->Round != round; });
    // A computation that read another version of the file is not this caller's answer: it looks
    // again, and computes its own unless a newer one is kept by then.
    if (!sameVersion)
      continue;
    if (entry->RoundError)
      std::rethrow_exception(entry->RoundError);
    return entry->RoundBody;
  }
}

TAnswerCache::TBody TAnswerCache::Compute(std::unique_lock<std::mutex>& lock, TEntry& entry,
                                          const std::string& version,
                                          const std::function<TTextBlocks()>& compute) {
  const TClock::time_point started = TClock::now();
  entry.Computing = true;
  entry.ComputingVersion = version;
  lock.unlock();
  TBody body;
  std::exception_ptr error;
  try {
    body = std::make_shared<const TTextBlocks>(compute());
  } catch (...) {
    error = std::current_exception();
  }
  lock.lock();
  entry.Computing = false;
  ++entry.Round;
  entry.RoundBody = body;
  entry.RoundError = error;
  if (body) {
    entry.Body = body;
    entry.Version = version;
    entry.ComputedAt = started;
  }
  FRoundDone.notify_all();
  if (error)
    std::rethrow_exception(error);
  return body;
}

}  // namespace varenda::school
