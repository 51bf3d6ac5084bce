#pragma once
// The demo school's only source of chance. std::mt19937's output sequence is fixed by the
// standard, but the standard distributions are not, so the helpers below map the raw output
// themselves: the same seed gives the same school with every standard library.

#include <cstdint>
#include <random>
#include <span>
#include <utility>
#include <vector>

namespace varenda::demo {

class TDemoRandom {
 public:
  explicit TDemoRandom(std::uint32_t seed) : FEngine(seed) {}

  // Uniform in [low, high], both included; low when the range is empty.
  int Uniform(int low, int high) {
    if (high <= low) {
      return low;
    }
    const std::uint64_t span = static_cast<std::uint64_t>(high - low) + 1;
    const std::uint64_t range = std::uint64_t{1} << 32;
    const std::uint64_t limit = range - range % span;  // reject the uneven tail
    std::uint64_t draw = 0;
    do {
      draw = FEngine();
    } while (draw >= limit);
    return low + static_cast<int>(draw % span);
  }

  // True with a probability of perMille / 1000.
  bool PerMille(int perMille) { return Uniform(0, 999) < perMille; }

  template <class T>
  const T& Pick(std::span<const T> items) {
    return items[static_cast<size_t>(Uniform(0, static_cast<int>(items.size()) - 1))];
  }

  template <class T>
  const T& Pick(const std::vector<T>& items) {
    return Pick(std::span<const T>(items));
  }

  template <class T>
  void Shuffle(std::vector<T>& items) {
    for (size_t i = items.size(); i > 1; --i) {
      const size_t j = static_cast<size_t>(Uniform(0, static_cast<int>(i) - 1));
      std::swap(items[i - 1], items[j]);
    }
  }

 private:
  std::mt19937 FEngine;
};

}  // namespace varenda::demo
