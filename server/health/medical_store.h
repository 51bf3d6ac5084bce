#pragma once
// Students' medical files and medical certificates, kept in the local store
// (tbl_eleve_medical, one row per student; tbl_eleve_medical_certificates, many per student,
// each with its scan as the base64 text the dashboard sends).
//
// Thread safety: every operation runs under the store's lock.

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace varenda::store {
class TDataStorage;
}

namespace varenda::health {

// A certificate's scan may not exceed this size once decoded.
inline constexpr size_t kMaxCertificateFileBytes = 10u * 1024u * 1024u;
inline constexpr size_t kMaxCertificateNameBytes = 255;

// What a write did: 200, or the status and text to answer. Store failures are 500 with the
// engine's message.
struct THealthOutcome {
  int Status = 200;
  std::string Error;

  bool Ok() const { return Status == 200; }
  static THealthOutcome Fail(int status, std::string error) { return {status, std::move(error)}; }
};

// The members of a medical file as a save reads them from a request.
struct TMedicalFile {
  long long Ideleve = 0;
  std::string Matricule, Nom, Prenom, Classe, BloodType;
  long long HasChronicDisease = 0;
  std::string ChronicDiseaseType;
  long long HasMotorDisability = 0;
  std::string MotorDisabilityType, MedicationLocation, EmergencyContactName,
      EmergencyContactPhone, EmergencyContactPhone2, DailyRecommendations, EmergencyProtocol, Notes;

  // Texts trimmed (empty when missing); flags from a Boolean or a number, 0 otherwise.
  static TMedicalFile FromJson(const Json& body);
};

// The members of a certificate as a save reads them from a request.
struct TCertificate {
  long long Id = 0;
  long long Ideleve = 0;
  std::string DateCertif, DoctorName, Specialty, Diagnostic, Duration, Notes, FileName, FileType,
      FileData;

  static TCertificate FromJson(const Json& body);
};

// Bytes the base64 text decodes to.
size_t DecodedBase64Size(std::string_view base64);

// The type a certificate's scan is, from its first bytes: "application/pdf", "image/jpeg",
// "image/png", "image/gif" or "image/webp"; empty for anything else. A type a client states is
// never trusted: a page in the dashboard's origin would run whatever a stored type makes of the
// bytes.
std::string CertificateTypeOf(std::string_view bytes);
// The same for a scan as stored (base64, or a data URL); only its start is decoded.
std::string CertificateTypeOfBase64(std::string_view base64);

class TMedicalStore {
 public:
  explicit TMedicalStore(store::TDataStorage& storage) : FStorage(storage) {}

  // The stored file of the student ({"exists": true, ...}), or Json null when there is none;
  // nothing (error set) when the store fails.
  std::optional<Json> Get(long long ideleve, std::string& error);

  // Inserts or updates the student's one file; every member is written.
  THealthOutcome Save(const TMedicalFile& file);

  // Files with a chronic disease ("chronic"), a motor disability ("motor"), or either (any other
  // filter), of one class when classe is not empty; by class, family and first name.
  std::optional<Json> List(const std::string& filter, const std::string& classe,
                           std::string& error);
  // The students with a motor disability (filter "motor").
  std::optional<std::vector<long long>> MotorDisabled(std::string& error);

  std::optional<Json> Summary(std::string& error);

  // The student's certificates, newest first, with has_file instead of the scan.
  std::optional<Json> Certificates(long long ideleve, std::string& error);

  // {"file_name", "file_type", "file_data"}, Json null when there is no such certificate.
  std::optional<Json> CertificateFile(long long id, std::string& error);

  // A new certificate (id 0) or an update of the student's certificate id (404 when the student
  // has no such certificate). An update without file_data keeps the stored scan.
  THealthOutcome SaveCertificate(const TCertificate& certificate);
  THealthOutcome DeleteCertificate(long long id);

 private:
  store::TDataStorage& FStorage;
};

}  // namespace varenda::health
