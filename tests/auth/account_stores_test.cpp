/*
 * Runs the teacher, supervisor and secretariat account stores against a temporary school database
 * and temporary JSON files. Staff rows go in as SQL, a store reads them through a query in
 * SyncWithDatabase, and the tests then look at the resulting accounts, the saved file and the
 * logins. A successful login fills in an account whose token FindByToken later resolves, so a
 * token has to be taken before the change that is meant to end it. TSchool replaces its query
 * whenever the database is changed, which is why the tests call Query() again after Execute.
 */
#include "auth/account_stores.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "auth/server_auth.h"
#include "common/files.h"
#include "school/db/school_database.h"
#include "support/pausing_query.h"
#include "support/school_fixture.h"
#include "support/temp_dir.h"

namespace varenda::auth {
namespace {

// The length test comes first, so an empty PIN stops there and pin[0] is not read. With the
// leading zero refused, "1234" passes and "0123" does not, which leaves the range 1000 to 9999.
bool IsFourDigitPin(const std::string& pin) {
  return pin.size() == 4 && pin.find_first_not_of("0123456789") == std::string::npos && pin[0] != '0';
}

using test::ExecuteSql;
using test::TTempDir;

// A school database and a query on it, for the synchronisations.
class TSchool {
 public:
  // Rows run after the schema and in the order given, so an UPDATE late in the list sees the rows
  // inserted before it.
  explicit TSchool(const std::vector<std::string>& rows) {
    std::vector<std::string> sql = test::MinimalSchoolSchema();
    sql.insert(sql.end(), rows.begin(), rows.end());
    ExecuteSql(FDir / "DB3.rar", sql);
    Reopen();
  }
  // Drops the query before the connection that created it, so ExecuteSql opens the database file
  // while this object holds no connection to it.
  void Execute(const std::string& sql) {
    FQuery.reset();
    FConnection.reset();
    ExecuteSql(FDir / "DB3.rar", {sql});
    Reopen();
  }
  // Ownership stays with TSchool: the pointer dangles after the next Execute.
  data::TQuery* Query() { return FQuery.get(); }
  const TTempDir& Dir() const { return FDir; }

 private:
  void Reopen() {
    FConnection = data::OpenConnection(school::BuildConnStrings((FDir / "DB3.rar").string()).front());
    FQuery = FConnection->CreateQuery();
  }
  // Declared first so that it is destroyed last: the query goes, then the connection, and then the
  // folder holding the database file.
  TTempDir FDir;
  std::unique_ptr<data::TConnection> FConnection;
  std::unique_ptr<data::TQuery> FQuery;
};

// Values are pasted between single quotes as they are, so an argument must not contain one. Class
// columns left out become empty strings, not NULL.
std::string Teacher(int id, const char* nom, const char* subject, const char* s11 = "", const char* s12 = "") {
  return "INSERT INTO [جدول الأساتذة] ([الرقم], [اللقب], [الاسم], [المادة], s11, s12) VALUES (" +
         std::to_string(id) + ", '" + nom + "', 'اسم', '" + subject + "', '" + s11 + "', '" + s12 + "')";
}

// In the first case السنة is dropped, the hamza on the alif is folded away, متوسط shrinks to م,
// the digit ١ becomes 1 and the spaces go. The third case also lowers Latin letters and drops قسم
// and فوج.
TEST(ClassNamesTest, Normalization) {
  const std::pair<const char*, const char*> cases[] = {
      {" السنة الأولى متوسط ١ ", "الاولىم1"},
      {"1 م 2", "1م2"},
      {"قسم 3AS فوج ٢", "3as2"},
      {"ثانوية إبن", "ثابن"},
      {"   ", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalizeClassName(in), out) << in;

  TTeacherAccount account;
  // Duplicates are judged on the normalised name but the first spelling is stored: "1M2" stays and
  // "1m2" is dropped as its equal. Outer spaces are trimmed and the empty entry disappears.
  account.SetClasses({" 1م1 ", "", "1M2", "1m2", "السنة 2 م 3"});
  EXPECT_EQ(account.AssignedClasses, (std::vector<std::string>{"1م1", "1M2", "السنة 2 م 3"}));
  // The Latin m is not folded into the Arabic م, so this is a different class. "2م٣" below does
  // match, because it and "السنة 2 م 3" both normalise to "2م3".
  EXPECT_TRUE(account.HasClass("1m1") == false);
  EXPECT_TRUE(account.HasClass("1م1"));
  EXPECT_TRUE(account.HasClass("2م٣"));
  EXPECT_FALSE(account.HasClass("  "));
}

TEST(ClassNamesTest, SubjectPrefixes) {
  const std::pair<const char*, const char*> cases[] = {
      {"الرياضيات", "mat"}, {"اللغة العربية", "ara"}, {"اللغة الفرنسية", "fr"},
      {"اللغة الانجليزية", "ang"}, {"علوم الطبيعة والحياة", "sci"}, {"العلوم الفيزيائية", "phy"},
      {"التاريخ والجغرافيا", "his"}, {"التربية الإسلامية", "isl"}, {"التربية البدنية", "spo"},
      {"المعلوماتية", "prof"}, {"الإعلام الآلي", "inf"}, {"", "prof"},
  };
  // A subject that matches no known word, or an empty one, falls back to "prof".
  for (const auto& [subject, prefix] : cases) EXPECT_EQ(SubjectPrefix(subject), prefix) << subject;
}

TEST(TeacherStoreTest, GenerationAndLogin) {
  // Teacher 7 writes the class with an Arabic digit and must still come out as the "1م1" of
  // tblclasse, while the long text in s12 is dropped. Teacher 9's short "XY" is kept although
  // tblclasse lacks it. The final UPDATE fills s6 and sa for all four teachers, and neither value
  // may turn up among the classes checked below.
  TSchool school({
      "INSERT INTO tblclasse (codclasse, classe, niveau) VALUES ('1م1', 'أولى 1', '1')",
      Teacher(7, "بن علي", "الرياضيات", "1م١", "ABCDEFGHIJKLM"),
      Teacher(3, "قاسمي", "الرياضيات", "1م1"),
      Teacher(9, "زروقي", "الموسيقى؟", "XY"),
      Teacher(12, "حداد", "شيء آخر"),
      "UPDATE [جدول الأساتذة] SET s6 = 'S6', sa = 'SA'",
  });
  TTempDir dir;
  TTeacherAccountsManager store(dir / "teachers_accounts.json");
  store.SyncWithDatabase(school.Query());
  const auto accounts = store.Accounts();
  ASSERT_EQ(accounts.size(), 4u);
  // Ordered by subject, family name: قاسمي then بن علي... whatever the order, mathematics gets mat1, mat2.
  std::map<int, TTeacherAccount> byId;
  for (const auto& a : accounts) byId[a.IdProf] = a;
  EXPECT_EQ(byId[7].AssignedClasses, std::vector<std::string>{"1م1"});
  EXPECT_EQ(byId[9].AssignedClasses, std::vector<std::string>{"XY"});
  // Numbers count up separately for each prefix, so prof1 and mus1 exist beside mat1 and mat2.
  EXPECT_EQ(byId[12].Username, "prof1");
  EXPECT_EQ(byId[9].Username, "mus1");
  EXPECT_TRUE((byId[7].Username == "mat1" && byId[3].Username == "mat2") ||
              (byId[7].Username == "mat2" && byId[3].Username == "mat1"));
  for (const auto& a : accounts) {
    ASSERT_TRUE(StartsWith(a.Password, a.Username + "-")) << a.Password;
    // The 6 is the hyphen plus a five-character PIN: "mat1" has 4 characters, so its password has
    // 10.
    EXPECT_EQ(a.Password.size(), a.Username.size() + 6);
  }

  const TTeacherAccount math = byId[7];
  const std::string pin = math.Password.substr(math.Username.size() + 1);
  TTeacherAccount found;
  // Spaces around a teacher's PIN are ignored; the supervisor store is stricter about this.
  ASSERT_TRUE(store.AuthenticateByPin(" " + pin + " ", found));
  EXPECT_EQ(found.IdProf, 7);
  EXPECT_EQ(found.Token.size(), 64u);
  // The full password identifies the teacher without a username, in either letter case. The next
  // two logins give the bare PIN, once with the general name "Teacher" and once with the teacher's
  // own username in capitals.
  ASSERT_TRUE(store.Authenticate("", ToUpperAscii(math.Password), found));
  ASSERT_TRUE(store.Authenticate("Teacher", pin, found));
  ASSERT_TRUE(store.Authenticate(ToUpperAscii(math.Username), pin, found));
  EXPECT_FALSE(store.AuthenticateByPin("00000", found));
  // Teacher tokens are looked up with spaces trimmed and letter case ignored.
  EXPECT_TRUE(store.FindByToken(" " + ToUpperAscii(found.Token) + " ").has_value());

  // Resynchronising after a subject change keeps the username and the password.
  school.Execute("UPDATE [جدول الأساتذة] SET [المادة] = 'اللغة العربية' WHERE [الرقم] = 7");
  // The new subject has the prefix "ara", yet the username has to stay as it was, since the
  // teacher already logs in with it. Only the subject is taken over from the database.
  store.SyncWithDatabase(school.Query());
  EXPECT_EQ(store.FindByIdProf(7)->Username, math.Username);
  EXPECT_EQ(store.FindByIdProf(7)->Password, math.Password);
  EXPECT_EQ(store.FindByIdProf(7)->Subject, "اللغة العربية");
}

TEST(TeacherStoreTest, CustomClassesAndModules) {
  TSchool school({
      "INSERT INTO tblclasse (codclasse, classe, niveau) VALUES ('2م1', 'ثانية 1', '2')",
      "INSERT INTO tblclasse (codclasse, classe, niveau) VALUES ('2م2', 'ثانية 2', '2')",
      Teacher(1, "سعدي", "الرياضيات", "2م1"),
      Teacher(2, "مراد", "الرياضيات", "2م1"),
      "INSERT INTO tblmodule VALUES ('2م2', 'الأستاذ سعدي محمد')",
      "INSERT INTO tblmodule VALUES ('2م2', 'مراد')",
  });
  TTempDir dir;
  TTeacherAccountsManager store(dir / "t.json");
  store.SyncWithDatabase(school.Query());
  // "2م1" comes from the teacher's own s11 column and "2م2" from tblmodule, where the name carries
  // a title and a further name and is still matched to سعدي.
  EXPECT_EQ(store.FindByIdProf(1)->AssignedClasses, (std::vector<std::string>{"2م1", "2م2"}));
  // Setting classes by hand marks the account as custom, and the next synchronisation then leaves
  // X1 alone although the database gives this teacher two other classes.
  store.UpdateAccountClasses(2, {"X1"});
  store.SyncWithDatabase(school.Query());
  EXPECT_EQ(store.FindByIdProf(2)->AssignedClasses, std::vector<std::string>{"X1"});
  EXPECT_TRUE(store.FindByIdProf(2)->CustomClasses);
  // The reset reads the database itself, so the automatic classes are back without another
  // synchronisation.
  store.ResetAccountClassesToAuto(2, school.Query());
  EXPECT_EQ(store.FindByIdProf(2)->AssignedClasses, (std::vector<std::string>{"2م1", "2م2"}));
}

TEST(TeacherStoreTest, FileReadingRules) {
  TTempDir dir;
  {
    std::ofstream out(dir / "t.json", std::ios::binary);
    // The input mixes forms the reader has to accept: a byte order mark, an id written as a
    // string, last_name in place of nom, "TRUE" as text and a PIN without its username. The bare 7
    // is no account and is skipped, leaving two.
    out << "\xEF\xBB\xBF" << R"({"accounts": [
      {"id_prof": "5", "last_name": "ن", "prenom": "ب", "username": "mat1", "password": "12345", "active": "TRUE"},
      {"id_prof": 6, "username": "ara1", "password": "ara1-22222", "active": false, "assigned_classes": ["1م1"]},
      7
    ]})";
  }
  TTeacherAccountsManager store(dir / "t.json");
  store.Load();
  const auto accounts = store.Accounts();
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[0].IdProf, 5);
  EXPECT_EQ(accounts[0].Nom, "ن");
  // The stored "12345" lacks the "mat1-" prefix, and loading adds it.
  EXPECT_EQ(accounts[0].Password, "mat1-12345");
  EXPECT_TRUE(accounts[0].Active);
  EXPECT_FALSE(accounts[1].Active);
  TTeacherAccount found;
  // The PIN is right, but the account is inactive.
  EXPECT_FALSE(store.AuthenticateByPin("22222", found));

  store.Save();
  const auto saved = ParseJson(*ReadFileBytes(dir / "t.json"));
  ASSERT_TRUE(saved);
  const Json& first = (*saved)["accounts"][0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : first.items()) keys.push_back(key);
  // The order is part of the check and is not alphabetical, so it holds only if Json keeps keys in
  // the order written. No token is among the saved keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"id_prof", "nom", "prenom", "first_name", "last_name", "name",
                                            "subject", "username", "password", "active", "custom_classes",
                                            "assigned_classes"}));
  EXPECT_EQ(first["name"], "ب ن");
}

TEST(TeacherStoreTest, CorruptFileIsKeptAndNotOverwritten) {
  TTempDir dir;
  // The temporary stream closes at the end of this statement, so the cut-off JSON is on disk
  // before Load reads it.
  std::ofstream(dir / "t.json") << "{\"accounts\": [ {\"id_prof\": 1,";
  TTeacherAccountsManager store(dir / "t.json");
  store.Load();
  EXPECT_TRUE(store.Accounts().empty());
  store.Save();
  // Load followed by Save must leave exactly one copy aside with the original bytes. Only the
  // start of its name is compared.
  int kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    if (Contains(entry.path().filename().string(), "t.json.bad-")) {
      ++kept;
      EXPECT_EQ(*ReadFileBytes(entry.path()), "{\"accounts\": [ {\"id_prof\": 1,");
    }
  }
  EXPECT_EQ(kept, 1);
}

TEST(AccountStoresTest, AFileThatCannotBeReadIsNeitherMovedNorReplaced) {
  TSchool school({Teacher(7, "بن علي", "الرياضيات"), "INSERT INTO tbl_travail VALUES ('س', 'ع', 'مشرف التربية')"});
  TTempDir dir;
  // A folder under the file's name: it exists, but no read can succeed, as with a file another
  // program holds.
  std::filesystem::create_directories(dir / "t.json" / "held");
  std::filesystem::create_directories(dir / "s.json" / "held");
  TTeacherAccountsManager teachers(dir / "t.json");
  TSupervisorAccountsManager supervisors(dir / "s.json");
  // Load does not throw on an unreadable file. The failure shows up in the calls that would write,
  // where carrying on with an empty list could replace the real accounts.
  teachers.Load();
  supervisors.Load();
  EXPECT_THROW(teachers.SyncWithDatabase(school.Query()), TStoreUnreadable);
  EXPECT_THROW(supervisors.SyncWithDatabase(school.Query()), TStoreUnreadable);
  EXPECT_THROW(teachers.Save(), TStoreUnreadable);
  EXPECT_TRUE(teachers.Accounts().empty());
  TTeacherAccount found;
  // A login meanwhile is simply refused, without an exception.
  EXPECT_FALSE(teachers.AuthenticateByPin("12345", found));
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++entries;
  EXPECT_EQ(entries, 2);  // nothing moved aside, nothing written
  EXPECT_TRUE(std::filesystem::is_directory(dir / "t.json" / "held"));

  // Once the file can be read, the store reads it and carries on.
  std::filesystem::remove_all(dir / "t.json");
  std::ofstream(dir / "t.json") << R"({"accounts": [{"id_prof": 7, "username": "mat1", "password": "mat1-24680"}]})";
  // No Load is called here: the login itself makes the store try the file again.
  ASSERT_TRUE(teachers.AuthenticateByPin("24680", found));
  EXPECT_EQ(found.IdProf, 7);
  teachers.SyncWithDatabase(school.Query());
  // The PIN from the file survives, so the synchronisation built on the accounts read and did not
  // draw new ones.
  EXPECT_EQ(teachers.FindByIdProf(7)->Password, "mat1-24680");
}

// A synchronisation that waits on the school database holds no lock the role checks need.
TEST(AccountStoresTest, RoleChecksDoNotWaitForTheSchoolDatabase) {
  TSchool school({Teacher(7, "بن علي", "الرياضيات")});
  TTempDir dir;
  TTeacherAccountsManager store(dir / "t.json");
  store.SyncWithDatabase(school.Query());
  TTeacherAccount teacher;
  // The only mathematics teacher is "mat1", so skipping 5 characters removes "mat1-" and leaves
  // the PIN.
  const std::string pin = store.Accounts().at(0).Password.substr(5);
  ASSERT_TRUE(store.AuthenticateByPin(pin, teacher));

  // The synchronisation stops inside its read of the school database, as it would behind
  // another program's lock, for as long as the test says.
  test::TPausePoint reading("الأساتذة", test::TPausePoint::TOn::ReadsAndWrites);
  std::thread sync([&] {
    // The thread opens a connection of its own and so shares no query with the test's thread. The
    // pausing query is declared after the connection and is destroyed before it.
    const std::unique_ptr<data::TConnection> connection =
        data::OpenConnection(school::BuildConnStrings((school.Dir() / "DB3.rar").string()).front());
    test::TPausingQuery query(connection->CreateQuery(), reading);
    store.SyncWithDatabase(&query);
  });
  // Without this wait the check could finish before the synchronisation had reached the database,
  // and would prove nothing.
  reading.WaitForArrival();
  std::future<bool> check =
      std::async(std::launch::async, [&] { return store.FindByToken(teacher.Token).has_value(); });
  // A check that waits for the synchronisation is still waiting when this gives up: the read
  // goes on only after it.
  const bool answered = check.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // Release and join come before the results are examined, because destroying a thread that is
  // still joinable ends the program.
  reading.Release();
  sync.join();
  EXPECT_TRUE(answered) << "the role check waited for the school database";
  EXPECT_TRUE(check.get());
}

std::string Staff(const char* nom, const char* prenom, const char* title) {
  return std::string("INSERT INTO tbl_travail VALUES ('") + nom + "', '" + prenom + "', '" + title + "')";
}

TEST(SupervisorStoreTest, SynchronisationRules) {
  TSchool school({
      Staff("بوزيد", "علي", "مشرف التربية"),
      Staff("عمار", "سارة", "مساعد التربية"),
      Staff("حمدي", "رشيد", "مشرف رئيسي للتربية"),
      Staff("خالد", "نور", "مشرف مخبر"),
      Staff("سالم", "يوسف", "عون وقاية وأمن"),
  });
  TTempDir dir;
  TSupervisorAccountsManager store(dir / "s.json");
  store.SyncWithDatabase(school.Query());
  auto accounts = store.Accounts();
  // Five staff rows give three accounts, so the job title decides who gets one.
  ASSERT_EQ(accounts.size(), 3u);
  std::set<std::string> pins;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(accounts[i].Id, i + 1);
    EXPECT_EQ(accounts[i].Username, "sup0" + std::to_string(i + 1));
    EXPECT_TRUE(IsFourDigitPin(accounts[i].Password)) << accounts[i].Password;
    pins.insert(accounts[i].Password);
  }
  // The set merges equal PINs, so a size of 3 proves that they differ.
  EXPECT_EQ(pins.size(), 3u);
  EXPECT_EQ(accounts[0].Nom, "بوزيد");

  const std::string before = *ReadFileBytes(dir / "s.json");
  store.SyncWithDatabase(school.Query());
  // With the staff unchanged the file stays identical byte for byte, which also shows that PINs
  // are not drawn again.
  EXPECT_EQ(*ReadFileBytes(dir / "s.json"), before);

  // A supervisor who leaves takes the account along; the others keep their ids (sup_N names
  // the same person in chat and records), and a newcomer gets the next free id.
  const int hamdi = accounts[1].Id;
  ASSERT_EQ(accounts[1].Nom, "حمدي");
  school.Execute("DELETE FROM tbl_travail WHERE nom = 'بوزيد'");
  school.Execute("INSERT INTO tbl_travail VALUES ('أحمد', 'ليلى', 'مشرف التربية')");
  store.SyncWithDatabase(school.Query());
  accounts = store.Accounts();
  ASSERT_EQ(accounts.size(), 3u);
  EXPECT_EQ(store.FindById(hamdi)->Nom, "حمدي");
  EXPECT_FALSE(store.FindById(1).has_value());
  EXPECT_EQ(accounts[2].Nom, "أحمد");
  // Ids 2 and 3 remain and 1 is free, but the newcomer gets 3 + 1 = 4, so sup01 does not pass to
  // another person.
  EXPECT_EQ(accounts[2].Id, 4);
  EXPECT_EQ(accounts[2].Username, "sup04");
  EXPECT_TRUE(IsFourDigitPin(accounts[2].Password));

  TSupervisorAccount found;
  const TSupervisorAccount second = *store.FindById(hamdi);
  // Here a leading space makes the PIN wrong, and below a token in capitals is refused too; the
  // username alone ignores letter case.
  EXPECT_FALSE(store.AuthenticateByPin(" " + second.Password, found));
  EXPECT_TRUE(store.AuthenticateByPin(second.Password, found));
  EXPECT_TRUE(store.Authenticate(ToUpperAscii(second.Username), second.Password, found));
  EXPECT_FALSE(store.FindByToken(ToUpperAscii(found.Token)).has_value());
  // A new PIN takes effect at once: the old token opens nothing, the new PIN logs in with the
  // token of the new credentials.
  const std::string oldToken = found.Token;
  EXPECT_EQ(store.UpdateAccount(found.Id, "", "9999", true, false, true), TAccountChange::Done);
  EXPECT_FALSE(store.FindByToken(oldToken).has_value());
  ASSERT_TRUE(store.AuthenticateByPin("9999", found));
  EXPECT_NE(found.Token, oldToken);
  EXPECT_TRUE(store.FindByToken(found.Token).has_value());
  EXPECT_EQ(store.UpdateAccount(99, "", "1111", true, true, true), TAccountChange::NotFound);

  // Regenerating with true draws new PINs, which ends the session opened with "9999". Usernames
  // start again at sup01, although the lowest id before was 2.
  store.GenerateAllAccounts(school.Query(), true);
  accounts = store.Accounts();
  EXPECT_EQ(accounts[0].Username, "sup01");
  EXPECT_TRUE(IsFourDigitPin(accounts[0].Password));
  EXPECT_FALSE(store.FindByToken(found.Token).has_value());
}

TEST(SecretariatStoreTest, SynchronisationAndHandMadeAccounts) {
  TSchool school({Staff("فرحات", "منى", "تربية كاتب")});
  TTempDir dir;
  TSecretariatAccountsManager store(dir / "c.json");
  store.SyncWithDatabase(school.Query());
  auto accounts = store.Accounts();
  // This staff row, with its title in this word order, yields no account of its own: the single
  // account carries the name المدير.
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0].Username, "sec01");
  EXPECT_TRUE(IsFourDigitPin(accounts[0].Password));
  EXPECT_NE(accounts[0].Password, "4739");
  EXPECT_EQ(accounts[0].Nom, "المدير");
  // Synchronising writes the file by itself; Save was not called.
  EXPECT_TRUE(FileExists(dir / "c.json"));

  TSecretariatAccount two;
  // Empty arguments are filled in: a default title, a username built from the new id, and a PIN
  // that differs from the first account's.
  ASSERT_EQ(store.AddCustomAccount(" بلقاسم ", "ليلى", "", "", "", two), TAccountChange::Done);
  EXPECT_EQ(two.Id, 2);
  EXPECT_EQ(two.Title, "كاتب أمانة");
  EXPECT_EQ(two.Username, "sec02");
  EXPECT_TRUE(IsFourDigitPin(two.Password));
  EXPECT_NE(two.Password, accounts[0].Password);
  EXPECT_EQ(two.Nom, "بلقاسم");
  EXPECT_TRUE(store.DeleteAccount(1));
  EXPECT_FALSE(store.DeleteAccount(1));
  TSecretariatAccount three;
  store.AddCustomAccount("a", "b", "", "", "", three);
  // Deleting account 1 does not free its number: the highest id left is 2, so the next is 3.
  EXPECT_EQ(three.Id, 3);

  // The first row repeats the name of hand-made account 2 and must neither add a second account
  // nor change its title. The second row becomes account 4, and hand-made account 3 stays although
  // the database has no such person, giving the three accounts 2, 3 and 4.
  school.Execute("INSERT INTO tbl_travail VALUES ('بلقاسم', 'ليلى', '')");
  school.Execute("INSERT INTO tbl_travail VALUES ('جديد', 'موظف', 'ملحق بالإدارة')");
  store.SyncWithDatabase(school.Query());
  accounts = store.Accounts();
  ASSERT_EQ(accounts.size(), 3u);
  EXPECT_EQ(store.FindById(2)->Title, "كاتب أمانة");
  EXPECT_EQ(accounts[2].Id, 4);
  EXPECT_EQ(accounts[2].Username, "sec04");

  // Empty strings leave the stored values alone, as the unchanged password shows. The first flag
  // switches the account off, so its correct PIN is refused afterwards.
  EXPECT_EQ(store.UpdateAccount(2, "", "", "", "", "", false, true, true), TAccountChange::Done);
  EXPECT_EQ(store.FindById(2)->Password, two.Password);
  TSecretariatAccount found;
  EXPECT_FALSE(store.AuthenticateByPin(two.Password, found));
}

}  // namespace
}  // namespace varenda::auth

namespace varenda::auth {
namespace {

// Default PINs are drawn at random: two schools with the same staff share none of them (a
// formula gave every fresh installation the same PINs).
TEST(PinStoreTest, DefaultPinsDifferBetweenInstallations) {
  TSchool school({Staff("بوزيد", "علي", "مشرف التربية"), Staff("حمدي", "رشيد", "مشرف رئيسي للتربية"),
                  Staff("فرحات", "منى", "كاتب")});
  // Each call uses a new folder and new stores, which stands for a fresh installation with the
  // same staff. The PINs are copied out before both disappear.
  auto pinsOf = [&] {
    TTempDir dir;
    TSupervisorAccountsManager supervisors(dir / "s.json");
    TSecretariatAccountsManager secretariat(dir / "c.json");
    supervisors.SyncWithDatabase(school.Query());
    secretariat.SyncWithDatabase(school.Query());
    std::vector<std::string> pins;
    for (const auto& a : supervisors.Accounts()) pins.push_back(a.Password);
    for (const auto& a : secretariat.Accounts()) pins.push_back(a.Password);
    return pins;
  };
  const std::vector<std::string> first = pinsOf();
  const std::vector<std::string> second = pinsOf();
  ASSERT_EQ(first.size(), 3u);
  // Whole lists are compared, so one differing PIN is enough. Three even draws from 9000 values
  // would coincide about once in 700 billion runs.
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace varenda::auth
