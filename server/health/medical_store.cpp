/*
 * Keeps students' medical files and certificates in two tables and turns their rows into JSON. A
 * request body becomes a TMedicalFile or TCertificate through FromJson, with absent members left
 * empty or 0, and the struct is then bound by name into an INSERT or UPDATE. The SQL runs inside a
 * callback given to FStorage.Run. Reads return std::nullopt when Run fails, which differs from
 * finding no row, while writes go through RunWrite and report a THealthOutcome. The free functions
 * on scans need no store: they work out a scan's size and its type from the base64 text.
 */
#include "health/medical_store.h"

#include <iterator>

#include "common/base64.h"
#include "common/text.h"
#include "store/data_storage.h"

namespace varenda::health {
namespace {

using store::TStatement;
using store::TStoreSession;

// The columns of a medical file in the order of its answer; the numbers are read as numbers.
constexpr const char* kFileColumns[] = {
    "id",          "ideleve",         "matricule",
    "nom",         "prenom",          "classe",
    "blood_type",  "has_chronic_disease", "chronic_disease_type",
    "has_motor_disability", "motor_disability_type", "medication_location",
    "emergency_contact_name", "emergency_contact_phone", "emergency_contact_phone2",
    "daily_recommendations", "emergency_protocol", "notes",
    "updated_at"};

// Decides which columns FileRow reads with Integer. A numeric column added to kFileColumns must be
// named here too, or it goes out as text.
bool IsNumberColumn(std::string_view name) {
  return name == "id" || name == "ideleve" || name == "has_chronic_disease" ||
         name == "has_motor_disability";
}

// Lists the columns in the order of kFileColumns, so result column i is kFileColumns[i]; FileRow
// relies on that. The text ends at the table name, so callers append a clause that starts with a
// space.
std::string FileSelect() {
  std::string sql = "SELECT ";
  for (size_t i = 0; i < std::size(kFileColumns); ++i) {
    if (i > 0) sql += ", ";
    sql += kFileColumns[i];
  }
  return sql + " FROM tbl_eleve_medical";
}

// Reads the row the statement stands on, by position. The statement must come from FileSelect and
// its last Step must have found a row.
Json FileRow(const TStatement& q) {
  Json row = Json::object();
  for (int i = 0; i < static_cast<int>(std::size(kFileColumns)); ++i) {
    const char* name = kFileColumns[i];
    if (IsNumberColumn(name))
      row[name] = q.Integer(i);
    else
      row[name] = q.Text(i);
  }
  return row;
}

// A missing member and a JSON null both give an empty text; other values are taken in their text
// form, then trimmed.
std::string TextMember(const Json& body, const char* name) {
  const auto it = body.find(name);
  if (it == body.end() || it->is_null()) return {};
  return Trim(JsonTextForm(*it));
}

// A Boolean becomes 1 or 0, but a number is kept as it is, so 2 stays 2. List, Summary and
// WriteBackToSchool count a flag as set when it equals 1.
long long FlagMember(const Json& body, const char* name) {
  const auto it = body.find(name);
  if (it == body.end()) return 0;
  if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
  return JsonInteger(*it).value_or(0);
}

// Missing and unconvertible values both give 0. For a certificate's id that 0 has a meaning:
// SaveCertificate takes it as a new certificate.
long long NumberMember(const Json& body, const char* name) {
  const auto it = body.find(name);
  return it == body.end() ? 0 : JsonInteger(*it).value_or(0);
}

// Keeps two kinds of failure apart. A refusal such as the 404 of SaveCertificate is returned by
// the callback, so Run ends normally and the outcome passes through. When Run itself reports
// failure, whatever the callback left in outcome is dropped and the caller gets 500 with the error
// text.
THealthOutcome RunWrite(store::TDataStorage& storage,
                        const std::function<THealthOutcome(TStoreSession&)>& write) {
  THealthOutcome outcome;
  std::string error;
  if (!storage.Run([&](TStoreSession& s) { outcome = write(s); }, error))
    return THealthOutcome::Fail(500, error);
  return outcome;
}

// Binds the 17 parameters that both statements in Save use under the same names. A new column
// needs its place here, in both SQL texts, in kFileColumns and in FromJson. Here :id is the
// student's ideleve, not the row's own id column.
TStatement& BindFile(TStatement& q, const TMedicalFile& f) {
  return q.Bind(":id", f.Ideleve)
      .Bind(":mat", f.Matricule)
      .Bind(":nom", f.Nom)
      .Bind(":pre", f.Prenom)
      .Bind(":cls", f.Classe)
      .Bind(":blood", f.BloodType)
      .Bind(":hchr", f.HasChronicDisease)
      .Bind(":tchr", f.ChronicDiseaseType)
      .Bind(":hmot", f.HasMotorDisability)
      .Bind(":tmot", f.MotorDisabilityType)
      .Bind(":medl", f.MedicationLocation)
      .Bind(":cname", f.EmergencyContactName)
      .Bind(":cph", f.EmergencyContactPhone)
      .Bind(":cph2", f.EmergencyContactPhone2)
      .Bind(":drec", f.DailyRecommendations)
      .Bind(":eproto", f.EmergencyProtocol)
      .Bind(":notes", f.Notes);
}

// The three file parameters use BindIfUsed because the UPDATE in SaveCertificate leaves them out
// of its SQL when no scan was sent. The certificate's own :id is not bound here, as the INSERT has
// no such parameter.
TStatement& BindCertificate(TStatement& q, const TCertificate& c) {
  return q.Bind(":ideleve", c.Ideleve)
      .Bind(":date_c", c.DateCertif)
      .Bind(":doc", c.DoctorName)
      .Bind(":specialty", c.Specialty)
      .Bind(":diag", c.Diagnostic)
      .Bind(":dur", c.Duration)
      .Bind(":notes", c.Notes)
      .BindIfUsed(":fname", c.FileName)
      .BindIfUsed(":ftype", c.FileType)
      .BindIfUsed(":fdata", c.FileData);
}

}  // namespace

// Only reads and converts. A body without ideleve gives a file with Ideleve 0, and nothing here
// reports it.
TMedicalFile TMedicalFile::FromJson(const Json& body) {
  TMedicalFile f;
  f.Ideleve = NumberMember(body, "ideleve");
  f.Matricule = TextMember(body, "matricule");
  f.Nom = TextMember(body, "nom");
  f.Prenom = TextMember(body, "prenom");
  f.Classe = TextMember(body, "classe");
  f.BloodType = TextMember(body, "blood_type");
  f.HasChronicDisease = FlagMember(body, "has_chronic_disease");
  f.ChronicDiseaseType = TextMember(body, "chronic_disease_type");
  f.HasMotorDisability = FlagMember(body, "has_motor_disability");
  f.MotorDisabilityType = TextMember(body, "motor_disability_type");
  f.MedicationLocation = TextMember(body, "medication_location");
  f.EmergencyContactName = TextMember(body, "emergency_contact_name");
  f.EmergencyContactPhone = TextMember(body, "emergency_contact_phone");
  f.EmergencyContactPhone2 = TextMember(body, "emergency_contact_phone2");
  f.DailyRecommendations = TextMember(body, "daily_recommendations");
  f.EmergencyProtocol = TextMember(body, "emergency_protocol");
  f.Notes = TextMember(body, "notes");
  return f;
}

// The scan text is trimmed like the other texts, so a file_data of blanks counts as empty, and an
// update then keeps the stored scan.
TCertificate TCertificate::FromJson(const Json& body) {
  TCertificate c;
  c.Id = NumberMember(body, "id");
  c.Ideleve = NumberMember(body, "ideleve");
  c.DateCertif = TextMember(body, "date_certif");
  c.DoctorName = TextMember(body, "doctor_name");
  c.Specialty = TextMember(body, "specialty");
  c.Diagnostic = TextMember(body, "diagnostic");
  c.Duration = TextMember(body, "duration");
  c.Notes = TextMember(body, "notes");
  c.FileName = TextMember(body, "file_name");
  c.FileType = TextMember(body, "file_type");
  c.FileData = TextMember(body, "file_data");
  return c;
}

// Works out the size without decoding. Both the standard and the URL alphabet are counted, while
// padding and line breaks are passed over. The letters of a data URL prefix would count as
// symbols, so the text should start at the base64 itself.
size_t DecodedBase64Size(std::string_view base64) {
  size_t symbols = 0;
  for (char c : base64) {
    const bool symbol = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '-' || c == '_';
    if (symbol) ++symbols;
  }
  // Four symbols carry three bytes, and a remainder of 2 or 3 symbols carries 1 or 2. For "TWE="
  // three symbols count, giving 0 + 2 = 2 bytes; ten symbols give 6 + 1 = 7. A remainder of 0 is
  // handled apart because 0 - 1 would wrap around in size_t.
  return symbols / 4 * 3 + (symbols % 4 == 0 ? 0 : symbols % 4 - 1);
}

// Compares the leading bytes with known signatures. The signatures of the different types begin
// with different bytes, so the order of the tests does not affect the result.
std::string CertificateTypeOf(std::string_view bytes) {
  const auto starts = [&](std::string_view magic, size_t at = 0) { return bytes.substr(at, magic.size()) == magic; };
  if (starts("%PDF-")) return "application/pdf";
  if (starts("\xFF\xD8\xFF")) return "image/jpeg";
  if (starts("\x89PNG\r\n\x1A\n")) return "image/png";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  if (starts("RIFF") && starts("WEBP", 8)) return "image/webp";
  return {};
}

std::string CertificateTypeOfBase64(std::string_view base64) {
  const size_t marker = base64.find(";base64,");
  // The 8 is the length of ";base64,", so the text continues right after the comma. Without the
  // marker the whole text is taken as base64.
  if (marker != std::string_view::npos) base64 = base64.substr(marker + 8);
  // 16 bytes tell every type apart; the symbols are counted because line breaks may sit among them.
  size_t end = 0;
  // Twenty-four is a multiple of four, so the cut falls at the end of a group and the piece
  // decodes by itself: 24 / 4 * 3 = 18 bytes. The longest check, "WEBP" at offset 8, needs 12.
  // Blanks advance end but are not counted.
  for (size_t symbols = 0; end < base64.size() && symbols < 24; ++end) {
    const char c = base64[end];
    if (c != '\r' && c != '\n' && c != ' ' && c != '\t') ++symbols;
  }
  std::string error;
  const std::optional<std::string> head = DecodeBase64(base64.substr(0, end), error);
  // A start that does not decode gives the same empty text as an unknown type, and the decoder's
  // error is dropped.
  return head ? CertificateTypeOf(*head) : std::string();
}

std::optional<Json> TMedicalStore::Get(long long ideleve, std::string& error) {
  Json file;
  const bool ok = FStorage.Run(
      [&](TStoreSession& s) {
        TStatement& q = s.Prepare(FileSelect() + " WHERE ideleve = :id");
        q.Bind(":id", ideleve);
        // No row leaves file as JSON null while Run still succeeds, which is how the caller tells
        // a student without a file from a store failure.
        if (!q.Step()) return;
        file = Json::object();
        // CompleteFromSchool reads this member to know whether the student has a stored file.
        file["exists"] = true;
        const Json row = FileRow(q);
        for (const auto& [key, value] : row.items()) file[key] = value;
      },
      error);
  if (!ok) return std::nullopt;
  return file;
}

// Looks for the student's row and then updates or inserts, all in one Run. Since the UPDATE sets
// every text and flag, a member absent from the request empties the stored value; callers must
// send the complete file.
THealthOutcome TMedicalStore::Save(const TMedicalFile& f) {
  return RunWrite(FStorage, [&](TStoreSession& s) {
    TStatement& find = s.Prepare("SELECT id FROM tbl_eleve_medical WHERE ideleve = :id");
    find.Bind(":id", f.Ideleve);
    const bool exists = find.Step();
    // The lookup's answer is already in exists, so the statement is reset before the same table is
    // written.
    find.Reset();
    if (exists) {
      BindFile(s.Prepare("UPDATE tbl_eleve_medical SET matricule = :mat, nom = :nom, prenom = "
                         ":pre, classe = :cls, blood_type = :blood, has_chronic_disease = :hchr, "
                         "chronic_disease_type = :tchr, has_motor_disability = :hmot, "
                         "motor_disability_type = :tmot, medication_location = :medl, "
                         "emergency_contact_name = :cname, emergency_contact_phone = :cph, "
                         "emergency_contact_phone2 = :cph2, daily_recommendations = :drec, "
                         "emergency_protocol = :eproto, notes = :notes, updated_at = "
                         "CURRENT_TIMESTAMP WHERE ideleve = :id"),
               f)
          .Execute();
      return THealthOutcome{};
    }
    // The row's own id is not among the columns, so the table has to supply it; the student is
    // identified by ideleve.
    BindFile(s.Prepare("INSERT INTO tbl_eleve_medical (ideleve, matricule, nom, prenom, classe, "
                       "blood_type, has_chronic_disease, chronic_disease_type, "
                       "has_motor_disability, motor_disability_type, medication_location, "
                       "emergency_contact_name, emergency_contact_phone, emergency_contact_phone2, "
                       "daily_recommendations, emergency_protocol, notes, updated_at) VALUES (:id, "
                       ":mat, :nom, :pre, :cls, :blood, :hchr, :tchr, :hmot, :tmot, :medl, :cname, "
                       ":cph, :cph2, :drec, :eproto, :notes, CURRENT_TIMESTAMP)"),
             f)
        .Execute();
    return THealthOutcome{};
  });
}

// The SQL is put together from fixed pieces, and the class name from the caller goes in as a bound
// value. The filter is compared without regard to case: "Motor" with class "3A" gives "1=1 AND
// has_motor_disability = 1 AND classe = :cls".
std::optional<Json> TMedicalStore::List(const std::string& filter, const std::string& classe,
                                        std::string& error) {
  const std::string kind = ToLowerAscii(filter);
  // The always-true start lets each further condition begin with " AND". The brackets around the
  // OR below are needed because AND binds tighter; without them the class would limit only the
  // motor half.
  std::string condition = "1=1";
  if (kind == "chronic")
    condition += " AND has_chronic_disease = 1";
  else if (kind == "motor")
    condition += " AND has_motor_disability = 1";
  else
    condition += " AND (has_chronic_disease = 1 OR has_motor_disability = 1)";
  if (!classe.empty()) condition += " AND classe = :cls";
  Json list = Json::array();
  const bool ok = FStorage.Run(
      [&](TStoreSession& s) {
        TStatement& q =
            s.Prepare(FileSelect() + " WHERE " + condition + " ORDER BY classe, nom, prenom");
        // Bound under the same test that added :cls to the SQL, so the parameter and its value
        // appear together or not at all.
        if (!classe.empty()) q.Bind(":cls", classe);
        while (q.Step()) list.push_back(FileRow(q));
      },
      error);
  if (!ok) return std::nullopt;
  return list;
}

// Gives only the ids, in the same order as List. An empty vector means no such student,
// std::nullopt a store failure.
std::optional<std::vector<long long>> TMedicalStore::MotorDisabled(std::string& error) {
  std::vector<long long> ids;
  const bool ok = FStorage.Run(
      [&](TStoreSession& s) {
        TStatement& q = s.Prepare(
            "SELECT ideleve FROM tbl_eleve_medical WHERE has_motor_disability = 1 ORDER BY "
            "classe, nom, prenom");
        while (q.Step()) ids.push_back(q.Integer(0));
      },
      error);
  if (!ok) return std::nullopt;
  return ids;
}

// Fills both lists from one pass over the rows. A student with both flags appears in both lists,
// so the two counts may add up to more than the number of students.
std::optional<Json> TMedicalStore::Summary(std::string& error) {
  Json chronic = Json::array();
  Json motor = Json::array();
  const bool ok = FStorage.Run(
      [&](TStoreSession& s) {
        TStatement& q = s.Prepare(
            "SELECT ideleve, has_chronic_disease, has_motor_disability, chronic_disease_type, "
            "motor_disability_type FROM tbl_eleve_medical WHERE has_chronic_disease = 1 OR "
            "has_motor_disability = 1");
        while (q.Step()) {
          // The query also returns rows that have only the other flag, so each flag is tested
          // again before its list grows.
          if (q.Integer(1) == 1) chronic.push_back({{"ideleve", q.Integer(0)}, {"type", q.Text(3)}});
          if (q.Integer(2) == 1) motor.push_back({{"ideleve", q.Integer(0)}, {"type", q.Text(4)}});
        }
      },
      error);
  if (!ok) return std::nullopt;
  Json summary = Json::object();
  // The counts must be taken before the lists are moved into the summary, as a moved-from array no
  // longer holds its entries.
  summary["chronic_count"] = chronic.size();
  summary["motor_count"] = motor.size();
  summary["chronic_list"] = std::move(chronic);
  summary["motor_list"] = std::move(motor);
  return summary;
}

// The scan is left out of the query and replaced by a 0 or 1 for its presence, so the listing
// stays small. Certificates of the same date are ordered by the higher id first.
std::optional<Json> TMedicalStore::Certificates(long long ideleve, std::string& error) {
  Json list = Json::array();
  const bool ok = FStorage.Run(
      [&](TStoreSession& s) {
        TStatement& q = s.Prepare(
            "SELECT id, ideleve, date_certif, doctor_name, specialty, diagnostic, duration, "
            "file_name, file_type, CASE WHEN file_data IS NOT NULL AND LENGTH(file_data) > 0 THEN "
            "1 ELSE 0 END AS has_file, notes, created_at FROM tbl_eleve_medical_certificates "
            "WHERE ideleve = :id ORDER BY date_certif DESC, id DESC");
        q.Bind(":id", ideleve);
        while (q.Step()) {
          Json c = Json::object();
          c["id"] = q.Integer(0);
          c["ideleve"] = q.Integer(1);
          // Columns 2 to 8 run from date_certif to file_type and take their member names from the
          // query. Positions 9 to 11 are read by hand below, so a change to the SELECT list must
          // keep these numbers in step.
          for (int i = 2; i <= 8; ++i) c[q.ColumnName(i)] = q.Text(i);
          c["has_file"] = q.Integer(9) == 1;
          c["notes"] = q.Text(10);
          c["created_at"] = q.Text(11);
          list.push_back(std::move(c));
        }
      },
      error);
  if (!ok) return std::nullopt;
  return list;
}

// Looks up by the certificate's id alone. A certificate without a scan still gives an object, so
// callers have to look at file_data as well as at null.
std::optional<Json> TMedicalStore::CertificateFile(long long id, std::string& error) {
  Json file;
  const bool ok = FStorage.Run(
      [&](TStoreSession& s) {
        TStatement& q = s.Prepare(
            "SELECT file_name, file_type, file_data FROM tbl_eleve_medical_certificates WHERE id "
            "= :id");
        q.Bind(":id", id);
        if (!q.Step()) return;
        file = {{"file_name", q.Text(0)}, {"file_type", q.Text(1)}, {"file_data", q.Text(2)}};
      },
      error);
  if (!ok) return std::nullopt;
  return file;
}

THealthOutcome TMedicalStore::SaveCertificate(const TCertificate& c) {
  return RunWrite(FStorage, [&](TStoreSession& s) {
    // Any id of 0 or below means a new certificate, so negative ids insert too.
    if (c.Id <= 0) {
      BindCertificate(
          s.Prepare("INSERT INTO tbl_eleve_medical_certificates (ideleve, date_certif, "
                    "doctor_name, specialty, diagnostic, duration, file_name, file_type, "
                    "file_data, notes) VALUES (:ideleve, :date_c, :doc, :specialty, :diag, :dur, "
                    ":fname, :ftype, :fdata, :notes)"),
          c)
          .Execute();
      return THealthOutcome{};
    }
    // The name, type and scan change together or not at all: without file_data, a new file_name or
    // file_type in the request is ignored. The piece ends in a comma because "notes" follows it in
    // the SET list.
    const std::string fileColumns =
        c.FileData.empty() ? "" : "file_name = :fname, file_type = :ftype, file_data = :fdata, ";
    // ideleve stands in the WHERE clause and not in the SET list, so an update cannot move a
    // certificate to another student.
    BindCertificate(
        s.Prepare("UPDATE tbl_eleve_medical_certificates SET date_certif = :date_c, doctor_name "
                  "= :doc, specialty = :specialty, diagnostic = :diag, duration = :dur, " +
                  fileColumns + "notes = :notes WHERE id = :id AND ideleve = :ideleve")
            .Bind(":id", c.Id),
        c)
        .Execute();
    // Changes is read right after the UPDATE it refers to. If certificate 7 belongs to student 12
    // and the request names student 15, no row matches and the answer is 404.
    if (s.Changes() == 0) return THealthOutcome::Fail(404, "الشهادة غير موجودة لهذا التلميذ");
    return THealthOutcome{};
  });
}

// Deleting an id that does not exist also ends with 200, since the number of changed rows is not
// looked at.
THealthOutcome TMedicalStore::DeleteCertificate(long long id) {
  return RunWrite(FStorage, [&](TStoreSession& s) {
    s.Prepare("DELETE FROM tbl_eleve_medical_certificates WHERE id = :id").Bind(":id", id).Execute();
    return THealthOutcome{};
  });
}

}  // namespace varenda::health
