// The dashboard header (school profile) and the home page figures.

#include <cstdio>
#include <memory>
#include <unordered_map>

#include "auth/teacher_accounts.h"
#include "common/json_writer.h"
#include "common/text.h"
#include "data/database.h"
#include "http/answers.h"
#include "http/route_table.h"
#include "school/db/school_database.h"
#include "school/records/record_routes.h"
#include "school/records/school_profile.h"

namespace varenda::school {

namespace {

using namespace varenda::http;

// Joined into the WHERE of the aggregate, level, birth-year and class queries, so that they all
// select from the same students.
constexpr const char* kEnrolled = kEnrolledCondition;
constexpr int kHistoryDays = 15;

// Reference day from "yyyy-mm-dd", read by position; anything unreadable means today.
TDateTime ReferenceDay(const std::string& text) {
  const TDateTime today = TDateTime::Today();
  if (text.size() < 10)
    return today;
  // Separators are not looked at and text after the tenth character is ignored: "2024/03/05T08"
  // gives 5 March 2024, while "2024-02-30" fails IsValidDate and gives today.
  const auto year = ParseInteger(text.substr(0, 4));
  const auto month = ParseInteger(text.substr(5, 2));
  const auto day = ParseInteger(text.substr(8, 2));
  if (!year || !month || !day || *year < 1900 || *year > 9999)
    return today;
  if (!IsValidDate(static_cast<int>(*year), static_cast<int>(*month), static_cast<int>(*day)))
    return today;
  return TDateTime::FromParts(static_cast<int>(*year), static_cast<int>(*month),
                              static_cast<int>(*day));
}

// One column of the aggregate query. Key is both the SQL alias and the JSON member, so it must be
// unique and valid as both; Condition is pasted into an IIf.
struct TFigure {
  const char* Key;
  const char* Condition;  // empty: every enrolled student
};

#define BOY "sex='ذكر'"
#define GIRL "sex='أنثى'"
#define REPEATER "redoublant='نعم'"
// The parentheses matter: AND binds tighter than OR, so without them HALF AND BOY would also take
// girls whose habitation is the first value.
#define HALF "(habitation='نصف داخلي' OR habitation='2')"
#define BOARDER "(habitation='داخلي' OR habitation='3')"

// The three half-board splits by mamnouh add up to half_boarders, and paid plus unpaid to
// total_students. This depends on the IS NULL tests: in SQL a comparison with null is not true,
// nor is its negation, so without them students with a null there would fall in no group.
const TFigure kFigures[] = {
    {"total_students", ""},
    {"boys", BOY},
    {"girls", GIRL},
    {"redoublants", REPEATER},
    {"redoublants_boys", REPEATER " AND " BOY},
    {"redoublants_girls", REPEATER " AND " GIRL},
    {"yatim",
     "yatim IS NOT NULL AND yatim<>'' AND yatim<>'لا' AND yatim<>'non' AND yatim<>'0' AND "
     "yatim<>'غير يتيم' AND "
     "yatim<>'لا يوجد'"},
    {"needy", "fakir='نعم'"},
    {"half_boarders", HALF},
    {"half_boarders_boys", HALF " AND " BOY},
    {"half_boarders_girls", HALF " AND " GIRL},
    {"boarders", BOARDER},
    {"boarders_boys", BOARDER " AND " BOY},
    {"boarders_girls", BOARDER " AND " GIRL},
    {"chronic_diseases", "malade='نعم'"},
    {"physical_exemptions", "refsport=1"},
    {"sector_children", "iben_kita='نعم'"},
    {"divorced_parents", "talag='نعم'"},
    {"half_boarders_mamnouh", HALF " AND mamnouh='نعم'"},
    {"half_boarders_mousahim", HALF " AND mamnouh='مساهم'"},
    {"half_boarders_ordinary",
     HALF " AND (mamnouh IS NULL OR (mamnouh<>'نعم' AND mamnouh<>'مساهم'))"},
    {"half_boarders_redoublants", HALF " AND " REPEATER},
    {"half_boarders_redoublants_boys", HALF " AND " REPEATER " AND " BOY},
    {"half_boarders_redoublants_girls", HALF " AND " REPEATER " AND " GIRL},
    {"registration_paid", "prix_engage=1"},
    {"registration_unpaid", "NOT (prix_engage=1) OR prix_engage IS NULL"},
};

#undef BOY
#undef GIRL
#undef REPEATER
#undef HALF
#undef BOARDER

// Takes all the figures from one pass over tbleleve, each student adding 1 to the sums whose
// condition holds. The text begins SELECT COUNT(*) AS total_students, SUM(IIf(sex='ذكر', 1, 0)) AS
// boys.
std::string AggregateSql() {
  std::string sql = "SELECT ";
  bool first = true;
  for (const TFigure& figure : kFigures) {
    if (!first)
      sql += ", ";
    first = false;
    if (*figure.Condition == '\0')
      sql += std::string("COUNT(*) AS ") + figure.Key;
    else
      sql += std::string("SUM(IIf(") + figure.Condition + ", 1, 0)) AS " + figure.Key;
  }
  return sql + " FROM tbleleve WHERE " + kEnrolled;
}

void AddAggregates(data::TQuery& query, Json& stats) {
  query.Close();
  query.SetSQL(AggregateSql());
  query.Open();
  for (const TFigure& figure : kFigures)
    stats[figure.Key] = query.Eof() ? 0 : query.FieldByName(figure.Key).AsInteger();
  query.Close();
}

std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%.2d", value);
  return text;
}

bool IsSchoolDay(TDateTime day) {
  const int weekday = day.DayOfWeek();
  return weekday != 6 && weekday != 7;  // Friday and Saturday are the weekend
}

// Collects the last fifteen school days back from the reference day, then adds each absence row to
// its day in one scan. A reference day on a Friday starts the list at the Thursday before. Fifteen
// school days span about three calendar weeks.
Json AbsenceHistory(data::TQuery& query, TDateTime referenceDay) {
  std::vector<TDateTime> days;
  for (TDateTime day = referenceDay; static_cast<int>(days.size()) < kHistoryDays;
       day = day.AddDays(-1)) {
    if (IsSchoolDay(day))
      days.push_back(day);
  }
  std::vector<int> counts(days.size(), 0);
  try {
    query.Close();
    query.SetSQL("SELECT dateabsance FROM absanceleve");
    query.Open();
    for (; !query.Eof(); query.Next()) {
      data::TField& field = query.Fields(0);
      if (field.IsNull())
        continue;
      const TDateTime day = field.AsDateTime().DatePart();
      for (size_t i = 0; i < days.size(); ++i) {
        if (days[i] == day) {
          ++counts[i];
          // The days in the list are distinct, so a row matches one at most; weekend and older
          // dates match none.
          break;
        }
      }
    }
  } catch (const std::exception&) {
    // A failure in mid-scan would leave partial counts, so all days go back to zero.
    counts.assign(days.size(), 0);
  }
  query.Close();

  Json history = Json::array();
  // Turns the newest-first days into an oldest-first answer. The test runs before the decrement,
  // so the body sees 14 down to 0 and the unsigned index does not wrap there.
  for (size_t i = days.size(); i-- > 0;) {
    const TDateTime day = days[i];
    history.push_back({{"date", FormatDate(day)},
                       {"short_date", TwoDigits(day.Day()) + "/" + TwoDigits(day.Month())},
                       {"count", counts[i]}});
  }
  return history;
}

// The helpers run in turn on one query, and those that open it close it before returning. Today
// and yesterday are half-open windows that meet at referenceDay, so a row falls in one of them at
// most. Yesterday is the calendar day before, which may be a weekend day, unlike the days of the
// history.
void AddStaffAndAbsences(data::TQuery& query, const TSchoolCatalog& catalog,
                         TDateTime referenceDay, Json& stats) {
  stats["total_teachers"] = CountTeachers(query, catalog);
  stats["total_classes"] =
      ScalarCount(query, "SELECT COUNT(*) FROM tblclasse WHERE codclasse IS NOT NULL");
  const TDateTime next = referenceDay.AddDays(1);
  const TDateTime previous = referenceDay.AddDays(-1);
  stats["teacher_abs_today"] = school::CountDays(query, "absancProf", referenceDay, next);
  stats["teacher_abs_yesterday"] = school::CountDays(query, "absancProf", previous, referenceDay);
  stats["student_abs_today"] = school::CountDays(query, "absanceleve", referenceDay, next);
  stats["student_abs_yesterday"] = school::CountDays(query, "absanceleve", previous, referenceDay);
  stats["student_abs_history"] = AbsenceHistory(query, referenceDay);
  // Both spellings of the word count, with and without the hamza, and an exit date is required as
  // well.
  stats["dropouts"] = ScalarCount(query,
                                  "SELECT COUNT(*) FROM tbleleve WHERE (type_sortie='إنقطاع' OR "
                                  "type_sortie='انقطاع') AND (d_sortie2 IS NOT "
                                  "NULL OR [date sortie] IS NOT NULL)");
  // Students flagged eleve_entre are kept out here; those of them still enrolled make up
  // incoming_students below.
  stats["transferred"] =
      ScalarCount(query,
                  "SELECT COUNT(*) FROM tbleleve WHERE (type_sortie='تحويل') AND (eleve_entre = "
                  "False OR eleve_entre IS "
                  "NULL) AND (d_sortie2 IS NOT NULL OR [date sortie] IS NOT NULL)");
  stats["status_changed"] =
      ScalarCount(query, "SELECT COUNT(*) FROM tbleleve WHERE type_sortie='تغيير الصفة'");
  stats["incoming_students"] = ScalarCount(
      query,
      std::string("SELECT COUNT(*) FROM tbleleve WHERE eleve_entre = True AND ") + kEnrolled);
}

Json Levels(data::TQuery& query) {
  query.Close();
  query.SetSQL(std::string("SELECT niveau, COUNT(*) FROM tbleleve WHERE ") + kEnrolled +
               " GROUP BY niveau");
  query.Open();
  Json levels = Json::array();
  for (; !query.Eof(); query.Next()) {
    const std::string level = query.Fields(0).AsString();
    // Students with a blank level get no entry, so these counts can add up to less than
    // total_students.
    if (!level.empty())
      levels.push_back({{"level", level}, {"count", query.Fields(1).AsInteger()}});
  }
  query.Close();
  return levels;
}

// One student's row reduced to yes or no answers. Boy and Girl are both false for any other sex
// text; HalfBoarder and Boarder exclude each other because they test one text for different
// values.
struct TStudentTraits {
  bool Boy = false;
  bool Girl = false;
  bool Repeater = false;
  bool HalfBoarder = false;
  bool Boarder = false;
};

// The columns ReadTraits reads, looked up once per result set.
struct TTraitFields {
  data::TField& Sex;
  data::TField& Habitation;
  data::TField& Repeater;

  // Build this after Open, since the columns are looked up by name in the result set. One object
  // then serves all its rows.
  explicit TTraitFields(data::TQuery& query)
      : Sex(query.FieldByName("sex")),
        Habitation(query.FieldByName("habitation")),
        Repeater(query.FieldByName("redoublant")) {}
};

// The same texts stand in the SQL conditions of kFigures. A value changed in one place must change
// in the other, or the school totals and the figures per level and class drift apart.
TStudentTraits ReadTraits(const TTraitFields& fields) {
  const std::string sex = fields.Sex.AsString();
  const std::string habitation = fields.Habitation.AsString();
  TStudentTraits traits;
  traits.Boy = sex == "ذكر";
  traits.Girl = sex == "أنثى";
  traits.Repeater = fields.Repeater.AsString() == "نعم";
  traits.HalfBoarder = habitation == "نصف داخلي" || habitation == "2";
  traits.Boarder = habitation == "داخلي" || habitation == "3";
  return traits;
}

// The prefix names the group: an empty one gives boys, "redoublants_" gives redoublants_boys. A
// student who is neither adds nothing, so boys and girls may total less than the group.
void CountBySex(Json& object, const TStudentTraits& traits, const std::string& prefix) {
  if (traits.Boy)
    IncrementJsonCounter(object, prefix + "boys");
  else if (traits.Girl)
    IncrementJsonCounter(object, prefix + "girls");
}

// Builds one object per level in a single scan. A half-boarding girl who repeats the year raises
// seven counters: girls, redoublants, redoublants_girls, half_boarders, half_boarders_girls,
// half_boarders_redoublants and half_boarders_redoublants_girls.
Json LevelGender(data::TQuery& query) {
  // Holds each counter the loop can raise, set to 0 for a new level so that the client gets the
  // full set even where no student fits.
  static const char* const kCounters[] = {
      "boys",
      "girls",
      "redoublants",
      "redoublants_boys",
      "redoublants_girls",
      "half_boarders",
      "half_boarders_boys",
      "half_boarders_girls",
      "half_boarders_redoublants",
      "half_boarders_redoublants_boys",
      "half_boarders_redoublants_girls",
      "boarders",
  };
  query.Close();
  query.SetSQL(std::string("SELECT niveau, sex, redoublant, habitation FROM tbleleve WHERE niveau "
                           "IS NOT NULL AND ") +
               kEnrolled);
  query.Open();
  Json levels = Json::array();
  std::unordered_map<std::string, size_t> byLevel;
  data::TField& levelField = query.FieldByName("niveau");
  const TTraitFields traitFields(query);
  for (; !query.Eof(); query.Next()) {
    const std::string level = levelField.AsString();
    // emplace offers the index the new object will have; for a level seen before it changes
    // nothing, and it->second is the earlier index. The map holds indices rather than references
    // because push_back may move the elements.
    auto [it, added] = byLevel.emplace(level, levels.size());
    if (added) {
      Json object = {{"level", level}};
      for (const char* counter : kCounters)
        object[counter] = 0;
      levels.push_back(std::move(object));
    }
    Json& object = levels[it->second];
    const TStudentTraits traits = ReadTraits(traitFields);
    CountBySex(object, traits, "");
    if (traits.Repeater) {
      IncrementJsonCounter(object, "redoublants");
      CountBySex(object, traits, "redoublants_");
    }
    if (traits.HalfBoarder) {
      IncrementJsonCounter(object, "half_boarders");
      CountBySex(object, traits, "half_boarders_");
      if (traits.Repeater) {
        IncrementJsonCounter(object, "half_boarders_redoublants");
        CountBySex(object, traits, "half_boarders_redoublants_");
      }
    } else if (traits.Boarder) {
      IncrementJsonCounter(object, "boarders");
    }
  }
  query.Close();
  return levels;
}

// Groups of students by level and birth year; an error drops the array for an error text.
void AddBirthYears(data::TQuery& query, Json& stats) {
  try {
    query.Close();
    // The grouping below looks at the last group alone, so it relies on rows sorted by level and
    // birth year; another order would split one group into several.
    query.SetSQL(
        "SELECT niveau, [date de naissance] AS birth_date, اللقب, الاسم, classe FROM tbleleve "
        "WHERE (niveau IS NOT "
        "NULL) AND ([date de naissance] IS NOT NULL) AND ((" +
        std::string(kEnrolled) +
        ")) ORDER BY niveau, Year([date de naissance]), classe, اللقب, الاسم");
    query.Open();
    Json groups = Json::array();
    data::TField& levelField = query.FieldByName("niveau");
    data::TField& birthField = query.FieldByName("birth_date");
    data::TField& familyField = query.FieldByName("اللقب");
    data::TField& firstField = query.FieldByName("الاسم");
    data::TField& classField = query.FieldByName("classe");
    for (; !query.Eof(); query.Next()) {
      const std::string level = levelField.AsString();
      const int year = birthField.AsDateTime().Year();
      const std::string line =
          familyField.AsString() + " " + firstField.AsString() + " (" + classField.AsString() + ")";
      // One level with birth years 2010, 2010 and 2011 makes two groups, with counts 2 and 1.
      if (!groups.empty() && groups.back()["level"] == level && groups.back()["year"] == year) {
        Json& group = groups.back();
        group["count"] = group["count"].get<long long>() + 1;
        // In place: a group holds hundreds of lines.
        group["students"].get_ref<std::string&>().append("\r\n").append(line);
        continue;
      }
      groups.push_back({{"level", level}, {"year", year}, {"count", 1}, {"students", line}});
    }
    query.Close();
    stats["birth_years"] = std::move(groups);
  } catch (const std::exception& error) {
    // ClassStats uses the same query next, so it is closed on this path too.
    query.Close();
    stats["birth_years_error"] = error.what();
  }
}

// Makes two passes: the first creates a zeroed entry for each class code, the second adds the
// enrolled students. A class without students therefore still appears, while a student whose class
// name matches no tblclasse row is not counted.
Json ClassStats(data::TQuery& query) {
  query.Close();
  query.SetSQL("SELECT codclasse, classe, niveau FROM tblclasse ORDER BY niveau, codclasse");
  query.Open();
  Json classes = Json::array();
  std::unordered_map<std::string, size_t> byCode;
  for (; !query.Eof(); query.Next()) {
    const std::string code = query.FieldByName("codclasse").AsString();
    // The empty test comes first so that blank codes stay out of the map. Of several rows with the
    // same code, the first is kept.
    if (code.empty() || !byCode.emplace(code, classes.size()).second)
      continue;
    classes.push_back({{"classe", code},
                       {"classe_name", query.FieldByName("classe").AsString()},
                       {"level", query.FieldByName("niveau").AsString()},
                       {"total", 0},
                       {"boys", 0},
                       {"girls", 0},
                       {"redoublants", 0},
                       {"half_boarders", 0},
                       {"boarders", 0}});
  }
  query.Close();

  query.SetSQL(
      "SELECT tblclasse.codclasse, tbleleve.sex, tbleleve.redoublant, tbleleve.habitation FROM "
      "tbleleve INNER JOIN "
      "tblclasse ON tbleleve.classe = tblclasse.classe WHERE tblclasse.codclasse IS NOT NULL AND "
      "((" +
      std::string(kEnrolled) + "))");
  query.Open();
  data::TField& codeField = query.FieldByName("codclasse");
  const TTraitFields traitFields(query);
  for (; !query.Eof(); query.Next()) {
    const auto it = byCode.find(codeField.AsString());
    if (it == byCode.end())
      continue;
    Json& object = classes[it->second];
    const TStudentTraits traits = ReadTraits(traitFields);
    IncrementJsonCounter(object, "total");
    CountBySex(object, traits, "");
    if (traits.Repeater)
      IncrementJsonCounter(object, "redoublants");
    if (traits.HalfBoarder)
      IncrementJsonCounter(object, "half_boarders");
    else if (traits.Boarder)
      IncrementJsonCounter(object, "boarders");
  }
  query.Close();
  return classes;
}

// The teacher's own members, written after the school's: the kept answer's closing brace gives
// way to them, so every teacher shares the one computation and still gets their members last.
std::shared_ptr<const TTextBlocks> WithTeacherFields(const TRequestContext& context,
                                                     std::shared_ptr<const TTextBlocks> school) {
  const auth::TTeacherAccount* account = context.Caller.Teacher.get();
  if (account == nullptr)
    return school;
  Json teacher = Json::object();
  teacher["role"] = "teacher";
  teacher["teacher_id_prof"] = account->IdProf;
  teacher["teacher_name"] = Trim(account->Prenom + " " + account->Nom);
  teacher["teacher_subject"] = account->Subject;
  teacher["teacher_classes"] = account->GetClassesArray();
  // {"a":1} and {"role":"teacher"} become {"a":1,"role":"teacher"}. The work is done on a separate
  // string, so the shared answer is not altered. The splice needs a school object with at least
  // one member and text that ends at its brace.
  std::string text = school->Join();
  text.pop_back();  // the school's closing brace
  text += ',';
  text += std::string_view(WriteJson(teacher)).substr(1);
  auto blocks = std::make_shared<TTextBlocks>();
  blocks->Append(text);
  return blocks;
}

void HandleSchool(const TRecordServices& services, TRequestContext& context) {
  data::TQuery& query = *context.Query;
  SendJSON(context.Response, ReadSchoolProfile(query, *services.SchoolDb.Catalog(query)));
}

// Reads the profile first, so a failure there ends the request before the large scans, then fills
// stats section by section. Each reader closes query before the next one sets its SQL.
Json SchoolStats(const TRecordServices& services, TRequestContext& context, TDateTime referenceDay) {
  data::TQuery& query = *context.Query;
  const auto catalog = services.SchoolDb.Catalog(query);
  const Json profile = ReadSchoolProfile(query, *catalog);
  Json stats = Json::object();
  AddAggregates(query, stats);
  {
    const std::unique_ptr<data::TQuery> second = context.Connection->CreateQuery();
    AddStaffAndAbsences(*second, *catalog, referenceDay, stats);
  }
  stats["levels"] = Levels(query);
  stats["level_gender"] = LevelGender(query);
  AddBirthYears(query, stats);
  stats["class_stats"] = ClassStats(query);
  stats["school_info"] = profile;
  return stats;
}

// The dashboards of every member of staff ask for these figures; they read the whole student
// table, so one computation serves every caller for a few seconds.
void HandleStats(const TRecordServices& services, TRequestContext& context) {
  const TDateTime referenceDay = ReferenceDay(GetQueryParam(context.Request, "date"));
  // The key holds the day and no caller, for example stats|2024-3-5, so nothing that depends on
  // who asks may enter the computation. The teacher's members are added afterwards, outside the
  // kept answer.
  const std::string key = "stats|" + std::to_string(referenceDay.Year()) + "-" +
                          std::to_string(referenceDay.Month()) + "-" + std::to_string(referenceDay.Day());
  auto school = services.SchoolDb.CachedAnswer(key, [&] {
    TTextBlocks text;
    text.Append(WriteJson(SchoolStats(services, context, referenceDay)));
    return text;
  });
  SendJSONText(context.Response, WithTeacherFields(context, std::move(school)));
}

// The web-app manifest, so that staff can put the dashboard on a phone's home screen under the
// school's name. Browsers fetch it without a sign-in: it names the school and nothing else.
void HandleManifest(const TRecordServices& services, TRequestContext& context) {
  std::string school;
  try {
    data::TQuery& query = *context.Query;
    school = Trim(ReadSchoolProfile(query, *services.SchoolDb.Catalog(query)).value("name", ""));
  } catch (const std::exception&) {
    // The dashboard still installs under its own name while the school database is away.
  }
  Json manifest = {
      {"name", school.empty() ? "Varenda" : school + " — Varenda"},
      {"short_name", "Varenda"},
      {"description", "لوحة متابعة المؤسسة: الغيابات والتقارير والمراسلات"},
      {"lang", "ar"},
      {"dir", "rtl"},
      {"start_url", "/"},
      {"scope", "/"},
      {"display", "standalone"},
      {"background_color", "#eef2f6"},
      {"theme_color", "#0b5e8e"},
      {"icons",
       {{{"src", "/icon-192.png"}, {"sizes", "192x192"}, {"type", "image/png"}},
        {{"src", "/icon-512.png"}, {"sizes", "512x512"}, {"type", "image/png"}},
        {{"src", "/icon.svg"}, {"sizes", "any"}, {"type", "image/svg+xml"}}}},
  };
  // no-cache makes the browser check with the server before reusing a stored copy, so a changed
  // school name can show up.
  context.Response.Headers["Cache-Control"] = "no-cache";
  context.Response.Send(200, "application/manifest+json; charset=utf-8", WriteJson(manifest));
}

}  // namespace

// The manifest has no gate, and its handler absorbs a failed profile read itself; the other two
// handlers let that error reach their caller.
void AddSchoolProfileRoutes(TRouteTable& table, const TRecordServices& services) {
  table.Add({TMethod::Get, {"/api/school"}, TGetKind::DbBranch, TGate::Auth(), true,
             Bind(services, HandleSchool)});
  table.Add({TMethod::Get, {"/api/stats"}, TGetKind::DbBranch, TGate::TeacherScoped(), true,
             Bind(services, HandleStats)});
  table.Add({TMethod::Get, {"/manifest.webmanifest"}, TGetKind::Fixed, TGate::None(), true,
             Bind(services, HandleManifest)});
}

}  // namespace varenda::school
