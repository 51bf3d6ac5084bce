/*
 * Reads the enrolled students from the demo school's SQLite file and writes a set of made-up
 * platform exports in HTML, JSON and CSV. ReadStudents fills a list in a fixed order, MakeSamples
 * derives from it what the platform lists and whom it has dropped, and one function per format
 * turns those samples into text that Write stores. No random source is used: a student's position
 * in the list decides which differences apply. A change to the query's order or to a modulus
 * therefore moves the differences to other students.
 */
#include "demo/demo_platform_files.h"

#include <sqlite3.h>

#include <map>
#include <vector>

#include "common/code_page_1256.h"
#include "common/files.h"
#include "common/json.h"
#include "common/text.h"

namespace varenda::demo {
namespace {

namespace fs = std::filesystem;

// Filled by position, not by field name, in ReadStudents, Newcomers and RepeatersCsv. Since the
// fields are all strings, a reordered field would still compile there and put values in the wrong
// place. An unknown value is an empty string.
struct TPlatformStudent {
  std::string NationalId;
  std::string Nom;
  std::string Prenom;
  std::string Sex;
  std::string BirthDate;  // yyyy-mm-dd
  std::string BirthPlace;
  std::string Repeater;
  std::string Classe;
  std::string Niveau;
  std::string Father;
  std::string Mother;
  std::string Address;
  std::string Phone;
};

// Appends the students who have neither of the two leaving dates. Returns false with error set
// when the file cannot be opened, the query cannot be prepared or no student is found.
bool ReadStudents(const fs::path& dbFile, std::vector<TPlatformStudent>& students,
                  std::string& error) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(PathToUtf8(dbFile).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and the message belongs to it,
    // so it is read before the close. Without a handle the fixed text is used, and closing a null
    // handle does nothing.
    error = db ? sqlite3_errmsg(db) : "cannot open the demo school";
    sqlite3_close(db);
    return false;
  }
  sqlite3_stmt* q = nullptr;
  // The columns come in the field order of TPlatformStudent and are read by number below. substr
  // keeps the ten characters of yyyy-mm-dd and drops a time part. ORDER BY fixes each student's
  // index, on which the choices in MakeSamples rest.
  const char* sql =
      "SELECT COALESCE(id_national, ''), [اللقب], [الاسم], COALESCE(sex, ''), "
      "substr(COALESCE([date de naissance], ''), 1, 10), COALESCE([lieu de naissance], ''), "
      "COALESCE(redoublant, ''), classe, COALESCE(niveau, ''), COALESCE(peur, ''), "
      "COALESCE(meur, ''), COALESCE(adresse, ''), COALESCE(tel, '') FROM tbleleve WHERE "
      "d_sortie2 IS NULL AND [date sortie] IS NULL ORDER BY classe, ideleve";
  if (sqlite3_prepare_v2(db, sql, -1, &q, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
    sqlite3_close(db);
    return false;
  }
  // Copies the value at once, because SQLite's pointer is only good until the next step. NULL
  // becomes an empty string, which also covers the columns the query reads without COALESCE.
  const auto text = [&](int column) {
    const unsigned char* value = sqlite3_column_text(q, column);
    return value ? Trim(reinterpret_cast<const char*>(value)) : std::string();
  };
  while (sqlite3_step(q) == SQLITE_ROW) {
    students.push_back({text(0), text(1), text(2), text(3), text(4), text(5), text(6), text(7),
                        text(8), text(9), text(10), text(11), text(12)});
  }
  // The statement has to be finalized first; sqlite3_close refuses to close a connection that
  // still has one open.
  sqlite3_finalize(q);
  sqlite3_close(db);
  if (students.empty())
    error = "the demo school has no students";
  return !students.empty();
}

// Turns "2012-04-17" into "17/04/2012". Text shorter than ten characters is returned as it is, so
// an empty date stays empty.
std::string PlatformDate(const std::string& iso) {
  if (iso.size() < 10)
    return iso;
  return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
}

// Takes the level from the first character of the class name: "3 متوسط 2" gives the third level.
// An empty name or a first character outside 1 to 4 gives the first level.
std::string LevelText(const std::string& classe) {
  static const char* const kLevels[] = {"السنة الأولى متوسط", "السنة الثانية متوسط",
                                        "السنة الثالثة متوسط", "السنة الرابعة متوسط"};
  const int level = classe.empty() ? 1 : classe[0] - '0';
  return level >= 1 && level <= 4 ? kLevels[level - 1] : kLevels[0];
}

// The class's number within its level: "2 متوسط 4" gives "4".
std::string GroupOf(const std::string& classe) {
  // Walks back over the trailing digits, so a number of several digits is kept whole. A name that
  // does not end in a digit gives an empty string.
  size_t start = classe.size();
  while (start > 0 && classe[start - 1] >= '0' && classe[start - 1] <= '9')
    --start;
  return classe.substr(start);
}

// A number for students the school has none for, the same on every run.
std::string MadeUpNationalId(const TPlatformStudent& s, size_t index) {
  // The number is "1", the birth year and eleven digits. Index 0 with a birth year of 2012 gives
  // "1", "2012" and "00098765431". The modulo keeps the last part within eleven digits, which fits
  // the buffer, and different indexes give different digits.
  const std::string year = s.BirthDate.size() >= 4 ? s.BirthDate.substr(0, 4) : "2012";
  char digits[16];
  std::snprintf(digits, sizeof digits, "%011llu",
                static_cast<unsigned long long>((index * 7919ULL + 98765431ULL) % 100000000000ULL));
  return "1" + year + digits;
}

// Students of the platform that the school does not have yet (transferred in).
std::vector<TPlatformStudent> Newcomers() {
  // Called for both the student list and the incoming transfers, so the same students appear in
  // both exports with the same numbers.
  return {
      {"120120000000101", "بوزيد", "أنس", "ذكر", "2012-04-17", "وهران", "لا", "2 متوسط 1",
       "السنة الثانية متوسط", "رشيد", "عمراني سعاد", "حي الزيتون - وادي النسيم", "0550112233"},
      {"120110000000102", "مرابط", "هديل", "أنثى", "2011-09-02", "سعيدة", "لا", "3 متوسط 2",
       "السنة الثالثة متوسط", "كمال", "بلقاسم نورة", "حي النخيل - وادي النسيم", "0661223344"},
      {"120130000000103", "سلامي", "يوسف", "ذكر", "2013-01-25", "معسكر", "لا", "1 متوسط 3",
       "السنة الأولى متوسط", "مراد", "حمدي أمينة", "حي الأمل - وادي النسيم", "0772334455"},
      {"120100000000104", "زيتوني", "مريم", "أنثى", "2010-11-11", "تلمسان", "لا", "4 متوسط 1",
       "السنة الرابعة متوسط", "عمر", "بن يحيى فاطمة", "حي الورود - وادي النسيم", "0553445566"},
  };
}

struct TSamples {
  std::vector<TPlatformStudent> School;
  std::vector<TPlatformStudent> Platform;  // what the platform lists
  std::vector<TPlatformStudent> Gone;      // enrolled here, no longer on the platform
};

// Works on a copy of each student, so the school's own list stays unchanged. The rules are
// independent tests on the index, and one student can meet several of them.
TSamples MakeSamples(std::vector<TPlatformStudent> school) {
  TSamples samples;
  for (size_t i = 0; i < school.size(); ++i) {
    TPlatformStudent s = school[i];
    // Takes indexes 5, 102, 199 and so on. The continue keeps these students out of the platform
    // list and leaves their data as the school has it.
    if (i % 97 == 5) {
      samples.Gone.push_back(s);
      continue;
    }
    if (s.NationalId.empty())
      s.NationalId = MadeUpNationalId(s, i);
    if (i % 89 == 7) {  // the platform has the student in the next class of the level
      const std::string group = GroupOf(s.Classe);
      // Goes to the next of six classes and wraps round: 4 becomes 5 and 6 becomes 1. Only the
      // trailing number is replaced, so the level in front of it stays; a class without a number
      // gets 1 appended.
      const int next = group.empty() ? 1 : (std::atoi(group.c_str()) % 6) + 1;
      s.Classe = s.Classe.substr(0, s.Classe.size() - group.size()) + std::to_string(next);
    }
    if (i % 83 == 11 && s.BirthDate.size() == 10) {
      const int day = std::atoi(s.BirthDate.substr(8, 2).c_str());
      // The new day lies between 1 and 28, so it exists in every month, and it differs from the
      // old one: 17 becomes 18, 28 becomes 1, 31 becomes 4. The zero added below keeps the date at
      // ten characters.
      const std::string shifted = std::to_string(day % 28 + 1);
      s.BirthDate = s.BirthDate.substr(0, 8) + (shifted.size() == 1 ? "0" : "") + shifted;
    }
    // Gives a ten-digit number that depends on the index: index 3 gives "0660000111".
    if (i % 10 == 3)
      s.Phone = "0" + std::to_string(660000000 + i * 37);
    samples.Platform.push_back(std::move(s));
  }
  // Added after the loop, so none of the index rules touch them.
  for (TPlatformStudent& s : Newcomers())
    samples.Platform.push_back(std::move(s));
  samples.School = std::move(school);
  return samples;
}

std::string Escape(const std::string& text) {
  // The ampersand is replaced first; done later, it would escape the ampersands of "&lt;" and
  // "&gt;" a second time.
  return ReplaceAll(ReplaceAll(ReplaceAll(text, "&", "&amp;"), "<", "&lt;"), ">", "&gt;");
}

// Builds one HTML table. The charset is only written into the meta tag: the returned text is UTF-8
// in either case, and the caller must convert it when it names another code page.
std::string StudentSheet(const std::vector<TPlatformStudent>& students, const char* charset) {
  std::string html = std::string(
                         "<html dir=\"rtl\"><head><meta http-equiv=\"Content-Type\" "
                         "content=\"text/html; charset=") +
                     charset + "\"></head><body><table border=\"1\">\n<tr>";
  for (const char* header :
       {"الرقم", "رقم التعريف", "اللقب", "الاسم", "الجنس", "تاريخ الميلاد", "مكان الميلاد",
        "الإعادة", "النظام", "تاريخ التسجيل", "المستوى", "الفوج", "القسم", "الحالة"})
    html += std::string("<td><b>") + header + "</b></td>";
  html += "</tr>\n";
  for (size_t i = 0; i < students.size(); ++i) {
    const TPlatformStudent& s = students[i];
    // The fourteen cells follow the order of the headers above, so a column has to be added in
    // both places. Any repeater mark other than "نعم", an empty one included, is shown as "لا".
    const std::string cells[] = {std::to_string(i + 1),
                                 s.NationalId,
                                 s.Nom,
                                 s.Prenom,
                                 s.Sex,
                                 PlatformDate(s.BirthDate),
                                 s.BirthPlace,
                                 s.Repeater == "نعم" ? "نعم" : "لا",
                                 "خارجي",
                                 "01/09/2026",
                                 LevelText(s.Classe),
                                 GroupOf(s.Classe),
                                 "",
                                 "متمدرس"};
    html += "<tr>";
    for (const std::string& cell : cells)
      html += "<td>" + Escape(cell) + "</td>";
    html += "</tr>\n";
  }
  return html + "</table></body></html>\n";
}

std::string ToCp1256(std::string_view utf8) {
  // The reverse table is built once, on the first call. It runs from byte 255 down to 0 so that,
  // should two bytes stand for one character, the lower byte is stored last and wins.
  static const std::map<char32_t, unsigned char> table = [] {
    std::map<char32_t, unsigned char> t;
    for (int b = 255; b >= 0; --b)
      t[Cp1256ToUnicode(static_cast<unsigned char>(b))] = static_cast<unsigned char>(b);
    return t;
  }();
  std::string out;
  for (char32_t c : ToU32(utf8)) {
    const auto found = table.find(c);
    // A character the code page lacks becomes a question mark, so the output has one byte for each
    // code point.
    out += found == table.end() ? '?' : static_cast<char>(found->second);
  }
  return out;
}

// Splits at the first space: "عمراني سعاد" gives "عمراني" and "سعاد". Without a space the whole
// text is the first part and the second is empty.
std::pair<std::string, std::string> SplitMother(const std::string& mother) {
  const size_t space = mother.find(' ');
  if (space == std::string::npos)
    return {mother, ""};
  return {mother.substr(0, space), mother.substr(space + 1)};
}

// Makes one record for each student the platform lists, so the altered classes, dates and phones
// appear here too, and the dropped students do not.
Json ParentsExport(const std::vector<TPlatformStudent>& platform) {
  Json records = Json::array();
  for (const TPlatformStudent& s : platform) {
    const auto [motherNom, motherPrenom] = SplitMother(s.Mother);
    records.push_back({{"matricule", s.NationalId},
                       {"nom_eleve", s.Nom},
                       {"prenom_eleve", s.Prenom},
                       {"date_naiss", PlatformDate(s.BirthDate)},
                       {"classe", s.Classe},
                       {"niveau", LevelText(s.Classe)},
                       {"nom_pere", s.Father},
                       {"nom_mere", motherNom},
                       {"prenom_mere", motherPrenom},
                       {"adresse", s.Address},
                       {"tel", s.Phone}});
  }
  return records;
}

Json ParentAccounts(const std::vector<TPlatformStudent>& platform) {
  Json accounts = Json::array();
  // Raised before each use, so the first account gets 5001. The lambda below shares it by
  // reference, which keeps the ids unique and in output order.
  long long id = 5000;
  for (size_t i = 0; i < platform.size(); ++i) {
    const TPlatformStudent& s = platform[i];
    const auto [motherNom, motherPrenom] = SplitMother(s.Mother);
    const auto account = [&](const std::string& nom, const std::string& prenom,
                             const char* relation, const std::string& phone) {
      accounts.push_back({{"id", ++id},
                          {"matricule_eleve", s.NationalId},
                          {"nom_eleve", s.Nom},
                          {"prenom_eleve", s.Prenom},
                          {"nom_parent", nom},
                          {"prenom_parent", prenom},
                          {"lien_parente", relation},
                          {"tel", phone},
                          {"adresse", s.Address}});
    };
    // Each student gets a father's account. Those at even positions also get a mother's, with a
    // phone made from the position: 2 gives "0770000106". The position is that in the platform
    // list, not in the school.
    account(s.Nom, s.Father, "الأب", s.Phone);
    if (i % 2 == 0)
      account(motherNom, motherPrenom, "الأم", "0" + std::to_string(770000000 + i * 53));
    if (i % 50 == 9)
      account(s.Nom, s.Prenom, "الولي", s.Phone);  // the student's own account
  }
  // Children of other schools the platform lists under the same parents.
  accounts.push_back({{"id", ++id},
                      {"matricule_eleve", "199990000000001"},
                      {"nom_eleve", "غريب"},
                      {"prenom_eleve", "سامي"},
                      {"nom_parent", "غريب"},
                      {"prenom_parent", "علي"},
                      {"lien_parente", "الأب"},
                      {"tel", "0550999999"},
                      {"adresse", "تيارت"}});
  return accounts;
}

std::string RepeatersCsv(const TSamples& samples) {
  // The leading bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise the
  // encoding.
  std::string csv = "\xEF\xBB\xBFرقم التعريف;اللقب;الاسم;الجنس;تاريخ الميلاد;القسم;النظام\r\n";
  const auto line = [&](const TPlatformStudent& s) {
    csv += s.NationalId + ";" + s.Nom + ";" + s.Prenom + ";" + s.Sex + ";" +
           PlatformDate(s.BirthDate) + ";" + s.Classe + ";خارجي\r\n";
  };
  size_t repeaters = 0;
  for (size_t i = 0; i < samples.Platform.size(); ++i) {
    // The counter only rises for marked students, because the && stops before it for the others.
    // The 5th, 10th and each further fifth marked student is left out, unless its position meets
    // the second test, as 17 and 168 do.
    const TPlatformStudent& s = samples.Platform[i];
    // Most of the school's repeaters, and a few it has not marked yet.
    if ((s.Repeater == "نعم" && ++repeaters % 5 != 0) || i % 151 == 17)
      line(s);
  }
  // This student is in neither the platform list nor the newcomers, so a lookup by this number in
  // those lists finds nobody.
  line({"199990000000077", "مجهول", "إسحاق", "ذكر", "2011-05-05", "", "", "2 متوسط 9", "", "", "",
        "", ""});
  return csv;
}

Json TransfersCapture(const TSamples& samples) {
  Json incoming = Json::array();
  // Matched by position with the students of Newcomers: the first two are accepted and placed, the
  // third waits and the fourth is refused. A fifth newcomer needs a fifth entry here.
  const char* const decisions[] = {"مقبول ومفوج", "مقبول ومفوج", "مقبول - في انتظار التفويج",
                                   "مرفوض"};
  const std::vector<TPlatformStudent> newcomers = Newcomers();
  for (size_t i = 0; i < newcomers.size(); ++i) {
    const TPlatformStudent& s = newcomers[i];
    // Rows are plain arrays, so a reader finds a value by its position. Incoming rows have nine
    // cells and outgoing rows eight.
    incoming.push_back(
        Json::array({s.NationalId, s.Nom, s.Prenom, PlatformDate(s.BirthDate), LevelText(s.Classe),
                     "متوسطة الشهيد بن مهيدي", "15/11/2026", "ملف كامل", decisions[i]}));
  }
  Json outgoing = Json::array();
  for (const TPlatformStudent& s : samples.Gone) {
    outgoing.push_back(
        Json::array({s.NationalId, s.Nom, s.Prenom, PlatformDate(s.BirthDate), LevelText(s.Classe),
                     "متوسطة الإخوة عمور", "20/11/2026", "مقبول"}));
  }
  return {{"incoming", incoming}, {"outgoing", outgoing}};
}

bool Write(const fs::path& file, std::string_view bytes, std::string& error) {
  std::error_code ec;
  // Makes missing parent folders, such as "ansi" and "eleve_files". With the error code argument a
  // failure does not throw, and a folder that already exists is no error.
  fs::create_directories(file.parent_path(), ec);
  return WriteFileAtomic(file, bytes, error);
}

}  // namespace

bool WriteDemoPlatformFiles(const fs::path& dbFile, const fs::path& folder, std::string& error) {
  std::vector<TPlatformStudent> school;
  // Reading comes first, so a school that cannot be read or has no students leaves the folder
  // untouched.
  if (!ReadStudents(dbFile, school, error))
    return false;
  const TSamples samples = MakeSamples(std::move(school));
  // The frame holds no data, only the relative path of the sheet. That path must match the one the
  // sheet is written to below.
  const std::string frame =
      "<html xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><head><meta charset=\"utf-8\">"
      "</head><frameset rows=\"*,39\"><frame src=\"eleve_files/sheet001.htm\" name=\"frSheet\">"
      "</frameset></html>\n";
  // Writes one file after another and stops at the first failure, whose error text is kept; files
  // already written stay. The charset named in each sheet must match the encoding of its bytes:
  // UTF-8 with a byte order mark here, the converted text in the "ansi" copy.
  return Write(folder / "eleve_files" / "sheet001.htm",
               std::string(kUtf8Bom) + StudentSheet(samples.Platform, "utf-8"), error) &&
         Write(folder / "eleve.xls", frame, error) &&
         Write(folder / "ansi" / "eleve_arabic.xls",
               ToCp1256(StudentSheet(samples.Platform, "windows-1256")), error) &&
         Write(folder / "parents.json", ParentsExport(samples.Platform).dump(1), error) &&
         Write(folder / "parent_accounts.json", ParentAccounts(samples.Platform).dump(1), error) &&
         Write(folder / "repeaters.csv", RepeatersCsv(samples), error) &&
         Write(folder / "platform_transfert.json", TransfersCapture(samples).dump(1), error);
}

}  // namespace varenda::demo
