/*
 * Sizes the read limit: 4 processors give 16, an unknown count (0) gives 8.
 */
#include "http/read_slots.h"

#include <algorithm>
#include <thread>

namespace varenda::http {

size_t TReadSlots::ForThisMachine() {
  return std::max<size_t>(8, 4 * static_cast<size_t>(std::thread::hardware_concurrency()));
}

}  // namespace varenda::http
