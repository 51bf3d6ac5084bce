#pragma once
// Whole-file reads and writes for fixtures.

#include <filesystem>
#include <fstream>
#include <string>

#include "common/files.h"

namespace varenda::test {

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::filesystem::path& path) { return ReadFileBytes(path).value_or(""); }

}  // namespace varenda::test
