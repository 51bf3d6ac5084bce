/*
 * Holds fixed word lists and hands each out as a read-only span. The arrays are compile-time
 * constants with static storage, so a span or an entry taken from it stays valid for the whole run
 * and nothing is copied. TDemoRandom::Pick chooses an entry by its position, with equal chance for
 * each position. Adding, removing or moving an entry therefore changes what a given seed produces,
 * and repeating an entry makes it more likely.
 */
#include "demo/demo_names.h"

#include <array>

namespace varenda::demo {
namespace {

using namespace std::string_view_literals;

// The sv suffix makes the array deduce std::string_view elements. With plain literals it would
// hold const char pointers, and BoyNames could not return it as a span of string views. Some names
// are two words, such as "عبد القادر", so a space does not mark the end of a given name.
constexpr std::array kBoys = {
    "محمد"sv,       "أحمد"sv,       "عبد القادر"sv, "يوسف"sv,       "إسلام"sv,      "أيوب"sv,
    "عبد الرحمن"sv, "ياسين"sv,      "أمين"sv,       "رياض"sv,       "سفيان"sv,      "بلال"sv,
    "هشام"sv,       "وليد"sv,       "أنس"sv,        "زكرياء"sv,     "إلياس"sv,      "آدم"sv,
    "مروان"sv,      "حمزة"sv,       "عماد"sv,       "خالد"sv,       "كريم"sv,       "نبيل"sv,
    "رضا"sv,        "فارس"sv,       "أسامة"sv,      "إبراهيم"sv,    "عبد الرؤوف"sv, "عبد الحق"sv,
    "عبد المالك"sv, "مصطفى"sv,      "صلاح الدين"sv, "نور الدين"sv,  "سيف الدين"sv,  "عبد النور"sv,
    "هيثم"sv,       "معاذ"sv,       "أكرم"sv,       "مهدي"sv,       "جمال"sv,       "عادل"sv,
    "منير"sv,       "طارق"sv,       "سمير"sv,       "عصام"sv,       "نسيم"sv,       "شعيب"sv,
    "أيمن"sv,       "عبد الباسط"sv, "بدر الدين"sv,  "وسيم"sv,       "رامي"sv,       "مالك"sv,
    "لخضر"sv,       "صهيب"sv,       "زين الدين"sv,  "عبد المؤمن"sv, "تقي الدين"sv,  "مؤمن"sv,
    "يحيى"sv,       "إدريس"sv,      "عمر"sv,        "علي"sv,        "سليمان"sv,     "هارون"sv,
    "مراد"sv,       "رشيد"sv,       "عبد الله"sv,   "سعيد"sv,       "عبد الكريم"sv, "محمد أمين"sv,
};

// Kept apart from the boys' names because RandomPerson picks the list by the person's sex; a name
// moved between the lists would turn up with the other sex.
constexpr std::array kGirls = {
    "فاطمة"sv,     "خديجة"sv,      "مريم"sv,  "أمينة"sv, "سارة"sv,   "إيمان"sv,  "أسماء"sv,
    "نور الهدى"sv, "ملاك"sv,       "آية"sv,   "هاجر"sv,  "رميساء"sv, "شيماء"sv,  "إكرام"sv,
    "ياسمين"sv,    "سلمى"sv,       "دعاء"sv,  "أميرة"sv, "رانية"sv,  "وئام"sv,   "لينة"sv,
    "منال"sv,      "هبة"sv,        "رحمة"sv,  "بشرى"sv,  "نسرين"sv,  "سوسن"sv,   "نادية"sv,
    "زينب"sv,      "حنان"sv,       "صفاء"sv,  "مروة"sv,  "عائشة"sv,  "كوثر"sv,   "ريان"sv,
    "لجين"sv,      "إسراء"sv,      "سندس"sv,  "أنفال"sv, "آمنة"sv,   "ابتسام"sv, "فريال"sv,
    "نهاد"sv,      "غادة"sv,       "ليلى"sv,  "سهام"sv,  "وفاء"sv,   "ريم"sv,    "جنات"sv,
    "بثينة"sv,     "خولة"sv,       "رزان"sv,  "دنيا"sv,  "شهد"sv,    "هديل"sv,   "فرح"sv,
    "لمياء"sv,     "نجلاء"sv,      "تسنيم"sv, "مايا"sv,  "ندى"sv,    "حليمة"sv,  "سمية"sv,
    "عبير"sv,      "نور اليقين"sv, "ضحى"sv,
};

// Shared by both sexes. Some entries are also given names: "مهدي" is in kBoys too, so a boy can be
// drawn with the same word as family and given name. "بن علي" and "بنعلي" are separate entries
// that differ only by the space, and an exact comparison treats them as two families.
constexpr std::array kFamilies = {
    "بوزيد"sv,    "بلقاسمي"sv, "حمدي"sv,     "شريفي"sv,    "مرابط"sv,    "زروقي"sv,   "سعدي"sv,
    "قاسمي"sv,    "بن عيسى"sv, "خليفي"sv,    "بوشامة"sv,   "عمراني"sv,   "بلعيد"sv,   "مسعودي"sv,
    "بن يحيى"sv,  "حداد"sv,    "ساسي"sv,     "بوقرة"sv,    "طالبي"sv,    "زيتوني"sv,  "منصوري"sv,
    "عثماني"sv,   "بن صالح"sv, "بوخالفة"sv,  "عياد"sv,     "براهيمي"sv,  "رحماني"sv,  "لعمري"sv,
    "بوعزة"sv,    "شنوف"sv,    "مزياني"sv,   "بن دحمان"sv, "قادري"sv,    "سليماني"sv, "جعفري"sv,
    "بلخير"sv,    "عبادي"sv,   "بوراس"sv,    "درارجة"sv,   "مخلوفي"sv,   "بن عمار"sv, "حمادي"sv,
    "بوعافية"sv,  "لطرش"sv,    "سعيداني"sv,  "بن شيخ"sv,   "خالدي"sv,    "عيساوي"sv,  "بوطالب"sv,
    "مهدي"sv,     "قريشي"sv,   "بن ناصر"sv,  "زواوي"sv,    "شابي"sv,     "بلحاج"sv,   "بوسعادة"sv,
    "عزوز"sv,     "فرحات"sv,   "بن مبارك"sv, "بوجمعة"sv,   "تواتي"sv,    "عمارة"sv,   "بن سالم"sv,
    "دحماني"sv,   "لونيسي"sv,  "بركاني"sv,   "صحراوي"sv,   "بوعلام"sv,   "حجاج"sv,    "كحلي"sv,
    "مداني"sv,    "بن زيان"sv, "سلامي"sv,    "بوحفص"sv,    "غربي"sv,     "شرقي"sv,    "بن حمودة"sv,
    "يوسفي"sv,    "عيادي"sv,   "بوشارب"sv,   "قرماط"sv,    "رزقي"sv,     "نعيمي"sv,   "بن خليفة"sv,
    "ميهوبي"sv,   "بن عودة"sv, "زرقين"sv,    "بوطيبة"sv,   "حميدي"sv,    "عباس"sv,    "بن حسين"sv,
    "طيبي"sv,     "بوزيدي"sv,  "لعرابي"sv,   "مقران"sv,    "بوكريشة"sv,  "شعبان"sv,   "بن تومي"sv,
    "حماش"sv,     "دراجي"sv,   "بوعكاز"sv,   "مسلم"sv,     "بن قويدر"sv, "رمضاني"sv,  "بوغرارة"sv,
    "عواد"sv,     "بن علي"sv,  "بنعلي"sv,    "سايح"sv,     "بوذراع"sv,   "جبار"sv,    "قندوز"sv,
    "بن منصور"sv, "عميروش"sv,
};

// The communes named after the dash in kOtherMiddleSchools are spelled as they are here; a
// spelling changed in one list has to be changed in the other to keep them matching.
constexpr std::array kCommunes = {
    "سطيف"sv,        "العلمة"sv,    "عين ولمان"sv,   "عين أرنات"sv, "بوقاعة"sv,
    "عين الكبيرة"sv, "بني عزيز"sv,  "صالح باي"sv,    "قجال"sv,      "عين آزال"sv,
    "بئر العرش"sv,   "الأوريسية"sv, "حمام السخنة"sv, "بوعنداس"sv,   "جميلة"sv,
    "عموشة"sv,       "قلال"sv,      "بازر سكرة"sv,   "تاشودة"sv,    "وادي النسيم"sv,
};

constexpr std::array kNeighbourhoods = {
    "حي 200 مسكن"sv, "حي النصر"sv,    "حي الأمل"sv,   "حي الزيتون"sv,  "حي المحطة"sv,
    "حي 500 مسكن"sv, "الحي الجديد"sv, "حي الصنوبر"sv, "حي البساتين"sv, "حي 150 مسكن"sv,
    "حي السلام"sv,   "حي الفتح"sv,    "حي الربيع"sv,  "مشتة الغدير"sv, "قرية العين البيضاء"sv,
};

// No job is repeated here, so a uniform pick gives each the same chance, unlike in the mothers'
// list.
constexpr std::array kFatherJobs = {
    "عامل يومي"sv, "موظف"sv,  "أستاذ"sv,    "فلاح"sv, "تاجر"sv, "متقاعد"sv,
    "بطال"sv,      "سائق"sv,  "عسكري"sv,    "شرطي"sv, "ممرض"sv, "بناء"sv,
    "حرفي"sv,      "مهندس"sv, "ميكانيكي"sv, "عامل"sv, "إطار"sv, "معلم"sv,
};

// The first job stands four times among ten entries, so a uniform pick returns it in about 40 of
// 100 draws and each other job in about 10. Removing the repeats as duplicates would change that
// share.
constexpr std::array kMotherJobs = {
    "ماكثة بالبيت"sv, "ماكثة بالبيت"sv, "ماكثة بالبيت"sv, "ماكثة بالبيت"sv, "أستاذة"sv,
    "معلمة"sv,        "ممرضة"sv,        "موظفة"sv,        "خياطة"sv,        "طبيبة"sv,
};

constexpr std::array kDiseases = {
    "ربو"sv, "سكري"sv, "صرع"sv, "حساسية"sv, "فقر الدم"sv, "مرض قلبي"sv, "حساسية القمح"sv,
};

// A uniform pick gives each group one chance in eight; the list carries no weights for how common
// a group is.
constexpr std::array kBloodGroups = {
    "O+"sv, "A+"sv, "B+"sv, "AB+"sv, "O-"sv, "A-"sv, "B-"sv, "AB-"sv,
};

constexpr std::array kPrimarySchools = {
    "ابتدائية حي النصر"sv,   "ابتدائية الأمل"sv,       "ابتدائية وادي النسيم"sv,
    "ابتدائية حي الزيتون"sv, "ابتدائية الحي الجديد"sv, "ابتدائية البساتين"sv,
};

// Each entry is a school name, a dash and its commune in one string; there is no separate field
// for the commune.
constexpr std::array kOtherMiddleSchools = {
    "متوسطة حي السلام - العلمة"sv, "متوسطة الصنوبر - سطيف"sv,       "متوسطة الربيع - عين ولمان"sv,
    "متوسطة الفتح - بوقاعة"sv,     "متوسطة البساتين - عين أرنات"sv, "متوسطة الغدير - قجال"sv,
};

}  // namespace

// The span refers to the array itself and takes its length from it, so a list can grow without a
// change here. The lists must not become empty: Pick reads index 0 even of an empty span.
std::span<const std::string_view> BoyNames() {
  return kBoys;
}
std::span<const std::string_view> GirlNames() {
  return kGirls;
}
std::span<const std::string_view> FamilyNames() {
  return kFamilies;
}
std::span<const std::string_view> Communes() {
  return kCommunes;
}
std::span<const std::string_view> Neighbourhoods() {
  return kNeighbourhoods;
}
std::span<const std::string_view> FatherJobs() {
  return kFatherJobs;
}
std::span<const std::string_view> MotherJobs() {
  return kMotherJobs;
}
std::span<const std::string_view> ChronicDiseases() {
  return kDiseases;
}
std::span<const std::string_view> BloodGroups() {
  return kBloodGroups;
}
std::span<const std::string_view> PrimarySchools() {
  return kPrimarySchools;
}
std::span<const std::string_view> OtherMiddleSchools() {
  return kOtherMiddleSchools;
}

}  // namespace varenda::demo
