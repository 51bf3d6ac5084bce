// Which classes have been marked today: GET /api/attendance/completeness.

#include "auth/caller.h"
#include "auth/teacher_accounts.h"
#include "common/clock.h"
#include "common/text.h"
#include "data/database.h"
#include "http/answers.h"
#include "http/route_table.h"
#include "school/absences/absence_routes.h"
#include "school/absences/absence_rules.h"
#include "school/absences/completeness.h"
#include "school/db/school_database.h"
#include "store/attendance_sheets.h"

namespace varenda::school {
namespace {

using http::SendError;
using http::TRequestContext;

constexpr const char* kNotForSecretariat =
    "متابعة تسجيل الغيابات من اختصاص الإدارة والمشرفين والأساتذة";

// Every class with its lessons of the weekday, in one read of the classes and their timetables.
std::vector<TClassDay> ReadClassDays(data::TConnection& connection, int weekday) {
  std::vector<TClassDay> classes;
  const std::unique_ptr<data::TQuery> q = connection.CreateQuery();
  q->SetSQL(
      "SELECT tblclasse.codclasse AS class_code, tblclasse.classe AS class_name, "
      "tbl_classe_annex.* FROM tblclasse LEFT JOIN tbl_classe_annex ON tbl_classe_annex.id_classe "
      "= tblclasse.idclasse ORDER BY tblclasse.codclasse");
  // Without the annex table the second query has no id_classe and no session columns: FindField
  // then gives null pointers, every class gets HasTimetable false, and no lesson is listed.
  if (!q->TryOpen()) {
    // A school database without timetables still lists its classes.
    q->SetSQL(
        "SELECT codclasse AS class_code, classe AS class_name FROM tblclasse ORDER BY codclasse");
    q->Open();
  }
  const bool weekdayOfSchool = weekday >= 1 && weekday <= 5;
  // The columns of the weekday, looked up once: a row holds some 130 of them.
  const auto field = [&](const std::string& name) { return q->FindField(name); };
  // A column the table lacks (a null pointer) and a NULL value both read as empty text, so the
  // loop below needs no checks of its own.
  const auto text = [](data::TField* f) {
    return f == nullptr || f->IsNull() ? std::string() : Trim(f->AsString());
  };
  struct TSlot {
    data::TField* Subject;
    data::TField* Teacher;
    data::TField* Room;
  };
  std::vector<TSlot> slots;
  for (int session = 1; weekdayOfSchool && session <= 8; ++session) {
    // The column suffix is the weekday digit followed by the session digit: weekday 2, session 3
    // reads s23, prof23 and sal23. On Friday and Saturday no slot is made, so no class gets a
    // lesson.
    const std::string suffix = std::to_string(weekday) + std::to_string(session);
    slots.push_back({field("s" + suffix), field("prof" + suffix), field("sal" + suffix)});
  }
  data::TField* code = field("class_code");
  data::TField* name = field("class_name");
  data::TField* annex = field("id_classe");
  for (; !q->Eof(); q->Next()) {
    TClassDay c;
    c.Code = text(code);
    c.Name = text(name);
    // The LEFT JOIN keeps a class that has no annex row; its id_classe is then NULL, which is how
    // a class without a timetable is told apart.
    c.HasTimetable = annex != nullptr && !annex->IsNull();
    for (size_t i = 0; c.HasTimetable && i < slots.size(); ++i) {
      const std::string subject = text(slots[i].Subject);
      const std::string teacher = text(slots[i].Teacher);
      // As for the sheet's own sessions, a room alone is a lesson.
      if (IsEmptySlot(subject) && teacher.empty() && text(slots[i].Room).empty())
        continue;
      // Slots were filled from session 1 upwards, so index 0 is session 1 and Lessons stays in
      // session order, as TClassDay requires.
      c.Lessons.push_back({static_cast<int>(i) + 1, IsEmptySlot(subject) ? std::string() : subject,
                           TeachersOfCell(teacher)});
    }
    classes.push_back(std::move(c));
  }
  return classes;
}

// An empty period and "all" both give the whole day. Other unknown texts would too, so
// HandleCompleteness refuses them before calling.
std::vector<int> SessionsOfPeriod(const std::string& period) {
  if (period == "morning")
    return {1, 2, 3, 4};
  if (period == "afternoon")
    return {5, 6, 7, 8};
  return {1, 2, 3, 4, 5, 6, 7, 8};
}

// Without a date the answer is for today. Both parameters are checked before the school database
// is opened, so a bad request costs no connection.
void HandleCompleteness(const TAbsenceServices& services, TRequestContext& ctx) {
  const std::string dateText = Trim(http::GetQueryParam(ctx.Request, "date"));
  TDateTime day = services.Clock.Today();
  if (!dateText.empty()) {
    const std::optional<TDateTime> given = ReadDateByPosition(dateText);
    if (!given)
      return SendError(ctx.Response, "Invalid date format. Use YYYY-MM-DD", 400);
    day = given->DatePart();
  }
  const std::string period = ToLowerAscii(Trim(http::GetQueryParam(ctx.Request, "period")));
  if (!period.empty() && period != "morning" && period != "afternoon" && period != "all")
    return SendError(ctx.Response, "Invalid period: use morning, afternoon or all", 400);

  TCompletenessQuery query;
  query.Day = day;
  query.Now = services.Clock.Now();
  query.Sessions = SessionsOfPeriod(period);
  // For a teacher the filter comes from the account and not from the request, so no parameter can
  // widen the view. The order, Nom then Prenom, is that of the query's pair.
  if (ctx.Caller.Teacher)
    query.Teacher = {ctx.Caller.Teacher->Nom, ctx.Caller.Teacher->Prenom};
  const std::unique_ptr<data::TConnection> connection = services.SchoolDb.Open();
  const std::vector<TClassDay> classes = ReadClassDays(*connection, day.DayOfWeek());
  // The menu's counter wants the counts alone, every minute.
  const bool summary = http::GetQueryParam(ctx.Request, "summary") == "1";
  // The sheets are looked up by FormatDate of the day, the same form in which RecordSheetTaken
  // stores it. Changing one without the other would make marked classes show as unmarked.
  http::SendJSONText(ctx.Response, CompletenessText(classes, services.Sheets.OfDay(FormatDate(day)),
                                                    query, !summary));
}

}  // namespace

void AddCompletenessRoutes(http::TRouteTable& table, const TAbsenceServices& services) {
  using auth::TAuthRole;
  // A role outside this list is refused with kNotForSecretariat; the handler itself makes no
  // further check of the role.
  const http::TGate gate = http::TGate::Roles(
      {TAuthRole::arAdmin, TAuthRole::arUser, TAuthRole::arSupervisor, TAuthRole::arTeacher},
      kNotForSecretariat);
  table.Add({http::TMethod::Get,
             {"/api/attendance/completeness"},
             http::TGetKind::Fixed,
             gate,
             false,
             http::Bind(services, HandleCompleteness)});
}

}  // namespace varenda::school
