#pragma once
// The ministry platform's exports for the demo school, made up from its students so that the
// import pages can be shown and tested: the student list (a frame "eleve.xls" with its page, and
// the same list in the Arabic code page in "ansi/"), the parents and the parent accounts
// exports, the repeaters list and the transfers capture. A few students differ on purpose: some
// the platform no longer lists, some it lists that the school does not have yet, a class and a
// birth date that disagree, new phone numbers, repeaters either side does not know.

#include <filesystem>
#include <string>

namespace varenda::demo {

// Reads the demo school at dbFile and writes the exports into folder (made when missing).
// The same school always gives the same files. False with an error text when it cannot.
bool WriteDemoPlatformFiles(const std::filesystem::path& dbFile,
                            const std::filesystem::path& folder, std::string& error);

}  // namespace varenda::demo
