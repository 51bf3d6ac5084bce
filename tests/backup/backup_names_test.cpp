// Archive names, retention and the archive format, without a server.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "backup/backup_files.h"
#include "backup/backup_names.h"
#include "backup/backup_retention.h"
#include "common/files.h"
#include "support/temp_dir.h"
#include "system/zip_archive.h"

namespace varenda::backup {
namespace {

// Each valid name is parsed and then rebuilt from its parts. The rebuilt text must equal the
// original, so parsing and naming stay exact inverses and an archive has a single spelling.
TEST(BackupNamesTest, OnlyTheExactFormIsAnArchiveName) {
  struct Case {
    const char* Name;
    bool Valid;
    TBackupKind Kind;
    int Sequence;
  };
  // Sequence 1 is written without a suffix, so "-manual-1" and "-manual-02" are refused: each
  // would be a second spelling of a name. Dates and times must exist too (no February 31, no hour
  // 25), and "2026121-0930150" has the right number of digits but the hyphen in the wrong place.
  const Case cases[] = {
      {"varenda-backup-20261214-130000-daily.zip", true, TBackupKind::Daily, 1},
      {"varenda-backup-20261201-130500-monthly.zip", true, TBackupKind::Monthly, 1},
      {"varenda-backup-20261214-093015-manual-2.zip", true, TBackupKind::Manual, 2},
      {"varenda-backup-20261214-093015-pre-restore.zip", true, TBackupKind::PreRestore, 1},
      {"varenda-backup-20261214-093015-pre-update-12.zip", true, TBackupKind::PreUpdate, 12},
      {"varenda-backup-20261214-093015-manual-1.zip", false, {}, 0},
      {"varenda-backup-20261214-093015-manual-02.zip", false, {}, 0},
      {"varenda-backup-20261214-093015-weekly.zip", false, {}, 0},
      {"varenda-backup-20260231-093015-manual.zip", false, {}, 0},
      {"varenda-backup-20261214-250000-manual.zip", false, {}, 0},
      {"varenda-backup-20261214-093015-manual.ZIP", false, {}, 0},
      {"../varenda-backup-20261214-093015-manual.zip", false, {}, 0},
      {"backups/varenda-backup-20261214-093015-manual.zip", false, {}, 0},
      {"varenda-backup-20261214-093015-manual.zip/..", false, {}, 0},
      {"varenda-backup-20261214-093015-manual.zip.tmp", false, {}, 0},
      {"varenda-backup-2026121-0930150-manual.zip", false, {}, 0},
      {"", false, {}, 0},
  };
  for (const Case& c : cases) {
    const std::optional<TArchiveName> parsed = ParseArchiveName(c.Name);
    ASSERT_EQ(parsed.has_value(), c.Valid) << c.Name;
    // A refused name has no parts to compare; the kind and sequence in those rows only fill the
    // columns.
    if (!parsed)
      continue;
    EXPECT_EQ(parsed->Kind, c.Kind) << c.Name;
    EXPECT_EQ(parsed->Sequence, c.Sequence) << c.Name;
    EXPECT_EQ(ArchiveName(parsed->When, parsed->Kind, parsed->Sequence), c.Name);
  }
}

// TargetOf turns a path inside an archive into the place a restore may write to, or into nothing.
// The refused rows matter most: a path accepted here by mistake would let an archive write outside
// the server's own files.
TEST(BackupNamesTest, ArchivePathsLandOnlyOnTheServersOwnFiles) {
  struct Case {
    const char* Path;
    bool Accepted;
    TTarget::TKind Kind;
  };
  // For the attachment folders the rest of the path must be one plain file name, so "a/b.png",
  // "a\b.png", ".." and an empty name are all refused. A path inside the data folder is not enough
  // either: "data/evil.json" has an acceptable shape but is no file the server keeps.
  const Case cases[] = {
      {"data/data.db", true, TTarget::TKind::Store},
      {"data/config.json", true, TTarget::TKind::DataFile},
      {"data/teachers_accounts.json", true, TTarget::TKind::DataFile},
      {"data/chat_attachments/chat_20260101_x.png", true, TTarget::TKind::FolderFile},
      {"data/mailbox_attachments/m.pdf", true, TTarget::TKind::FolderFile},
      {"school/DB3.rar", true, TTarget::TKind::SchoolDb},
      {"data/../config.json", false, {}},
      {"data/chat_attachments/../../x", false, {}},
      {"data/chat_attachments/..", false, {}},
      {"data/chat_attachments/a/b.png", false, {}},
      {"data/chat_attachments/a\\b.png", false, {}},
      {"data/chat_attachments/", false, {}},
      {"/etc/passwd", false, {}},
      {"C:/Windows/x", false, {}},
      {"data/VarendaServer.exe", false, {}},
      {"data/evil.json", false, {}},
      {"data/backups/varenda-backup-20261214-130000-daily.zip", false, {}},
      {"school/../DB3.rar", false, {}},
      {"school/c:DB3.rar", false, {}},
      {"manifest.json", false, {}},
  };
  for (const Case& c : cases) {
    const std::optional<TTarget> target = TargetOf(c.Path);
    ASSERT_EQ(target.has_value(), c.Accepted) << c.Path;
    if (target)
      EXPECT_EQ(target->Kind, c.Kind) << c.Path;
  }
}

// Names of archives taken at 13:00 on the days given (day 0 = 2026-01-01), of one kind.
std::vector<TArchiveName> Archives(TBackupKind kind, int firstDay, int count, int step = 1) {
  std::vector<TArchiveName> archives;
  for (int i = 0; i < count; ++i) {
    // With firstDay 3, count 2 and step 1 this gives January 4 and January 5.
    const TDateTime when = TDateTime::FromParts(2026, 1, 1, 13).AddDays(firstDay + i * step);
    // Building the name and parsing it back keeps Name, When and Kind in agreement, as they would
    // be for a file found on disk.
    archives.push_back(*ParseArchiveName(ArchiveName(when, kind)));
  }
  return archives;
}

// An empty TRetention means the default limits, which the cases show to be 14 days, 12 monthly
// ones and 10 of each other kind.
TEST(BackupRetentionTest, KeepsTheNewestOfEachKind) {
  struct Case {
    const char* Name;
    std::vector<TArchiveName> Archives;
    TRetention Retention;
    size_t Kept;
    std::vector<std::string> MustStay;
    std::vector<std::string> MustGo;
  };
  // Uses the same start and hour as Archives, so that a day number here gives the very name
  // Archives made for that day.
  const auto name = [](TBackupKind kind, int day) {
    return ArchiveName(TDateTime::FromParts(2026, 1, 1, 13).AddDays(day), kind);
  };
  // Day 0 is 2026-01-01 and day 399 is 2027-02-04, so the list holds 14 firsts of a month, two
  // more than the monthly limit.
  std::vector<TArchiveName> year = Archives(TBackupKind::Daily, 0, 400);
  // The first scheduled backup of each month is the monthly one.
  for (TArchiveName& archive : year) {
    if (archive.When.Day() == 1)
      archive = *ParseArchiveName(ArchiveName(archive.When, TBackupKind::Monthly));
  }
  // The kinds are appended one after another, so this list is not in date order as a whole.
  std::vector<TArchiveName> mixed = Archives(TBackupKind::Daily, 0, 20);
  for (const TArchiveName& a : Archives(TBackupKind::Manual, 0, 15))
    mixed.push_back(a);
  for (const TArchiveName& a : Archives(TBackupKind::PreRestore, 3, 2))
    mixed.push_back(a);
  // The names to check sit on the edge of each limit. Of 20 dailies, days 6 to 19 are the 14
  // newest, so day 6 must stay and day 5 must go; of 15 manual ones, day 5 is the oldest kept and
  // day 4 goes.
  const Case cases[] = {
      {"nothing to prune", Archives(TBackupKind::Daily, 0, 5), {}, 5, {}, {}},
      {"fourteen dailies",
       Archives(TBackupKind::Daily, 0, 20),
       {},
       14,
       {name(TBackupKind::Daily, 19), name(TBackupKind::Daily, 6)},
       {name(TBackupKind::Daily, 5), name(TBackupKind::Daily, 0)}},
      // 400 days, to 2027-02-04: the 14 newest days (2027-02-01 among them, a monthly one) and
      // the 11 monthly ones before.
      {"a year and more", year, {}, 14 + 12 - 1, {year.back().Name}, {year.front().Name}},
      {"others ten of each kind",
       mixed,
       {},
       14 + 10 + 2,
       {name(TBackupKind::Manual, 14), name(TBackupKind::PreRestore, 3)},
       {name(TBackupKind::Manual, 4), name(TBackupKind::Daily, 5)}},
      {"smaller settings", Archives(TBackupKind::Daily, 0, 10), {3, 1, 1}, 3, {}, {}},
      {"never the newest",
       Archives(TBackupKind::Daily, 0, 3),
       {0, 0, 0},
       1,
       {name(TBackupKind::Daily, 2)},
       {}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> pruned = ArchivesToPrune(c.Archives, c.Retention);
    // ArchivesToPrune returns the names to delete, so what is kept is the difference.
    EXPECT_EQ(c.Archives.size() - pruned.size(), c.Kept) << c.Name;
    for (const std::string& stay : c.MustStay)
      EXPECT_EQ(std::count(pruned.begin(), pruned.end(), stay), 0) << c.Name << " " << stay;
    for (const std::string& go : c.MustGo)
      EXPECT_EQ(std::count(pruned.begin(), pruned.end(), go), 1) << c.Name << " " << go;
  }
  // Of the year, exactly the twelve newest first-of-month backups outlive the fourteen days.
  const std::vector<std::string> pruned = ArchivesToPrune(year, {});
  int monthly = 0;
  for (const TArchiveName& archive : year) {
    // February 1, 2027 counts here although the fourteen days would keep it as well: the twelve
    // run from March 2026 to February 2027.
    if (archive.Kind == TBackupKind::Monthly &&
        std::count(pruned.begin(), pruned.end(), archive.Name) == 0)
      ++monthly;
  }
  EXPECT_EQ(monthly, 12);
}

TEST(BackupArchiveTest, WrittenEntriesReadBackWithTheirBytes) {
  test::TTempDir dir;
  // The binary entry gives its length because it begins with a zero byte, at which a plain C
  // string would end.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"data/empty.json", ""},
      {"data/text.json", std::string(100000, 'a')},
      {"data/binary.bin", std::string("\0\1\2\xFF\xFE", 5)},
      {"data/arabic_ملف.txt", "مرحبا"},
  };
  std::string error;
  {
    // The writer lives in its own block so that it is gone before the same file is opened for
    // reading.
    system::TZipWriter writer(dir / "a.zip");
    for (const auto& [name, bytes] : entries)
      ASSERT_TRUE(writer.Add(name, bytes, error)) << error;
    // A refused name must not spoil the archive: the later Finish still has to succeed, and the
    // entry count below shows that nothing was added for it.
    for (const char* refused : {"../x", "/abs", "c:/x", "a/../../x"})
      EXPECT_FALSE(writer.Add(refused, "x", error)) << refused;
    ASSERT_TRUE(writer.Finish(error)) << error;
  }
  system::TZipFile zip(dir / "a.zip");
  ASSERT_EQ(zip.Items().size(), entries.size());
  for (const auto& [name, bytes] : entries) {
    const system::TZipFile::TItem* item = zip.Find(name);
    ASSERT_NE(item, nullptr) << name;
    EXPECT_EQ(zip.Read(*item), bytes) << name;
  }
  // The in-memory reader agrees with the writer too.
  const std::vector<system::TZipEntry> read = system::ReadZip(*ReadFileBytes(dir / "a.zip"));
  // Checked first because the loop indexes both lists together, which also requires the reader to
  // keep the order of writing.
  ASSERT_EQ(read.size(), entries.size());
  for (size_t i = 0; i < read.size(); ++i)
    EXPECT_EQ(read[i].Bytes, entries[i].second);
}

}  // namespace
}  // namespace varenda::backup
