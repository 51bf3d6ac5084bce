/*
 * Declares, as data, which lists can be exported and what their sheets contain. Each layout ties a
 * route's path to a title, the member that holds its rows and its columns in sheet order. The
 * table is built on the first lookup, kept for the life of the program and not changed afterwards,
 * so pointers and views into it stay valid while request threads share it. Adding an export means
 * adding a layout here; scanning and cell making follow from its columns.
 */
#include "export/sheet_columns.h"

namespace varenda::exports {

namespace {

using K = TCellKind;

// Shared by the plain student list and the search results, so a change here alters both sheets. In
// the last column the entries after the kind are the labels for true and false, the secret mark
// and the label for a missing value: 1 gives the first label, while 0 and null both give the
// second.
std::vector<TColumn> StudentColumns() {
  return {{"", "#", K::RowNumber},
          {"matricule", "رقم التسجيل", K::Number},
          {"nom", "اللقب"},
          {"prenom", "الاسم"},
          {"birth_date", "تاريخ الميلاد", K::Date},
          {"birth_place", "مكان الميلاد"},
          {"classe", "القسم"},
          {"sex", "الجنس"},
          {"redoublant", "معيد"},
          {"habitation", "النظام"},
          {"is_struck_off", "الحالة", K::Flag, "مشطوب", "متمدرس", false, "متمدرس"}};
}

// One flag column for each of s1 to s8. True shows the letter and false an empty label, which
// TextCell turns into a blank cell, so only marked sessions stand out in the row.
std::vector<TColumn> SessionColumns() {
  std::vector<TColumn> columns;
  static constexpr std::string_view kKeys[] = {"s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8"};
  static constexpr std::string_view kHeaders[] = {"ح1", "ح2", "ح3", "ح4", "ح5", "ح6", "ح7", "ح8"};
  // Keys and headers are paired by index, so both arrays and this bound must change together.
  for (size_t i = 0; i < 8; ++i)
    columns.push_back({kKeys[i], kHeaders[i], K::Flag, "غ", ""});
  return columns;
}

// Appends second and then third to its own copy of first, so the sheet shows the columns in the
// order of the arguments.
std::vector<TColumn> Joined(std::vector<TColumn> first, const std::vector<TColumn>& second,
                            const std::vector<TColumn>& third = {}) {
  first.insert(first.end(), second.begin(), second.end());
  first.insert(first.end(), third.begin(), third.end());
  return first;
}

constexpr TColumn kJustified{"justifie", "التبرير", K::Flag, "مبرَّر", "غير مبرَّر"};
constexpr TColumn kActive{"active", "الحالة", K::Flag, "مفعّل", "معطّل"};
// The final true marks the column as secret: ColumnsOf leaves it out unless the request has
// pins=1. Its kind also makes KeysOf ask for the username, which Pin needs to strip the prefix.
constexpr TColumn kPin{"password", "الرمز السري", K::Pin, "", "", true};

// Each key must match the route's JSON member name exactly. A misspelt key raises no error: the
// member is Absent in every row, and ColumnsOf drops the column as if the list had withheld it.
// Columns that name no kind take TColumn's default.
std::vector<TSheetLayout> MakeLayouts() {
  std::vector<TSheetLayout> layouts;
  // The empty third field says that the answer itself is the array of rows; layouts whose answer
  // wraps the array name its member there instead.
  layouts.push_back({"/api/students", "قائمة التلاميذ", "", StudentColumns()});
  layouts.push_back({"/api/students/search", "نتائج البحث عن التلاميذ", "", StudentColumns()});
  // Sixteen columns in all: three that identify the absence, the eight sessions, then five with
  // totals and remarks.
  layouts.push_back(
      {"/api/absences/students", "غيابات التلاميذ", "",
       Joined({{"date", "التاريخ", K::Date}, {"name", "التلميذ"}, {"classe", "القسم"}},
              SessionColumns(),
              {{"hours", "الساعات", K::Number},
               {"nomb_abs", "الأيام", K::Number},
               {"date_debut", "منذ", K::Date},
               kJustified,
               {"obs", "ملاحظة"}})});
  // Uses the same member names as the absence list above, but without the sessions and hours, and
  // with habitation added.
  layouts.push_back({"/api/absences/students/monthly",
                     "الغيابات الشهرية",
                     "",
                     {{"date", "التاريخ", K::Date},
                      {"name", "التلميذ"},
                      {"classe", "القسم"},
                      {"habitation", "النظام"},
                      {"nomb_abs", "الأيام", K::Number},
                      {"date_debut", "منذ", K::Date},
                      kJustified,
                      {"obs", "ملاحظة"}}});
  // The three K::Date columns take either 2025-09-01 or 01/09/2025 from the answer and give the
  // same date cell for both.
  layouts.push_back({"/api/absences/students/notices",
                     "الإشعارات",
                     "",
                     {{"name", "التلميذ"},
                      {"classe", "القسم"},
                      {"matricule", "رقم التسجيل", K::Number},
                      {"date_debut", "منذ", K::Date},
                      {"date_absence", "آخر غياب", K::Date},
                      {"consecutive_days", "أيام متواصلة", K::Number},
                      {"total_year_abs", "مجموع الغيابات", K::Number},
                      {"notice_title", "الإجراء"},
                      {"responsable", "الولي"},
                      {"adresse", "العنوان"}}});
  // This route names its flag justified_bool, so kJustified, which reads justifie, cannot be
  // reused; the two labels are repeated to read the same.
  layouts.push_back({"/api/absences/teachers",
                     "غيابات الأساتذة",
                     "",
                     {{"date", "التاريخ", K::Date},
                      {"name", "الأستاذ"},
                      {"subject", "المادة"},
                      {"classes", "الأقسام"},
                      {"hours", "الحصص", K::Number},
                      {"cause", "السبب"},
                      {"justified_bool", "التبرير", K::Flag, "مبرَّر", "غير مبرَّر"},
                      {"obs", "ملاحظة"}}});
  // Morning and afternoon are separate flags. Only a true one shows its label, since the label for
  // false is empty and leaves the cell blank.
  layouts.push_back({"/api/absences/supervisors",
                     "غيابات المشرفين",
                     "",
                     {{"la_date", "التاريخ", K::Date},
                      {"name_mochref", "المشرف"},
                      {"travail", "المنصب"},
                      {"abs_sabah", "الصباح", K::Flag, "غائب", ""},
                      {"abs_soir", "المساء", K::Flag, "غائب", ""},
                      {"cause", "السبب"}}});
  // The empty key belongs to the row number, which is counted from the row's position and read
  // from no member; KeysOf leaves it out. The count follows the order in which the route sent the
  // rows.
  layouts.push_back({"/api/students/custom",
                     "قائمة خاصة",
                     "",
                     {{"", "#", K::RowNumber},
                      {"nom", "اللقب"},
                      {"prenom", "الاسم"},
                      {"classe", "القسم"},
                      {"birth_date", "تاريخ الميلاد", K::Date},
                      {"birth_place", "مكان الميلاد"},
                      {"sex", "الجنس"},
                      {"redoublant", "معيد"},
                      {"habitation", "النظام"},
                      {"remark", "ملاحظة", K::Date},
                      {"tel", "الهاتف"}}});
  // The register number and id become numbers only when that changes nothing visible: a string
  // such as "0042" keeps its zeros and stays text.
  layouts.push_back({"/api/students/movement/incoming",
                     "سجل التلاميذ الوافدين",
                     "",
                     {{"num_ord_entre", "رقم السجل", K::Number},
                      {"id", "رقم التسجيل", K::Number},
                      {"nom", "اللقب"},
                      {"prenom", "الاسم"},
                      {"classe", "القسم"},
                      {"birth_date", "تاريخ الميلاد", K::Date},
                      {"birth_place", "مكان الميلاد"},
                      {"sex", "الجنس"},
                      {"habitation", "النظام"},
                      {"date_entre", "تاريخ الدخول", K::Date},
                      {"last_ecole", "المؤسسة الأصلية"},
                      {"id_national", "الرقم الوطني"}}});
  // Mirrors the register of arrivals, but its number, date and school come from differently named
  // members, so the two lists of columns are kept apart.
  layouts.push_back({"/api/students/movement/departed",
                     "سجل التلاميذ المغادرين",
                     "",
                     {{"num_ord_sortie", "رقم السجل", K::Number},
                      {"id", "رقم التسجيل", K::Number},
                      {"nom", "اللقب"},
                      {"prenom", "الاسم"},
                      {"classe", "القسم"},
                      {"birth_date", "تاريخ الميلاد", K::Date},
                      {"birth_place", "مكان الميلاد"},
                      {"sex", "الجنس"},
                      {"habitation", "النظام"},
                      {"exit_date", "تاريخ الخروج", K::Date},
                      {"type_sortie", "سبب الخروج"},
                      {"new_ecole", "المؤسسة المستقبلة"},
                      {"id_national", "الرقم الوطني"}}});
  // The answer is an object, and its rows are found under "students". The fee column has three
  // states: 1 shows the first label, 0 the second, and null the last one. A row without the member
  // also shows the last label, provided some other row carries it.
  layouts.push_back(
      {"/api/students/registration-tracking",
       "متابعة رسوم التسجيل",
       "students",
       {{"id", "رقم التسجيل", K::Number},
        {"nom", "اللقب"},
        {"prenom", "الاسم"},
        {"classe", "القسم"},
        {"classe_org", "القسم الأصلي"},
        {"sex", "الجنس"},
        {"birth_date", "تاريخ الميلاد", K::Date},
        {"habitation", "النظام"},
        {"redoublant", "معيد"},
        {"prix_engage", "رسوم التسجيل", K::Flag, "مدفوعة", "غير مدفوعة", false, "غير محددة"}}});
  // The two flags give no labels of their own and so use TColumn's defaults. Each stands just
  // before the column that describes it.
  layouts.push_back({"/api/medical/list",
                     "القائمة الصحية",
                     "",
                     {{"nom", "اللقب"},
                      {"prenom", "الاسم"},
                      {"classe", "القسم"},
                      {"blood_type", "زمرة الدم"},
                      {"has_chronic_disease", "مرض مزمن", K::Flag},
                      {"chronic_disease_type", "المرض المزمن"},
                      {"has_motor_disability", "إعاقة حركية", K::Flag},
                      {"motor_disability_type", "الإعاقة الحركية"},
                      {"medication_location", "مكان الدواء"},
                      {"emergency_contact_name", "عند الطوارئ"},
                      {"emergency_contact_phone", "هاتف الطوارئ"},
                      {"daily_recommendations", "التوصيات"}}});
  // assigned_classes is read as an array: the scanner joins its items into one text, so
  // ["1A","2B"] fills a single cell with "1A، 2B".
  layouts.push_back({"/api/admin/teachers-accounts",
                     "حسابات الأساتذة",
                     "accounts",
                     {{"nom", "اللقب"},
                      {"prenom", "الاسم"},
                      {"subject", "المادة"},
                      {"assigned_classes", "الأقسام", K::List},
                      {"username", "اسم المستخدم"},
                      kPin,
                      kActive}});
  // kPin and kActive are the same constants as in the other account lists, so their labels and the
  // secret mark are changed in one place.
  layouts.push_back({"/api/admin/supervisors-accounts",
                     "حسابات المشرفين",
                     "accounts",
                     {{"nom", "اللقب"},
                      {"prenom", "الاسم"},
                      {"rank", "المنصب"},
                      {"username", "اسم المستخدم"},
                      kPin,
                      kActive}});
  layouts.push_back({"/api/admin/secretariat-accounts",
                     "حسابات الأمانة",
                     "accounts",
                     {{"nom", "اللقب"},
                      {"prenom", "الاسم"},
                      {"title", "الصفة"},
                      {"username", "اسم المستخدم"},
                      kPin,
                      kActive}});
  // The only layout with a DateTime column. A time such as "2025-09-01T08:05:30" keeps its seconds
  // in the cell, while ShownText, used for the column's width, gives 01/09/2025 08:05.
  layouts.push_back({"/api/audit",
                     "سجل العمليات",
                     "entries",
                     {{"at", "الوقت", K::DateTime},
                      {"role", "الدور"},
                      {"account", "الحساب"},
                      {"name", "الاسم"},
                      {"address", "العنوان"},
                      {"kind", "العملية"},
                      {"method", "الطريقة"},
                      {"route", "المسار"},
                      {"status", "الرد", K::Number},
                      {"records", "السجلات"},
                      {"summary", "التفاصيل"},
                      {"before_after", "قبل ← بعد"}}});
  return layouts;
}

}  // namespace

const std::vector<TSheetLayout>& SheetLayouts() {
  // A function's static is initialized once, even when several threads make the first call
  // together; later calls only read it.
  static const std::vector<TSheetLayout> layouts = MakeLayouts();
  return layouts;
}

const TSheetLayout* FindSheetLayout(std::string_view path) {
  // The whole path must match, so "/api/students" does not also answer for "/api/students/search"
  // and the order of the layouts does not matter. The pointer leads into the static table: callers
  // may keep it and must not delete it.
  for (const TSheetLayout& layout : SheetLayouts())
    if (layout.Path == path)
      return &layout;
  return nullptr;
}

}  // namespace varenda::exports
