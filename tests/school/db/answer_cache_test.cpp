/*
 * Checks that the cache computes an answer once per key and version, even for callers arriving
 * together, and forgets answers that are too old, failed or crowded out. A counter in the compute
 * function becomes the answer's text, so each answer tells which computation made it.
 */
#include "school/db/answer_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace varenda::school {
namespace {

using namespace std::chrono_literals;

TTextBlocks Text(const std::string& text) {
  TTextBlocks blocks;
  blocks.Append(text);
  return blocks;
}

TEST(AnswerCacheTest, CallersShareOneComputationPerVersion) {
  TAnswerCache cache(1h);
  std::atomic<int> computed = 0;
  const auto compute = [&] {
    ++computed;
    // Holds the computation open long enough for the other callers to arrive while it runs.
    std::this_thread::sleep_for(50ms);
    return Text("answer " + std::to_string(computed.load()));
  };
  std::vector<std::thread> callers;
  std::vector<std::string> seen(8);
  for (size_t i = 0; i < seen.size(); ++i)
    callers.emplace_back([&, i] { seen[i] = cache.Get("stats", "v1", compute)->Join(); });
  for (std::thread& caller : callers)
    caller.join();
  EXPECT_EQ(computed, 1);
  for (const std::string& answer : seen)
    EXPECT_EQ(answer, "answer 1");

  // Another version of the file, or another key, is computed again.
  EXPECT_EQ(cache.Get("stats", "v2", compute)->Join(), "answer 2");
  EXPECT_EQ(cache.Get("stats|other day", "v2", compute)->Join(), "answer 3");
  EXPECT_EQ(cache.Get("stats", "v2", compute)->Join(), "answer 2");
}

TEST(AnswerCacheTest, OldAnswersAndFailuresAreNotKept) {
  int computed = 0;
  const auto compute = [&] { return Text(std::to_string(++computed)); };
  TAnswerCache expired(0s);
  expired.Get("k", "v", compute);
  EXPECT_EQ(expired.Get("k", "v", compute)->Join(), "2");

  TAnswerCache cache(1h);
  EXPECT_THROW(cache.Get("k", "v", []() -> TTextBlocks { throw std::runtime_error("locked"); }),
               std::runtime_error);
  // The expired cache used up 1 and 2, so 3 is the first answer computed here: the exception left
  // nothing behind under the same key.
  EXPECT_EQ(cache.Get("k", "v", compute)->Join(), "3");
}

TEST(AnswerCacheTest, KeysAreBounded) {
  TAnswerCache cache(1h, 2);
  int computed = 0;
  const auto compute = [&] { return Text(std::to_string(++computed)); };
  cache.Get("a", "v", compute);
  // Gives "a" and "b" different ages, so that the oldest is clear.
  std::this_thread::sleep_for(1ms);
  cache.Get("b", "v", compute);
  cache.Get("c", "v", compute);  // makes room by dropping the oldest, "a"
  EXPECT_EQ(cache.Get("b", "v", compute)->Join(), "2");
  // The first three keys took 1 to 3, so 4 means "a" was computed again.
  EXPECT_EQ(cache.Get("a", "v", compute)->Join(), "4");
}

}  // namespace
}  // namespace varenda::school
