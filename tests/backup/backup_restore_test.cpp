// Backups and restores of a whole server: what a restore brings back, a backup taken while the
// store is written, damaged archives, the school database's lock file and the daily schedule.

#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <fstream>
#include <map>
#include <thread>

#include "auth/account_stores.h"
#include "backup/backup_files.h"
#include "backup/backup_manifest.h"
#include "backup/backup_restore.h"
#include "backup/backup_service.h"
#include "common/files.h"
#include "common/json.h"
#include "config/server_config.h"
#include "platform/crypto.h"
#include "store/data_storage.h"
#include "support/module_harness.h"
#include "system/zip_archive.h"

namespace varenda::backup {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders and replaces an existing file. Binary mode keeps the bytes as
// given, and the unnamed stream closes at the end of the statement, so the file is complete on
// return.
void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A ZIP of stored entries written byte by byte here, so that archives no server would write
// (a ".." path, an absolute one) can be made.
std::string RawZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  // ZIP numbers are stored low byte first: the signature 0x04034b50 comes out as the bytes 50 4B
  // 03 04.
  const auto u16 = [](std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8 & 0xFF);
  };
  const auto u32 = [&](std::string& out, unsigned long v) {
    u16(out, v & 0xFFFF);
    u16(out, v >> 16 & 0xFFFF);
  };
  // The two parts grow side by side because the central directory has to follow all the entries,
  // yet repeats the data of each one.
  std::string body, directory;
  for (const auto& [name, bytes] : entries) {
    const unsigned long crc =
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    // Taken before the local header is appended, since the directory record must point at the
    // start of that header.
    const size_t offset = body.size();
    // The local header. After the signature come the version needed (20 for 2.0), no flags, method
    // 0 (stored), and a zero time and date.
    u32(body, 0x04034b50);
    u16(body, 20);
    u16(body, 0);
    u16(body, 0);
    u32(body, 0);
    u32(body, crc);
    // Compressed and uncompressed size are equal because the bytes are stored as they are.
    u32(body, bytes.size());
    u32(body, bytes.size());
    u16(body, name.size());
    u16(body, 0);
    body += name + bytes;
    // The central directory record repeats the checksum and sizes of the local header. A reader
    // finds entries through these records, so the two must agree or the archive would be damaged
    // in a way the test did not intend.
    u32(directory, 0x02014b50);
    u16(directory, 20);
    u16(directory, 20);
    u16(directory, 0);
    u16(directory, 0);
    u32(directory, 0);
    u32(directory, crc);
    u32(directory, bytes.size());
    u32(directory, bytes.size());
    u16(directory, name.size());
    // Extra field length, comment length, disk number and internal attributes, all zero; the
    // 32-bit external attributes follow.
    for (int i = 0; i < 4; ++i)
      u16(directory, 0);
    u32(directory, 0);
    u32(directory, offset);
    directory += name;
  }
  // The end record, 22 bytes here: the entry count twice (this disk and in total), the directory's
  // size and its offset. The offset equals the size of the body because the directory comes right
  // after it.
  std::string end;
  u32(end, 0x06054b50);
  u16(end, 0);
  u16(end, 0);
  u16(end, entries.size());
  u16(end, entries.size());
  u32(end, directory.size());
  u32(end, body.size());
  u16(end, 0);
  return body + directory + end;
}

// Each test gets a fresh fixture and with it its own harness, so archives, settings and accounts
// do not carry over from one test to the next.
class BackupTest : public ::testing::Test {
 protected:
  TBackupService& Service() { return *FHarness.Services->Backups; }
  store::TDataStorage& Storage() { return *FHarness.Services->Storage; }
  fs::path Data() const { return FHarness.DataDir(); }

  // Sends the request as the director and asks the harness for the token at each call, which
  // matters where a test changes the password between calls. A wrong status is recorded but does
  // not stop the test, and a body that is not JSON comes back as an empty Json.
  Json CallJson(const std::string& method, const std::string& target, const std::string& body,
                int expectedStatus) {
    const http::TResponse r = FHarness.Call(method, target, body, FHarness.AdminToken());
    EXPECT_EQ(r.Status, expectedStatus) << method << " " << target << " " << r.Body;
    return ParseJson(r.Body).value_or(Json());
  }

  // Gives an empty string when the answer has no name, so callers check for that before they use
  // it.
  std::string CreateBackup() {
    const Json answer = CallJson("POST", "/api/backups/create", "", 200);
    return answer.value("name", "");
  }

  // ASSERT_TRUE leaves only this helper when the statement fails; the test is marked as failed but
  // goes on.
  void Sql(const std::string& sql) {
    std::string error;
    ASSERT_TRUE(
        Storage().Run([&](store::TStoreSession& session) { session.Execute(sql.c_str()); }, error))
        << error;
  }

  // Every table of the store, row by row; not the audit tables, which gain the entry of every
  // request the test makes, the restores included.
  std::string StoreDump() {
    std::string dump;
    std::string error;
    EXPECT_TRUE(Storage().Run(
        [&](store::TStoreSession& session) {
          std::vector<std::string> tables;
          // SQLite's own tables are left out, and the order by name makes two dumps comparable as
          // text.
          store::TStatement& names = session.Prepare(
              "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
              "AND name NOT IN ('audit_log', 'audit_students') ORDER BY name");
          while (names.Step())
            tables.push_back(names.Text(0));
          for (const std::string& table : tables) {
            dump += "[" + table + "]\n";
            // The order by rowid keeps the text the same for the same rows. It also means that a
            // table created WITHOUT ROWID would make this query fail.
            store::TStatement& rows =
                session.Prepare("SELECT * FROM \"" + table + "\" ORDER BY rowid");
            while (rows.Step()) {
              // NULL is written as a word so that it differs from an empty text; a restore that
              // turned one into the other would show.
              for (int i = 0; i < rows.ColumnCount(); ++i)
                dump += (rows.IsNull(i) ? std::string("NULL") : rows.Text(i)) + "|";
              dump += "\n";
            }
          }
        },
        error))
        << error;
    return dump;
  }

  // The files a backup holds, as they are on disk (data.db by its rows).
  std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    // A file that does not exist gets no entry, so a file that a restore failed to remove or to
    // bring back makes the maps differ.
    for (std::string_view name : kDataFiles) {
      if (auto bytes = ReadFileBytes(Data() / std::string(name)))
        files[std::string(name)] = *bytes;
    }
    for (std::string_view folder : kDataFolders) {
      std::error_code ec;
      // The error code form keeps a missing folder from throwing: ec is set and the loop does not
      // run.
      for (fs::directory_iterator it(Data() / std::string(folder), ec), end; !ec && it != end;
           it.increment(ec))
        files[std::string(folder) + "/" + PathToUtf8(it->path().filename())] =
            ReadFileBytes(it->path()).value_or("?");
    }
    // Rows are compared instead of bytes, because a database file can differ in its pages while it
    // holds the same data.
    files["data.db rows"] = StoreDump();
    return files;
  }

  // What the stores hold in memory, as the routes answer it.
  std::map<std::string, std::string> Memory() {
    // Answers are kept as raw text, so a change in the order of messages counts as a difference
    // too.
    const auto get = [&](const std::string& target, const std::string& token) {
      return FHarness.Call("GET", target, "", token).Body;
    };
    const std::string admin = FHarness.AdminToken();
    // The tokens are part of the state: a restore that brought back the password but not the
    // tokens would be caught here.
    return {
        {"config", config::TServerConfig::Serialize(FHarness.Config->Settings())},
        {"admin token", admin},
        {"user token", FHarness.UserToken()},
        {"teachers", FHarness.Teachers->ToJSONArray().dump()},
        {"supervisors", FHarness.Supervisors->ToJSONArray().dump()},
        {"secretariat", FHarness.Secretariat->ToJSONArray().dump()},
        {"chat", get("/api/chat/messages?target=channel_general", admin)},
        {"mail inbox", get("/api/mailbox/inbox", FHarness.UserToken())},
        {"mail outbox", get("/api/mailbox/outbox", admin)},
    };
  }

  // An empty file name sends the message without an attachment.
  void SendChat(const std::string& text, const std::string& file) {
    Json body = {{"target_id", "channel_general"}, {"message", text}};
    if (!file.empty()) {
      body["file_name"] = file;
      body["file_data"] = "aGVsbG8gd29ybGQ=";
    }
    CallJson("POST", "/api/chat/send", body.dump(), 200);
  }

  // Sent by the director to "user", so the mail shows in both boxes that Memory reads: the user's
  // inbox and the director's outbox.
  void SendMail(const std::string& subject) {
    const Json body = {{"recipient_id", "user"}, {"subject", subject}, {"body", "نص " + subject}};
    CallJson("POST", "/api/mailbox/send", body.dump(), 200);
  }

  // The file is written past the store, so the store has to load it again before memory and disk
  // agree.
  void LoadSupervisors(const std::string& file) {
    WriteText(Data() / "supervisors_accounts.json", file);
    FHarness.Supervisors->Load();
  }

  // Looks through the whole data folder for names with ".tmp-" in them, the mark of a temporary
  // file that was not cleared away.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(Data());
         it != fs::recursive_directory_iterator(); ++it) {
      const std::string name = PathToUtf8(it->path().filename());
      if (name.find(".tmp-") != std::string::npos)
        found.push_back(name);
    }
    return found;
  }

  test::TModuleHarness FHarness;
};

// Takes the state as files and as answers from memory at two moments, before and after a round of
// changes. Restoring the backup must give the first pair exactly, and restoring the archive made
// by that restore must give the second.
TEST_F(BackupTest, RestoreBringsBackExactlyWhatWasThere) {
  // The state backed up: a message with an attachment, a mail, a summons and a certificate
  // request in the store, a document, an account and a setting.
  SendChat("قبل النسخ", "before.png");
  SendMail("الأول");
  Sql("INSERT INTO certificate_requests (student_name, class_name, request_date, requester) "
      "VALUES ('تلميذ أ', '1م1', '2026-12-01', 'admin')");
  Sql("INSERT INTO parent_summons (student_name, class_name, teacher_name, appointment_date, "
      "issue_date) VALUES ('تلميذ ب', '2م3', 'أستاذ', '2026-12-20', '2026-12-14')");
  WriteText(Data() / "subjects_dict.json", R"({"رياضيات": "math"})");
  LoadSupervisors(R"([{"id": 1, "nom": "علي", "prenom": "سمير", "username": "sup01",
                      "password": "4821", "active": true}])");
  std::string error;
  ASSERT_TRUE(FHarness.Config->UpdateAndSave([](auto& s) { s.PrintDate = "2026-12-14"; }, error));
  // Memory is read before the files, the same order as after the changes below, where the reason
  // is given.
  const std::map<std::string, std::string> memoryBefore = Memory();
  const std::map<std::string, std::string> filesBefore = Files();

  const std::string name = CreateBackup();
  ASSERT_FALSE(name.empty());

  // Everything changes afterwards, the director's password too.
  SendChat("بعد النسخ", "after.png");
  SendMail("الثاني");
  Sql("DELETE FROM certificate_requests");
  Sql("INSERT INTO tbl_eleve_medical (ideleve, nom) VALUES (7, 'ملف طبي')");
  // One document goes and another is written, so the restore has to bring back the first and
  // return the second to what it was, absence included.
  fs::remove(Data() / "subjects_dict.json");
  WriteText(Data() / "important_dates.json", "[]");
  LoadSupervisors("[]");
  ASSERT_TRUE(FHarness.Config->UpdateAndSave(
      [](auto& s) {
        s.PrintDate = "2027-01-01";
        s.AdminPassword = "another-secret-9";
      },
      error));
  // The office tokens follow a new password at their next use: read first, so that the files
  // hold them.
  const std::map<std::string, std::string> memoryChanged = Memory();
  const std::map<std::string, std::string> filesChanged = Files();
  // Without a difference here, the comparisons after the restore would pass even if it did
  // nothing.
  ASSERT_NE(filesChanged, filesBefore);
  ASSERT_NE(memoryChanged, memoryBefore);

  const Json restored =
      CallJson("POST", "/api/backups/restore", Json({{"name", name}}).dump(), 200);
  // Memory counts as much as disk: stores that kept their old contents after the files were
  // replaced would answer with the changed state.
  EXPECT_EQ(Memory(), memoryBefore);
  EXPECT_EQ(Files(), filesBefore);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});

  // The files as they were just before are an archive of their own, and restoring it undoes the
  // restore.
  const std::string safety = restored.value("safety_backup", "");
  // Stops the test if no such archive was named, since the next request depends on it.
  ASSERT_NE(safety.find("pre-restore"), std::string::npos) << restored.dump();
  CallJson("POST", "/api/backups/restore", Json({{"name", safety}}).dump(), 200);
  EXPECT_EQ(Memory(), memoryChanged);
  EXPECT_EQ(Files(), filesChanged);
}

// A second thread writes to the store during the whole backup. The archive must hold one moment of
// it, which the ledger and its total prove after the restore.
TEST_F(BackupTest, BackupTakenWhileTheStoreIsWrittenRestoresAConsistentState) {
  // Large enough that the copy takes many steps, with writes between them.
  Sql("CREATE TABLE filler (id INTEGER PRIMARY KEY, data TEXT)");
  // 3000 rows of 2000 characters each, about 6 MB of text.
  Sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
      "INSERT INTO filler (data) SELECT printf('%.2000c', 'x') FROM n");
  // Each write adds a ledger line and its amount to the total in one transaction: a copy that
  // mixed two moments would show a total that is not the sum of the lines.
  Sql("CREATE TABLE ledger (id INTEGER PRIMARY KEY, amount INTEGER NOT NULL)");
  Sql("CREATE TABLE totals (id INTEGER PRIMARY KEY, lines INTEGER NOT NULL, total INTEGER NOT "
      "NULL)");
  // The writer only updates totals, without a WHERE, so there must be exactly one row to begin
  // with.
  Sql("INSERT INTO totals VALUES (1, 0, 0)");
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  // The thread uses the test's local variables by reference, so it has to be joined before they
  // go. For the same reason no ASSERT stands between here and the join: leaving the test early
  // would destroy a running thread and end the program.
  std::thread writer([&] {
    for (int i = 1; !stop; ++i) {
      std::string error;
      const bool ok = Storage().Run(
          [&](store::TStoreSession& session) {
            // The three statements share one transaction. After n writes the ledger has n lines
            // with the amounts 1 to n, so after 20 both the sum and the total are 210.
            store::TStoreSession::TTransaction transaction(session);
            session.Prepare("INSERT INTO ledger (amount) VALUES (:amount)")
                .Bind(":amount", i)
                .Execute();
            session.Prepare("UPDATE totals SET lines = lines + 1, total = total + :amount")
                .Bind(":amount", i)
                .Execute();
            // The row changes with each write (2, 3, and so on, with row 1 at i = 3000), so the
            // writes reach different parts of the table.
            session.Prepare("UPDATE filler SET data = :d WHERE id = :id")
                .Bind(":d", std::to_string(i))
                .Bind(":id", 1 + i % 3000)
                .Execute();
            transaction.Commit();
          },
          error);
      EXPECT_TRUE(ok) << error;
      // Counted after the write is done, so whoever reads 20 here knows that 20 writes have ended.
      // A failed write counts as well, which keeps the waiting loops below from hanging.
      ++written;
    }
  });
  // The backup starts only after 20 writes, which is why at least 20 lines are expected in it.
  while (written < 20)
    std::this_thread::yield();
  const TBackupOutcome outcome = Service().Create(TBackupKind::Manual);
  // The live store is made to run 20 writes ahead of the archive, so that the restored state can
  // be told from the one it replaces.
  const int afterBackup = written;
  while (written < afterBackup + 20)
    std::this_thread::yield();
  stop = true;
  writer.join();
  // The outcome is checked only now that the writer has been joined.
  ASSERT_TRUE(outcome.Ok) << outcome.Error;

  const TRestoreOutcome restored = Service().Restore(outcome.Name, false);
  ASSERT_TRUE(restored.Ok) << restored.Error;
  std::string error;
  // All four start with different values. An ASSERT inside the lambda leaves only the lambda, so
  // values that were never read must not compare equal further down.
  long long lines = -1, sum = -2, countedLines = -3, total = -4;
  std::string integrity;
  ASSERT_TRUE(Storage().Run(
      [&](store::TStoreSession& session) {
        // SUM over no rows is NULL, which COALESCE turns into 0.
        store::TStatement& ledger =
            session.Prepare("SELECT COUNT(*), COALESCE(SUM(amount), 0) FROM ledger");
        ASSERT_TRUE(ledger.Step());
        lines = ledger.Integer(0);
        sum = ledger.Integer(1);
        store::TStatement& totals = session.Prepare("SELECT lines, total FROM totals");
        ASSERT_TRUE(totals.Step());
        countedLines = totals.Integer(0);
        total = totals.Integer(1);
        // SQLite answers with the single row "ok" when it finds nothing wrong.
        store::TStatement& check = session.Prepare("PRAGMA integrity_check");
        ASSERT_TRUE(check.Step());
        integrity = check.Text(0);
      },
      error))
      << error;
  EXPECT_EQ(integrity, "ok");
  EXPECT_EQ(lines, countedLines);
  EXPECT_EQ(sum, total);
  EXPECT_GE(lines, 20);
  // Fewer lines than were written shows that the archive's state is in place and not the live one.
  EXPECT_LT(lines, written.load());
}

// Builds one archive for each kind of damage, puts it in the backup folder and asks for a restore.
// Each must be refused with a fitting reason and leave files, memory and the folder as they were.
TEST_F(BackupTest, DamagedArchivesAreRefusedAndChangeNothing) {
  WriteText(Data() / "subjects_dict.json", R"({"a": 1})");
  const std::string good = CreateBackup();
  ASSERT_FALSE(good.empty());
  const fs::path folder = Service().Folder();
  const std::string goodBytes = *ReadFileBytes(folder / good);
  // The good archive's files and manifest, to build damaged ones from.
  std::vector<std::pair<std::string, std::string>> entries;
  {
    system::TZipFile zip(folder / good);
    for (const auto& item : zip.Items())
      entries.emplace_back(item.Name, zip.Read(item));
  }
  // Lists the given files with their true sizes and hashes. The damaged archives come from giving
  // it a different list than the one that is zipped.
  const auto manifestOf = [&](const std::vector<std::pair<std::string, std::string>>& files) {
    TManifest manifest;
    for (const auto& [path, bytes] : files)
      manifest.Files.push_back({path, bytes.size(), platform::Sha256Hex(bytes)});
    return ManifestText(manifest);
  };
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : entries) {
    // The original manifest is left out because each archive below gets one of its own.
    if (entry.first != kManifestName)
      files.push_back(entry);
  }
  // Adds entries to the good files. With listExtra the manifest lists them with correct hashes, so
  // only the path can be the reason for a refusal; without it the entry is in the ZIP but unknown
  // to the manifest.
  const auto with = [&](std::vector<std::pair<std::string, std::string>> extra, bool listExtra) {
    std::vector<std::pair<std::string, std::string>> all = files;
    for (auto& e : extra)
      all.push_back(e);
    std::vector<std::pair<std::string, std::string>> zip = all;
    zip.emplace_back(std::string(kManifestName), manifestOf(listExtra ? all : files));
    return RawZip(zip);
  };
  std::vector<std::pair<std::string, std::string>> changed = files;
  // The new text is as long as the old one, so the size still matches the manifest and only the
  // hash can give the change away.
  for (auto& [path, bytes] : changed) {
    if (path == "data/subjects_dict.json")
      bytes = R"({"a": 2})";
  }
  std::vector<std::pair<std::string, std::string>> lyingZip = changed;
  lyingZip.emplace_back(std::string(kManifestName), manifestOf(files));
  // Here the manifest still lists the document that the ZIP no longer holds.
  std::vector<std::pair<std::string, std::string>> missingZip;
  for (const auto& e : files) {
    if (e.first != "data/subjects_dict.json")
      missingZip.push_back(e);
  }
  missingZip.emplace_back(std::string(kManifestName), manifestOf(files));
  std::string flipped = goodBytes;
  // XOR with a value other than zero always changes the byte.
  flipped[flipped.size() / 3] = static_cast<char>(flipped[flipped.size() / 3] ^ 0x55);

  struct Case {
    const char* Name;
    std::string Bytes;
    const char* Reason;  // a part of the answer's error
  };
  // The reasons are pieces of the messages shown to the user, so rewording one means changing it
  // here too. Cutting 30 bytes takes away the end record, 22 bytes when it has no comment, without
  // which a reader cannot find the directory. The archives made by RawZip are well formed as ZIP
  // files, so these get past the reader and are refused by the later checks.
  const Case cases[] = {
      {"truncated", goodBytes.substr(0, goodBytes.size() / 2), "الأرشيف تالف"},
      {"cut before its directory", goodBytes.substr(0, goodBytes.size() - 30), "الأرشيف تالف"},
      {"a flipped byte", flipped, "الأرشيف تالف"},
      {"wrong hash", RawZip(lyingZip), "SHA-256"},
      {"a path with ..", with({{"data/../evil.json", "{}"}}, true), "evil.json"},
      {"an attachment path with ..", with({{"data/chat_attachments/../../evil", "x"}}, true),
       "evil"},
      {"an absolute path", with({{"/tmp/evil.json", "{}"}}, true), "evil.json"},
      {"a file outside the manifest", with({{"data/chat_attachments/extra.png", "x"}}, false),
       "extra.png"},
      {"a file the server does not keep", with({{"data/evil.json", "{}"}}, true), "evil.json"},
      {"a listed file missing", RawZip(missingZip), "subjects_dict.json"},
      {"no manifest", RawZip(files), "manifest.json"},
      {"a manifest that is not JSON", RawZip({{"manifest.json", "{"}}), "البيان"},
      {"no store", RawZip({{"manifest.json", manifestOf({})}}), "data.db"},
      {"empty", "", "الأرشيف تالف"},
  };
  std::string error;
  // Changes a setting after the good backup was made, so that even a restore of config.json alone
  // would show as a difference.
  ASSERT_TRUE(FHarness.Config->UpdateAndSave([](auto& s) { s.PrintDate = "2027-02-02"; }, error));
  const std::map<std::string, std::string> before = Files();
  const std::map<std::string, std::string> memory = Memory();
  // All the archives share one date and kind, and the sequence keeps their names apart. It starts
  // at 2 because 1 is written without a suffix.
  int sequence = 2;
  for (const Case& c : cases) {
    const std::string name =
        ArchiveName(TDateTime::FromParts(2020, 1, 1, 10), TBackupKind::Manual, sequence++);
    // The name itself is valid, so the request gets as far as reading the archive and is answered
    // with 400, not with 404 for an unknown name.
    WriteText(folder / name, c.Bytes);
    const Json answer =
        CallJson("POST", "/api/backups/restore", Json({{"name", name}}).dump(), 400);
    EXPECT_NE(answer.value("error", "").find(c.Reason), std::string::npos)
        << c.Name << ": " << answer.dump();
    // Checked after each case, so a failure names the archive that caused the change.
    EXPECT_EQ(Files(), before) << c.Name;
    EXPECT_EQ(Memory(), memory) << c.Name;
    EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << c.Name;
  }
  // Nothing was paused or backed up for them: no archive of the files before a restore.
  for (const TBackupInfo& info : Service().List())
    EXPECT_NE(info.Name.Kind, TBackupKind::PreRestore) << info.Name.Name;
}

// Sends the same bad names to the download and the restore, which must both answer with the same
// status, and then tries all the backup routes with a login that may not use them.
TEST_F(BackupTest, ArchivesAreNamedExactlyOrNotAtAll) {
  const std::string name = CreateBackup();
  ASSERT_FALSE(name.empty());
  // A real file for "../secret.zip" to aim at.
  WriteText(Data() / "secret.zip", "not an archive of the folder");
  struct Case {
    std::string Request;
    int Status;
  };
  // Only a missing name is a 400. A malformed name and a well-formed one without an archive both
  // give 404. Changing the case of a real name is enough to lose it, whatever the file system
  // would accept.
  const Case cases[] = {
      {"", 400},
      {"../secret.zip", 404},
      {"..%2Fsecret.zip", 404},
      {"%2Fetc%2Fpasswd", 404},
      {"backups/" + name, 404},
      {name + "/", 404},
      {ToUpperAscii(name), 404},
      {"varenda-backup-20200101-000000-daily.zip", 404},
  };
  for (const Case& c : cases) {
    const http::TResponse r =
        FHarness.Call("GET", "/api/backups/download?name=" + c.Request, "", FHarness.AdminToken());
    EXPECT_EQ(r.Status, c.Status) << c.Request;
    // In JSON "%2F" is no escape, so the restore gets those characters as they are and must refuse
    // them just the same.
    const Json restore =
        CallJson("POST", "/api/backups/restore", Json({{"name", c.Request}}).dump(), c.Status);
  }
  const http::TResponse download =
      FHarness.Call("GET", "/api/backups/download?name=" + name, "", FHarness.AdminToken());
  EXPECT_EQ(download.Status, 200);
  // ReadFileBytes gives an optional, and an empty one equals no string, so an unreadable archive
  // fails here too.
  EXPECT_EQ(download.Body, ReadFileBytes(Service().Folder() / name));
  EXPECT_EQ(download.Headers.at("Content-Type"), "application/zip");
  // Only the director: the office's other login is refused everything.
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/api/backups"},
           {"GET", "/api/backups/download?name=" + name},
           {"POST", "/api/backups/create"},
           {"POST", "/api/backups/restore"},
           {"POST", "/api/backups/settings"}}) {
    // The body names an existing archive, so the 403 comes from the login and not from a bad
    // request.
    EXPECT_EQ(
        FHarness.Call(method, path, R"({"name": ")" + name + R"("})", FHarness.UserToken()).Status,
        403)
        << path;
  }
}

// A lock file beside the school database means that another program has it open. A backup then
// goes on without the database and says why, while a restore of the database is refused.
TEST_F(BackupTest, SchoolDatabaseIsLeftOutWhileTheOfficeProgramHoldsIt) {
  struct Case {
    const char* LockFile;  // beside DB3.rar; empty: none
    bool Included;
  };
  // Both lock extensions count, in any case, but the base name has to match: DB4.ldb belongs to
  // another database and holds nothing back.
  const Case cases[] = {{"", true}, {"DB3.ldb", false}, {"db3.LACCDB", false}, {"DB4.ldb", true}};
  const fs::path school = FHarness.SchoolDbFile();
  for (const Case& c : cases) {
    // With an empty name this is only the folder itself, which is why the file is written and
    // removed only when a name is given.
    const fs::path lock = school.parent_path() / c.LockFile;
    if (*c.LockFile)
      WriteText(lock, "held");
    // The backup succeeds in every case; leaving out the school database is noted in the manifest
    // and is not an error.
    const TBackupOutcome outcome = Service().Create(TBackupKind::Manual);
    ASSERT_TRUE(outcome.Ok) << outcome.Error;
    EXPECT_EQ(outcome.Manifest.SchoolDbIncluded, c.Included) << c.LockFile;
    EXPECT_EQ(outcome.Manifest.Find("school/DB3.rar") != nullptr, c.Included) << c.LockFile;
    if (!c.Included)
      EXPECT_NE(outcome.Manifest.SchoolDbSkipped.find(c.LockFile), std::string::npos);
    // The list says the same.
    const Json list = CallJson("GET", "/api/backups", "", 200);
    // The first entry has to be the archive just made, since the list runs from the newest to the
    // oldest.
    EXPECT_EQ(list["backups"][0]["name"], outcome.Name);
    EXPECT_EQ(list["backups"][0]["school_db"]["included"], c.Included) << c.LockFile;
    // Removed before the next case, which would otherwise find this lock as well.
    if (*c.LockFile)
      fs::remove(lock);
  }

  // Restoring the school database too: refused while the lock file is there, done when not.
  const TBackupOutcome withSchool = Service().Create(TBackupKind::Manual);
  ASSERT_TRUE(withSchool.Manifest.SchoolDbIncluded);
  const std::string schoolBefore = *ReadFileBytes(school);
  // Appends to the file so that its bytes differ from the copy in the archive and a restore can be
  // seen.
  std::ofstream(school, std::ios::binary | std::ios::app) << "changed";
  const std::string schoolChanged = *ReadFileBytes(school);
  WriteText(school.parent_path() / "DB3.laccdb", "held");
  const Json body = {{"name", withSchool.Name}, {"school_db", true}};
  // The lock is a conflict (409) and not a bad request: the same body succeeds below once the lock
  // is gone.
  CallJson("POST", "/api/backups/restore", body.dump(), 409);
  EXPECT_EQ(ReadFileBytes(school), schoolChanged);
  fs::remove(school.parent_path() / "DB3.laccdb");
  const Json done = CallJson("POST", "/api/backups/restore", body.dump(), 200);
  EXPECT_EQ(done["school_db_restored"], true);
  EXPECT_EQ(ReadFileBytes(school), schoolBefore);
}

// Moves the harness's clock through three months and runs the schedule by hand at each step, then
// checks which archives are left and how old the newest one is.
TEST_F(BackupTest, DailyBackupAtTheConfiguredTimeAndOldOnesPruned) {
  std::string error;
  ASSERT_TRUE(FHarness.Config->UpdateAndSave(
      [](auto& s) {
        s.BackupTime = "13:00";
        s.BackupKeepDaily = 3;
        s.BackupKeepMonthly = 2;
      },
      error));
  struct Step {
    TDateTime Now;
    const char* Made;  // the kind of the archive made at that moment; empty: none
  };
  const auto at = [](int month, int day, int hour, int minute) {
    return TDateTime::FromParts(2026, month, day, hour, minute);
  };
  // The monthly backup is the first scheduled one of its month, not the one of day 1: after March
  // 4 the next run is on April 2, and that one becomes monthly. A run past the configured time
  // still makes the day's backup, as on March 2 at 14:30, while April 2 at 9:00 is too early
  // although April has none yet.
  const Step steps[] = {
      {at(3, 1, 12, 59), ""},       {at(3, 1, 13, 0), "monthly"}, {at(3, 1, 18, 0), ""},
      {at(3, 2, 14, 30), "daily"},  {at(3, 3, 13, 1), "daily"},   {at(3, 4, 13, 1), "daily"},
      {at(4, 2, 9, 0), ""},         {at(4, 2, 13, 0), "monthly"}, {at(4, 3, 13, 0), "daily"},
      {at(5, 1, 13, 0), "monthly"},
  };
  size_t count = 0;
  for (const Step& step : steps) {
    // The clock is set first because the schedule and the new archive's name both go by it.
    FHarness.Clock->Set(step.Now);
    Service().RunScheduledIfDue();
    const std::vector<TBackupInfo> list = Service().List();
    if (*step.Made) {
      ASSERT_FALSE(list.empty());
      // The newest archive must carry the step's own time, so one left from an earlier step cannot
      // pass for it.
      EXPECT_EQ(list.front().Name.When, step.Now) << FormatDateTime(step.Now);
      EXPECT_EQ(KindText(list.front().Name.Kind), step.Made) << FormatDateTime(step.Now);
    }
    count = list.size();
  }
  // Three scheduled days kept (May 1, April 3, April 2) and two monthly (May 1, April 2).
  std::vector<std::string> kept;
  for (const TBackupInfo& info : Service().List())
    kept.push_back(info.Name.Name);
  // A monthly archive also fills one of the three scheduled days. March 1 goes because two newer
  // monthly ones exist, and the March dailies go because three newer days do.
  EXPECT_EQ(kept, (std::vector<std::string>{ArchiveName(at(5, 1, 13, 0), TBackupKind::Monthly),
                                            ArchiveName(at(4, 3, 13, 0), TBackupKind::Daily),
                                            ArchiveName(at(4, 2, 13, 0), TBackupKind::Monthly)}));
  EXPECT_EQ(count, 3u);
  // Two days later the last good backup is too old for the home page.
  FHarness.Clock->Set(at(5, 3, 14, 0));
  // May 3 at 14:00 is 49 hours after the backup of May 1 at 13:00.
  EXPECT_EQ(CallJson("GET", "/api/backups", "", 200)["stale"], true);
  // The clock goes back to May 2 at 9:00, 11 hours to midnight and 9 more after the backup: 20
  // hours, which is still recent enough.
  FHarness.Clock->Set(at(5, 2, 9, 0));
  const Json list = CallJson("GET", "/api/backups", "", 200);
  EXPECT_EQ(list["stale"], false);
  EXPECT_EQ(list["last_good_age_hours"], 20);
}

// A refused request must leave the settings as they were, both in memory and in the file.
TEST_F(BackupTest, SettingsAreCheckedBeforeTheyAreSaved) {
  struct Case {
    const char* Body;
    int Status;
    const char* Time;
    int KeepDaily;
  };
  // The rows build on each other: Time and KeepDaily are the values expected after the request, so
  // once the second row has run, 07:30 and 20 must survive every refusal. A field that is not sent
  // keeps its value, and a number may come as text ("20"). The hour needs two digits, the time
  // must be text, and the daily limits tried lie just outside 1 to 365.
  const Case cases[] = {
      {R"({"time": "07:30", "keep_daily": 30, "keep_monthly": 6})", 200, "07:30", 30},
      {R"({"keep_daily": "20"})", 200, "07:30", 20},
      {R"({"time": "7:30"})", 400, "07:30", 20},
      {R"({"time": "24:00"})", 400, "07:30", 20},
      {R"({"time": 1300})", 400, "07:30", 20},
      {R"({"keep_daily": 0})", 400, "07:30", 20},
      {R"({"keep_daily": 366})", 400, "07:30", 20},
      {R"({"keep_monthly": -1})", 400, "07:30", 20},
      {R"([1])", 400, "07:30", 20},
  };
  for (const Case& c : cases) {
    CallJson("POST", "/api/backups/settings", c.Body, c.Status);
    EXPECT_EQ(FHarness.Config->Settings().BackupTime, c.Time) << c.Body;
    EXPECT_EQ(FHarness.Config->Settings().BackupKeepDaily, c.KeepDaily) << c.Body;
  }
  // A second configuration object reads the file itself, so these values come from disk and not
  // from the harness's memory.
  config::TServerConfig reread(Data() / "config.json");
  reread.Load();
  EXPECT_EQ(reread.Settings().BackupKeepDaily, 20);
  // Still the 6 of the first row: the later -1 was not saved.
  EXPECT_EQ(reread.Settings().BackupKeepMonthly, 6);
}

}  // namespace
}  // namespace varenda::backup
