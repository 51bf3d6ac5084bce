/*
 * Checks the settings file through its whole life: created with defaults, loaded with tolerant
 * conversions, changed in memory, and saved back in a fixed layout. Update changes memory alone,
 * Save writes the file, and UpdateAndSave does both or neither. A file that does not parse blocks
 * saving and the office logins until a later read succeeds. Most tests check a save by reading the
 * text itself or by loading it into a second TServerConfig, so that memory cannot hide a wrong
 * file.
 */
#include "config/server_config.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "common/files.h"
#include "common/json.h"
#include "common/text.h"
#include "support/temp_dir.h"

namespace varenda::config {
namespace {

using test::TTempDir;

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be read gives an empty string, so a test fails on its comparison and not on
// an exception.
std::string ReadText(const std::filesystem::path& path) {
  return ReadFileBytes(path).value_or("");
}

TEST(ServerConfigTest, MissingFileIsCreatedWithDefaultsInExactLayout) {
  TTempDir dir;
  TServerConfig config(dir / "config.json");
  config.Load();
  const std::string text = ReadText(dir / "config.json");
  // The layout is a UTF-8 byte order mark, CRLF line ends and four blanks of indent; the backslash
  // in D:\Varenda is doubled as JSON requires.
  ASSERT_TRUE(StartsWith(text, "\xEF\xBB\xBF{\r\n    \"db_dir\": \"D:\\\\Varenda\",\r\n"));
  EXPECT_NE(text.find("    \"tunnel_auto_start\": false,\r\n"), std::string::npos);
  // The calendar's two addresses and the update manifest's follow the tunnel keys, then the
  // daily backup's time and how many archives are kept, then how long the audit log keeps its
  // entries.
  EXPECT_TRUE(
      EndsWith(text,
               "    \"calendar_update_server\": \"https://update.lumarel.com\",\r\n"
               "    \"calendar_web_site\": \"https://www.lumarel.com\",\r\n"
               "    \"update_url\": \"https://update.lumarel.com/download/update.inf\",\r\n"
               "    \"backup_time\": \"13:00\",\r\n"
               "    \"backup_keep_daily\": 14,\r\n"
               "    \"backup_keep_monthly\": 12,\r\n"
               "    \"audit_keep_days\": 730\r\n}"));
  EXPECT_NE(text.find("    \"port\": 80,\r\n"), std::string::npos);
  const auto parsed = ParseJson(text);
  ASSERT_TRUE(parsed);
  // A setting added to or removed from the file must change this count.
  EXPECT_EQ(parsed->size(), 31u);
}

TEST(ServerConfigTest, LoadRules) {
  struct Case {
    const char* File;
    int Port;
    bool OpenBrowser;
    bool Rewritten;
    // The default lets the cases that do not concern backup_keep_daily leave it out.
    int KeepDaily = 14;
  };
  // A number in quotes is converted, so "8080" gives 8080, while "abc" falls back to the default
  // 80. A quoted "true" counts as true but "True" does not. The third file stays as it was
  // although keys such as backup_time are absent. An array or broken text gives the defaults and
  // is left on disk untouched.
  const Case cases[] = {
      {R"({"port": "8080"})", 8080, true, true},
      {R"({"port": "abc", "open_browser": "True"})", 80, false, true},
      {R"({"port": 81, "open_browser": "true", "confirm_exit": true, "enable_auto_update": true,
          "run_minimized": false, "minimize_on_close": true, "use_print_date": true})",
       81, true, false},
      {R"([1, 2])", 80, true, false},
      {"not json", 80, true, false},
      {R"({"port": 82, "backup_keep_daily": "7"})", 82, true, true, 7},
      {R"({"port": 82, "backup_keep_daily": "many"})", 82, true, true, 14},
  };
  for (const Case& c : cases) {
    TTempDir dir;
    WriteText(dir / "config.json", c.File);
    TServerConfig config(dir / "config.json");
    config.Load();
    EXPECT_EQ(config.Settings().Port, c.Port) << c.File;
    EXPECT_EQ(config.Settings().OpenBrowser, c.OpenBrowser) << c.File;
    EXPECT_EQ(config.Settings().BackupKeepDaily, c.KeepDaily) << c.File;
    // Comparing with the original text shows whether Load wrote the file back.
    EXPECT_EQ(ReadText(dir / "config.json") != c.File, c.Rewritten) << c.File;
  }
}

TEST(ServerConfigTest, SaveEscapesOnlyWhatJsonNeedsAndKeepsArabic) {
  TTempDir dir;
  TServerConfig config(dir / "config.json");
  config.Update([](TServerSettings& s) {
    s.DbDir = "C:\\مدرسة\\\"db\"";
    s.PrintDate = "a\tb";
  });
  ASSERT_TRUE(config.Save());
  const std::string text = ReadText(dir / "config.json");
  EXPECT_NE(text.find(R"("db_dir": "C:\\مدرسة\\\"db\"")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("print_date": "a\tb")"), std::string::npos);
  TServerConfig reread(dir / "config.json");
  reread.Load();
  EXPECT_EQ(reread.Settings().DbDir, "C:\\مدرسة\\\"db\"");
}

// A file that does not parse is the school's own, hand-edited: the defaults in memory never
// replace it, a copy is kept aside, and the office logins wait until it reads again.
TEST(ServerConfigTest, UnreadableFileIsNeverReplaced) {
  TTempDir dir;
  // The trailing comma and the missing brace make this invalid JSON.
  const std::string broken = "{\"admin_password\": \"secret\",";
  WriteText(dir / "config.json", broken);
  TServerConfig config(dir / "config.json");
  config.Load();
  EXPECT_FALSE(config.ReadFromDisk());
  EXPECT_FALSE(config.OfficeLoginsOpen());
  std::string error;
  EXPECT_FALSE(config.Save(error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ReadText(dir / "config.json"), broken);
  int backups = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    if (Contains(entry.path().filename().string(), "config.json.bad-")) {
      ++backups;
      EXPECT_EQ(ReadText(entry.path()), broken);
    }
  }
  // One copy, although the file was read or refused several more times after Load.
  EXPECT_EQ(backups, 1);

  // Mended by hand: the next login reads it (after the retry pause) and the office opens again.
  WriteText(dir / "config.json", "{\"admin_password\": \"secret\"}");
  // The wait must outlast the retry pause, or the login check could still answer from the failed
  // read.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_TRUE(config.OfficeLoginsOpen());
  EXPECT_EQ(config.Settings().AdminPassword, "secret");
  // The successful read also lifts the ban on saving.
  EXPECT_TRUE(config.Save());
}

TEST(ServerConfigTest, AChangeThatCannotBeSavedIsPutBack) {
  TTempDir dir;
  WriteText(dir / "config.json", "{\"show_director\": true,");  // the save is refused
  TServerConfig config(dir / "config.json");
  config.Load();
  // Comparing the serialized settings covers the stored fields together, not just ShowDirector.
  const std::string before = TServerConfig::Serialize(config.Settings());
  std::string error;
  EXPECT_FALSE(config.UpdateAndSave([](TServerSettings& s) { s.ShowDirector = false; }, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(TServerConfig::Serialize(config.Settings()), before);

  // The same change is kept where the file is readable, so the refusal above came from the file
  // and not from the change.
  TTempDir good;
  TServerConfig saved(good / "config.json");
  saved.Load();
  EXPECT_TRUE(saved.UpdateAndSave([](TServerSettings& s) { s.ShowDirector = false; }, error));
  TServerConfig reread(good / "config.json");
  reread.Load();
  EXPECT_FALSE(reread.Settings().ShowDirector);
}

TEST(ServerConfigTest, SavesAreCountedAndCalendarModeIsNotStored) {
  TTempDir dir;
  TServerConfig config(dir / "config.json");
  const unsigned long long before = config.SaveCount();
  config.Update([](TServerSettings& s) { s.CalendarFetchMode = "auto"; });
  ASSERT_TRUE(config.Save());
  EXPECT_EQ(config.SaveCount(), before + 1);
  // The search includes the quotes, because the key tunnel_auto_start contains the bare word.
  EXPECT_EQ(ReadText(dir / "config.json").find("\"auto\""), std::string::npos);
}

TEST(ServerConfigTest, ControlCharactersAreEscapedInTheFile) {
  TTempDir dir;
  TServerConfig config(dir / "config.json");
  config.Update([](TServerSettings& s) {
    // The literal is split because \x takes as many hex digits as follow: "\x01b" would be a
    // single character, not 0x01 and then b.
    s.PrintDate = std::string(
        "a\x01"
        "b\x1f\tc\"d");
  });
  ASSERT_TRUE(config.Save());
  const std::string text = ReadText(dir / "config.json");
  EXPECT_NE(text.find(R"("print_date": "a\u0001b\u001F\tc\"d")"), std::string::npos) << text;
  TServerConfig again(dir / "config.json");
  again.Load();
  EXPECT_EQ(again.Settings().PrintDate, std::string("a\x01"
                                                    "b\x1f\tc\"d"));
}

// Request threads change and save the settings while others read them and the file.
TEST(ServerConfigTest, ConcurrentChangesSavesAndReads) {
  TTempDir dir;
  TServerConfig config(dir / "config.json");
  config.Load();
  constexpr int kChanges = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kChanges; ++i) {
        // The increment reads and writes Port inside the callback, so Update must run callbacks
        // one at a time; two running together could lose a step.
        config.Update([&](TServerSettings& s) {
          ++s.Port;
          s.PrintDate = "thread " + std::to_string(t) + " change " + std::to_string(i);
        });
        if (!config.Save())
          ++failures;
      }
    });
  threads.emplace_back([&] {
    int lastPort = 0;
    for (int i = 0; i < kChanges; ++i) {
      // Works on a copy, so the two uses of Port below see the same value.
      const TServerSettings settings = config.Settings();
      // Port only grows, so a smaller value than last time would be an older state coming back.
      if (settings.Port < lastPort)
        ++failures;
      lastPort = settings.Port;
      // The file is replaced whole: a reader never finds half of it.
      const auto file = ParseJson(ReadText(dir / "config.json"));
      if (!file || !file->contains("port"))
        ++failures;
    }
  });
  for (std::thread& t : threads)
    t.join();
  EXPECT_EQ(failures, 0);
  // Two threads add 40 each to the default 80, so 160 means no increment was lost.
  EXPECT_EQ(config.Settings().Port, 80 + 2 * kChanges);
  TServerConfig again(dir / "config.json");
  again.Load();
  // The file must end at 160 too: an older snapshot written after a newer one would leave a
  // smaller port here.
  EXPECT_EQ(again.Settings().Port, 80 + 2 * kChanges);
}

}  // namespace
}  // namespace varenda::config
