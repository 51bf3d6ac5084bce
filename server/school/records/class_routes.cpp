// The school's organisation for the dashboard: classes, their subject and teacher slots,
// timetables, rooms, subjects and the editable subjects dictionary.

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_map>

#include "auth/teacher_accounts.h"
#include "common/files.h"
#include "common/text.h"
#include "data/database.h"
#include "http/answers.h"
#include "http/route_table.h"
#include "school/db/record_fields.h"
#include "school/db/school_database.h"
#include "school/records/record_routes.h"
#include "school/records/school_profile.h"

namespace varenda::school {
namespace {

using http::SendError;
using http::SendJSON;
using http::TRequestContext;

// Number of s and prof_module columns read from tblclasse; the grid fill stops at the same number.
constexpr int kSlotCount = 14;

// The caller's teacher account, or nothing for the other roles (they see every class).
const auth::TTeacherAccount* TeacherCaller(const TRequestContext& ctx) {
  return ctx.Caller.Teacher.get();
}

// ---- classes ----

// Enrolled students per class name, in one pass over the student table (a count per class
// would read the table once for each class). Names are matched ignoring the case of Latin
// letters, as the school database compares them.
std::unordered_map<std::string, long long> EnrolledByClassName(data::TQuery& q) {
  q.SetSQL(
      "SELECT classe, COUNT(*) FROM tbleleve WHERE ([d_sortie2] IS NULL) AND ([date sortie] IS "
      "NULL) GROUP BY classe");
  q.Open();
  std::unordered_map<std::string, long long> counts;
  for (; !q.Eof(); q.Next()) {
    // Groups that differ in Latin letter case share a key, so "1AM1" with 20 and "1am1" with 3 add
    // up to 23. Students with a null class are left out.
    if (!q.Fields(0).IsNull())
      counts[ToLowerAscii(q.Fields(0).AsString())] += q.Fields(1).AsInteger();
  }
  q.Close();
  return counts;
}

// The counts are gathered first because both reads share ctx.Query, which EnrolledByClassName
// closes when done. A teacher gets the rows whose code or name is on the account's list; other
// roles get every row with a non-blank code.
void HandleClasses(TRequestContext& ctx) {
  const auth::TTeacherAccount* teacher = TeacherCaller(ctx);
  data::TQuery& q = *ctx.Query;
  const std::unordered_map<std::string, long long> enrolled = EnrolledByClassName(q);
  q.SetSQL(
      "SELECT c.codclasse, c.niveau, c.classe, c.[prof res de classe], c.[eleve res1], c.[elev "
      "res2], c.[classe etude], c.name_tbl_time FROM tblclasse c WHERE c.codclasse IS NOT NULL "
      "ORDER BY c.niveau, c.codclasse");
  q.Open();
  Json list = Json::array();
  for (; !q.Eof(); q.Next()) {
    const std::string code = Trim(q.Fields(0).AsString());
    if (code.empty())
      continue;
    const std::string name = Trim(q.Fields(2).AsString());
    if (teacher && !teacher->HasClass(code) && !teacher->HasClass(name))
      continue;
    // The lookup uses the untrimmed name because the keys were built from untrimmed text too;
    // trimming one side would lose classes stored with stray blanks. A null name has no count and
    // yields 0.
    const auto count = q.Fields(2).IsNull() ? enrolled.end() : enrolled.find(ToLowerAscii(q.Fields(2).AsString()));
    Json item;
    item["classe"] = code;
    item["niveau"] = Trim(q.Fields(1).AsString());
    item["classe_name"] = name;
    item["prof_res"] = Trim(q.Fields(3).AsString());
    item["delegate1"] = Trim(q.Fields(4).AsString());
    item["delegate2"] = Trim(q.Fields(5).AsString());
    item["room"] = Trim(q.Fields(6).AsString());
    item["total"] = count == enrolled.end() ? 0 : count->second;
    item["name_tbl_time"] = Trim(q.Fields(7).AsString());
    list.push_back(std::move(item));
  }
  SendJSON(ctx.Response, list);
}

// ---- class assignments ----

bool IsNoTeacher(const std::string& teacher) {
  // Placeholder marks in a grid's teacher cell count as a free period.
  return teacher.empty() || teacher == "-" || teacher == "--" || teacher == "/";
}

// Opens the class's weekly grid: the annex row by id, else the timetable row by class name.
bool OpenWeeklyGrid(data::TQuery& grid, long long classId, const std::string& className) {
  // ClassId gives 0 when there is no id column, so the name alone decides. An annex query that
  // fails or finds no row falls through to the name as well.
  if (classId > 0) {
    grid.SetSQL("SELECT * FROM tbl_classe_annex WHERE id_classe = " + std::to_string(classId));
    if (grid.TryOpen() && !grid.Eof())
      return true;
  }
  if (className.empty())
    return false;
  grid.SetSQL("SELECT * FROM tbl_time_classe WHERE classe = :classe");
  try {
    grid.SetParam(":classe", className);
  } catch (const data::TDbError&) {
    // A parameter that cannot be set is treated like a class with no grid.
    return false;
  }
  return grid.TryOpen() && !grid.Eof();
}

// Each distinct teacher of the week, in period order, takes the next free slot with the subject
// of its first period.
void FillSlotsFromGrid(data::TQuery& grid, Json& item) {
  std::set<std::string> seen;
  int slot = 0;
  // Cells are named by day and period, prof11 to prof58, with the subject in s11 to s58. If prof11
  // and prof12 hold A and prof13 holds B, A takes slot 1 with s11 and B takes slot 2 with s13.
  for (int day = 1; day <= 5; ++day) {
    for (int period = 1; period <= 8; ++period) {
      const std::string suffix = std::to_string(day) + std::to_string(period);
      const std::string teacher = FieldText(grid, "prof" + suffix);
      if (IsNoTeacher(teacher) || !seen.insert(teacher).second)
        continue;
      // Once the slots are used up, further teachers are dropped.
      if (slot >= kSlotCount)
        continue;
      ++slot;
      item["prof_module" + std::to_string(slot)] = teacher;
      // The class's own s value, already in item, stays when the grid cell names no real subject.
      const std::string subject = FieldText(grid, "s" + suffix);
      if (!subject.empty() && subject != "/" && subject != "-")
        item["s" + std::to_string(slot)] = subject;
    }
  }
}

// Tries the possible names of the key column in turn. found separates a missing column from a
// stored 0, and the caller sends idclasse just when it is true.
long long ClassId(data::TQuery& q, bool& found) {
  for (const char* name : {"idclasse", "id_classe", "id"}) {
    if (q.FindField(name)) {
      found = true;
      return FieldInt(q, name, 0);
    }
  }
  found = false;
  return 0;
}

// Lists each coded class with its own slots and turns to the weekly grid when none of them names a
// teacher. The grid needs a query of its own because q stays open on the class list meanwhile.
void HandleClassAssignments(TRequestContext& ctx) {
  data::TQuery& q = *ctx.Query;
  std::unique_ptr<data::TQuery> grid = ctx.Connection->CreateQuery();
  q.SetSQL("SELECT * FROM tblclasse WHERE codclasse IS NOT NULL ORDER BY niveau, codclasse");
  q.Open();
  Json list = Json::array();
  for (; !q.Eof(); q.Next()) {
    Json item;
    bool hasId = false;
    const long long classId = ClassId(q, hasId);
    if (hasId)
      item["idclasse"] = classId;
    item["codclasse"] = FieldText(q, "codclasse");
    item["classe"] = FieldText(q, "classe");
    item["niveau"] = FieldText(q, "niveau");
    item["filiere"] = FieldText(q, "filiere");
    bool anyTeacher = false;
    for (int n = 1; n <= kSlotCount; ++n) {
      const std::string index = std::to_string(n);
      item["s" + index] = FieldText(q, "s" + index);
      std::string teacher = FieldText(q, "prof_module" + index);
      // A lone dash goes out as an empty teacher and does not count as one, so a class full of
      // dashes still gets the grid.
      if (teacher == "-")
        teacher.clear();
      anyTeacher = anyTeacher || !teacher.empty();
      item["prof_module" + index] = teacher;
    }
    if (!anyTeacher) {
      try {
        if (OpenWeeklyGrid(*grid, classId, item["classe"].get<std::string>()))
          FillSlotsFromGrid(*grid, item);
      } catch (const std::exception&) {
        // The grid is a best-effort complement; the class's own columns stand.
      }
      // Reached after success and failure alike, so the next class starts with a closed grid.
      // Slots filled before an exception stay in item.
      grid->Close();
    }
    list.push_back(std::move(item));
  }
  SendJSON(ctx.Response, list);
}

// ---- timetables ----

void HandleTimetables(TRequestContext& ctx) {
  const auth::TTeacherAccount* teacher = TeacherCaller(ctx);
  data::TQuery& q = *ctx.Query;
  q.SetSQL(
      "SELECT * FROM tbl_classe_annex INNER JOIN tblclasse ON tbl_classe_annex.id_classe = "
      "tblclasse.idclasse ORDER BY codclasse");
  q.Open();
  Json list = Json::array();
  for (; !q.Eof(); q.Next()) {
    if (teacher) {
      std::string cls = FieldText(q, "codclasse");
      if (cls.empty())
        cls = FieldText(q, "classe");
      // The account may list the class by code or by name, so a code it does not hold gets a
      // second chance through the classe column.
      if (!cls.empty() && !teacher->HasClass(cls)) {
        if (!q.FindField("classe") || !teacher->HasClass(FieldText(q, "classe")))
          continue;
      }
    }
    Json row = Json::object();
    AppendRowTexts(q, row);
    list.push_back(std::move(row));
  }
  SendJSON(ctx.Response, list);
}

// The first four columns are named so that the caller can read them at positions 0 to 3, whatever
// the wildcards bring after them. Table and id column are joined into the text because SQL
// identifiers cannot be bound as parameters. The inner join leaves out teachers without an annex
// row.
std::string TeacherTimetableSql(const std::string& t, const std::string& idColumn) {
  return "SELECT " + t + ".[الاسم], " + t + ".[اللقب], " + t + ".[المادة], " + t + "." + idColumn +
         ", " + t + ".*, tbl_prof_annex.* FROM tbl_prof_annex INNER JOIN " + t +
         " ON tbl_prof_annex.id_prof = " + t + "." + idColumn + " ORDER BY " + t + ".[المادة], " +
         t + ".[اللقب]";
}

void HandleTeacherTimetables(const TRecordServices& services, TRequestContext& ctx) {
  const auth::TTeacherAccount* teacher = TeacherCaller(ctx);
  data::TQuery& q = *ctx.Query;
  const auto catalog = services.SchoolDb.Catalog(q);
  q.SetSQL(TeacherTimetableSql(catalog->TeacherTable(), catalog->TeacherIdColumn()));
  q.Open();
  static const std::vector<std::string> kSkip = {"id_prof", "الاسم", "اللقب", "المادة", "الرقم"};
  Json list = Json::array();
  for (; !q.Eof(); q.Next()) {
    long long id = 0;
    try {
      // An id that is null or does not convert becomes 0, so one bad row does not fail the whole
      // list.
      id = q.Fields(3).IsNull() ? 0 : q.Fields(3).AsInteger();
    } catch (const data::TDbError&) {
      id = 0;
    }
    if (teacher && id != teacher->IdProf)
      continue;
    Json row;
    row["prenom"] = Trim(q.Fields(0).AsString());
    row["nom"] = Trim(q.Fields(1).AsString());
    row["subject"] = Trim(q.Fields(2).AsString());
    row["id_prof"] = id;
    // Columns 0 to 3 are already in row under their own keys, hence the 4 and the list of names to
    // skip.
    AppendRowTexts(q, row, 4, kSkip);
    list.push_back(std::move(row));
  }
  SendJSON(ctx.Response, list);
}

// ---- rooms ----

void HandleRooms(TRequestContext& ctx) {
  data::TQuery& q = *ctx.Query;
  // Declared outside the try so that rows read before an error are still sent.
  Json list = Json::array();
  try {
    q.SetSQL("SELECT * FROM tbl_salle ORDER BY name_salle");
    q.Open();
    for (; !q.Eof(); q.Next()) {
      Json row = Json::object();
      AppendRowTexts(q, row);
      list.push_back(std::move(row));
    }
  } catch (const data::TDbError&) {
    // A school without a rooms table simply has no rooms to show.
  }
  SendJSON(ctx.Response, list);
}

// ---- subjects ----

// A list of texts unique ignoring letter case, in order of first appearance.
class TUniqueList {
 public:
  // Returns true for a new text. The first spelling is the one kept: "Math" then "math" leaves
  // just "Math".
  bool Add(const std::string& text) {
    if (!FKeys.insert(ToLowerAscii(text)).second)
      return false;
    FItems.push_back(text);
    return true;
  }
  Json ToJson() const { return Json(FItems); }

 private:
  std::set<std::string> FKeys;
  std::vector<std::string> FItems;
};

// The teacher table and the weekly grids each fill their own list, and a text new to either is
// offered to allSubjects, which refuses it if the other source already gave it. With "Math" in the
// first and "math" in the second, each list has its own spelling and allSubjects has "Math".
void HandleSubjects(const TRecordServices& services, TRequestContext& ctx) {
  data::TQuery& q = *ctx.Query;
  TUniqueList teacherSubjects;
  TUniqueList timetableSubjects;
  TUniqueList allSubjects;
  const auto catalog = services.SchoolDb.Catalog(q);
  q.SetSQL("SELECT DISTINCT [المادة] FROM " + catalog->TeacherTable() +
           " WHERE [المادة] IS NOT NULL AND TRIM([المادة]) <> '' ORDER BY [المادة]");
  // The table check comes before TryOpen, so without a teacher table the query is not run.
  if (catalog->HasTeacherTable() && q.TryOpen()) {
    for (; !q.Eof(); q.Next()) {
      const std::string subject = Trim(q.Fields(0).AsString());
      if (!subject.empty() && teacherSubjects.Add(subject))
        allSubjects.Add(subject);
    }
  }
  try {
    q.SetSQL("SELECT * FROM tbl_prof_annex");
    q.Open();
    for (; !q.Eof(); q.Next()) {
      for (int day = 1; day <= 5; ++day) {
        // The day is a single digit, so the names stay distinct: day 1 period 1 is modul11, day 1
        // period 11 is modul111.
        for (int period = 1; period <= 11; ++period) {
          const std::string subject =
              FieldText(q, "modul" + std::to_string(day) + std::to_string(period));
          if (subject.empty() || subject == "-" || subject == "0")
            continue;
          if (timetableSubjects.Add(subject))
            allSubjects.Add(subject);
        }
      }
    }
  } catch (const data::TDbError&) {
    // Schools without weekly teacher grids still list the subjects of the teacher table.
  }
  Json answer;
  answer["teacher_subjects"] = teacherSubjects.ToJson();
  answer["timetable_subjects"] = timetableSubjects.ToJson();
  answer["all_subjects"] = allSubjects.ToJson();
  SendJSON(ctx.Response, answer);
}

// ---- subjects dictionary ----

std::vector<std::filesystem::path> DictionaryPaths(const TRecordServices& services) {
  // The order matters for reading, which takes the first existing file; a save goes to each path.
  std::vector<std::filesystem::path> paths = {services.DataDir / "subjects_dict.json"};
#ifdef _WIN32
  paths.push_back(PathFromUtf8("D:\\Varenda\\CoreServer\\subjects_dict.json"));
#endif
  return paths;
}

void HandleSubjectsDictGet(const TRecordServices& services, TRequestContext& ctx) {
  for (const std::filesystem::path& path : DictionaryPaths(services)) {
    if (!FileExists(path))
      continue;
    const std::optional<std::string> bytes = ReadFileBytes(path);
    // The first existing file settles the answer: if it cannot be read or parsed, the client gets
    // an empty object and the next path is not tried.
    const std::optional<Json> value = bytes ? ParseJson(DecodeTextFile(*bytes)) : std::nullopt;
    SendJSON(ctx.Response, value ? *value : Json::object());
    return;
  }
  SendJSON(ctx.Response, Json::object());
}

void HandleSubjectsDictSave(const TRecordServices& services, TRequestContext& ctx) {
  const std::string& body = ctx.Request.Body;
  if (Trim(body).empty()) {
    SendError(ctx.Response, "Empty payload", 400);
    return;
  }
  // Parsed just to reject bad JSON; the files receive the client's own text, not a rewritten form.
  if (!ParseJson(body)) {
    SendError(ctx.Response, "Invalid JSON", 400);
    return;
  }
  // The copies are conveniences for other tools; the web client only needs the request to land.
  for (const std::filesystem::path& path : DictionaryPaths(services)) {
    std::string error;
    // A byte order mark already at the head of the body is skipped so that the file does not begin
    // with two.
    WriteUtf8BomFile(path, SkipUtf8Bom(body), error);
  }
  http::SendSuccess(ctx.Response);
}

}  // namespace

void AddClassRoutes(http::TRouteTable& table, const TRecordServices& services) {
  using http::Bind;
  using http::TGate;
  using http::TGetKind;
  using http::TMethod;
  // TeacherScoped goes to the routes whose handlers call TeacherCaller and narrow the rows
  // themselves; the Auth routes here give the same answer to each caller.
  const auto get = [&](const char* path, TGate gate, http::THandler handler) {
    table.Add({TMethod::Get, {path}, TGetKind::DbBranch, std::move(gate), true, std::move(handler)});
  };
  get("/api/classes", TGate::TeacherScoped(), HandleClasses);
  get("/api/class-assignments", TGate::Auth(), HandleClassAssignments);
  get("/api/timetables", TGate::TeacherScoped(), HandleTimetables);
  get("/api/subjects-dict", TGate::Auth(), Bind(services, HandleSubjectsDictGet));
  get("/api/subjects", TGate::Auth(), Bind(services, HandleSubjects));
  get("/api/timetables/teachers", TGate::TeacherScoped(), Bind(services, HandleTeacherTimetables));
  get("/api/rooms", TGate::Auth(), HandleRooms);
  table.Add({TMethod::Post, {"/api/subjects-dict"}, TGetKind::Fixed, TGate::Admin(), false,
             Bind(services, HandleSubjectsDictSave)});
}

}  // namespace varenda::school
