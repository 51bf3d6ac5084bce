/*
 * Finds a repeaters CSV, compares its records with tbleleve, marks the chosen students, and
 * separately fills in national numbers. FindRepeatersFile hands over only text; records reach
 * PreviewRepeaters as JSON, which reports without writing, and ApplyRepeaters then carries out the
 * caller's choice. ImportNationalIds works through TNationalIdImport, which updates its
 * TStudentIndex after each write so that later records are judged against numbers given out
 * earlier in the batch. Both writers run inside InTransaction, so a failed statement undoes the
 * batch.
 */
#include "school/imports/repeaters.h"

#include <unordered_map>
#include <unordered_set>

#include "common/files.h"
#include "common/text.h"
#include "school/imports/platform_file.h"
#include "school/imports/platform_records.h"
#include "school/records/arabic_search.h"

namespace varenda::school {
namespace {

namespace fs = std::filesystem;

// "Repeaters_2.CSV" passes; "repeaters.csv.part" does not, since the name has to end in the
// extension.
bool IsRepeatersFileName(const std::string& name) {
  const std::string lower = ToLowerAscii(name);
  const size_t at = lower.find("repeaters");
  return at != std::string::npos && EndsWith(lower, ".csv");
}

// The newest export of one folder that is not too large to be one.
std::optional<fs::path> NewestRepeatersFile(const fs::path& folder) {
  // The size is part of the test, so an oversized newest file gives way to the next newest instead
  // of leaving the folder without a result. The test receives a bare name, hence the join with the
  // folder.
  return NewestFileNamed({folder}, [&folder](const std::string& name) {
    std::error_code ec;
    return IsRepeatersFileName(name) &&
           fs::file_size(folder / PathFromUtf8(name), ec) <= kMaxPlatformFileBytes && !ec;
  });
}

// Joined without a separator, so a record that divides the full name differently between nom and
// prenom still gives the same key. The order counts, though: swapped names are not matched here,
// unlike in TStudentIndex::ByName.
std::string NameKey(const std::string& nom, const std::string& prenom) {
  return FromU32(NormalizeArabicUtf8(nom + prenom));
}

}  // namespace

// The order of the folders outranks the file times: a file in the first folder wins over a newer
// one in the second. When the chosen file cannot be read, the search goes on with the next folder,
// not with an older file of the same one.
std::optional<TRepeatersFile> FindRepeatersFile(const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    const std::optional<fs::path> file = NewestRepeatersFile(folder);
    if (!file)
      continue;
    const std::optional<std::string> bytes = ReadFileBytes(*file);
    if (!bytes)
      continue;
    return TRepeatersFile{PathToUtf8(file->filename()), DecodeTextFile(*bytes)};
  }
  return std::nullopt;
}

// Two passes: the first decides each record by number, then by name; the second lists the students
// marked as repeaters whom no record matched.
Json PreviewRepeaters(data::TConnection& connection, const Json& items) {
  TStudentIndex index;
  index.Load(connection);
  const std::vector<TStudentRow>& rows = index.Rows();
  // On duplicates the last row wins, as a later enrolment replaces an earlier one.
  std::unordered_map<std::string, size_t> byNumber;
  std::unordered_map<std::string, size_t> byName;
  size_t dbRepeaters = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    // A record without a matricule looks up the empty text, which must find nobody, so rows
    // without a number are left out.
    if (!rows[i].NationalId.empty())
      byNumber[rows[i].NationalId] = i;
    byName[NameKey(rows[i].Nom, rows[i].Prenom)] = i;
    if (rows[i].Redoublant == kRepeaterYes)
      dbRepeaters++;
  }
  // Row positions some record has matched. The counters below count records instead, so two
  // records for one student add two to them but one entry here.
  std::unordered_set<size_t> matched;
  Json list = Json::array();
  size_t toUpdate = 0, already = 0, notFound = 0;
  for (const Json& item : items) {
    if (!item.is_object())
      continue;
    Json out = Json::object();
    out["matricule"] = RecordText(item, "matricule");
    out["nom"] = RecordText(item, "nom");
    out["prenom"] = RecordText(item, "prenom");
    out["sexe"] = RecordText(item, "sexe");
    out["date_naissance"] = RecordText(item, "date_naissance");
    out["file_classe"] = RecordText(item, "classe");
    out["regime"] = RecordText(item, "regime");
    std::optional<size_t> row;
    // The number decides when it is known; the name is tried only when it is not.
    if (const auto n = byNumber.find(out["matricule"].get<std::string>()); n != byNumber.end())
      row = n->second;
    if (!row) {
      const std::string key = NameKey(out["nom"], out["prenom"]);
      // The empty-key test keeps a record without a name from matching a student row without one.
      if (const auto m = byName.find(key); !key.empty() && m != byName.end())
        row = m->second;
    }
    if (row) {
      const TStudentRow& s = rows[*row];
      matched.insert(*row);
      out["ideleve"] = s.Ideleve;
      out["db_classe"] = s.Classe;
      // A blank mark is shown as not repeating, in line with the reset in ApplyRepeaters, which
      // turns blanks into an explicit no.
      out["current_status"] = s.Redoublant.empty() ? kRepeaterNo : s.Redoublant;
      const bool isRepeater = s.Redoublant == kRepeaterYes;
      out["action"] = isRepeater ? "matched" : "to_update";
      (isRepeater ? already : toUpdate)++;
    } else {
      out["current_status"] = "غير مسجل";
      out["action"] = "not_found";
      notFound++;
    }
    out["new_status"] = kRepeaterYes;
    list.push_back(std::move(out));
  }
  Json extra = Json::array();
  for (size_t i = 0; i < rows.size(); ++i) {
    // What remains are the students that a reset would turn to no, unless the caller chooses them
    // as well.
    if (rows[i].Redoublant != kRepeaterYes || matched.count(i))
      continue;
    Json e = Json::object();
    e["ideleve"] = rows[i].Ideleve;
    e["matricule"] = rows[i].NationalId;
    e["nom"] = rows[i].Nom;
    e["prenom"] = rows[i].Prenom;
    e["sexe"] = rows[i].Sex;
    e["date_naissance"] = rows[i].BirthDate;
    e["classe"] = rows[i].Classe;
    e["current_status"] = kRepeaterYes;
    e["new_status"] = kRepeaterNo;
    e["action"] = "db_extra";
    extra.push_back(std::move(e));
  }
  Json answer = Json::object();
  answer["status"] = "ok";
  // Includes elements skipped above for not being objects, so it can exceed the sum of the three
  // record counts.
  answer["total_in_file"] = items.size();
  answer["db_repeaters_count"] = dbRepeaters;
  answer["to_update_count"] = toUpdate;
  answer["already_count"] = already;
  answer["not_found_count"] = notFound;
  answer["db_extra_count"] = extra.size();
  answer["items"] = std::move(list);
  answer["db_extra_items"] = std::move(extra);
  return answer;
}

long long ApplyRepeaters(data::TConnection& connection, const TRepeatersChoice& choice) {
  long long updated = 0;
  const std::unique_ptr<data::TQuery> query = connection.CreateQuery();
  InTransaction(connection, [&] {
    // The reset has to come before the marking, or it would wipe out the marks just made. Its rows
    // are not added to the returned count.
    if (choice.ResetOthers) {
      query->SetSQL(
          "UPDATE tbleleve SET redoublant = 'لا' WHERE (redoublant = 'نعم' OR redoublant IS NULL "
          "OR redoublant = '')");
      query->ExecSQL();
    }
    // Set once and run again with a new parameter for each number. A number held by several
    // students marks them all.
    query->SetSQL("UPDATE tbleleve SET redoublant = 'نعم' WHERE [id_national] = :Mat");
    for (const std::string& matricule : choice.Matricules) {
      query->SetParam("Mat", matricule);
      query->ExecSQL();
      updated += query->RowsAffected();
    }
    query->SetSQL("UPDATE tbleleve SET redoublant = 'نعم' WHERE ideleve = :Id");
    for (long long id : choice.Ideleves) {
      query->SetParam("Id", id);
      query->ExecSQL();
      // A student chosen both by number and by id is updated by both statements and so can count
      // twice.
      updated += query->RowsAffected();
    }
  });
  return updated;
}

namespace {

// One batch of numbers: Import for each record, then Answer once at the end. It starts no
// transaction itself, so the caller must wrap the Import calls in one. The index has to be loaded
// before construction and must outlive the object.
class TNationalIdImport {
 public:
  TNationalIdImport(data::TConnection& connection, TStudentIndex& index)
      : FIndex(index), FUpdate(connection.CreateQuery()) {
    FUpdate->SetSQL("UPDATE tbleleve SET [id_national] = :mat WHERE ideleve = :id");
    // Turns an ideleve into a row position, which stays right because the import changes rows in
    // place and adds none.
    for (size_t i = 0; i < index.Rows().size(); ++i)
      FById[index.Rows()[i].Ideleve] = i;
  }

  void Import(const Json& item) {
    if (!item.is_object())
      return;
    // Cut before any comparison: an overlong number would otherwise differ from its stored form
    // and be written again on every import.
    const std::string number = FitColumn(RecordText(item, "id_national"), kNationalIdChars);
    // A record without a number is dropped uncounted, so the total can exceed the sum of the other
    // counts.
    if (number.empty())
      return;
    std::optional<size_t> target;
    const auto id = item.find("ideleve");
    // A text such as "15", a zero or an id no row has leads to the name search instead.
    if (id != item.end() && id->is_number_integer() && id->get<long long>() > 0) {
      if (const auto row = FById.find(id->get<long long>()); row != FById.end()) {
        // The row already holding the number settles the item: no name search after it.
        if (FIndex.Rows()[row->second].NationalId == number)
          return (void)FAlready++;
        // A known id is enough: the names are not compared, and a different number already in the
        // row is replaced.
        target = row->second;
      }
    }
    // An empty result needs no handling here, because ByName has already counted or listed the
    // record.
    if (!target)
      target = ByName(item, number);
    if (target)
      Write(*target, item, number);
  }

  Json Answer(size_t total) {
    Json answer = Json::object();
    answer["status"] = "ok";
    answer["total"] = total;
    answer["updated_count"] = FUpdated;
    answer["already_count"] = FAlready;
    answer["not_found_count"] = FNotFound;
    answer["ambiguous_count"] = FAmbiguous.size();
    // Moves the list out, so the size is taken first and a second call would not return the same
    // answer.
    answer["ambiguous_items"] = std::move(FAmbiguous);
    return answer;
  }

 private:
  Json Entry(const Json& item, const std::string& number, const char* reason) {
    Json entry = Json::object();
    entry["nom"] = RecordText(item, "nom");
    entry["prenom"] = RecordText(item, "prenom");
    entry["date_naiss"] = BirthDate(item);
    entry["classe"] = RecordText(item, "classe");
    entry["id_national"] = number;
    entry["reason"] = reason;
    return entry;
  }

  static std::string BirthDate(const Json& item) {
    std::string date = NormalizePlatformDate(RecordText(item, "date_naiss"));
    // The second key is read only when the first gives no text; a damaged first date is kept and
    // used as it stands.
    return date.empty() ? NormalizePlatformDate(RecordText(item, "birth_date")) : date;
  }

  // Returns a row that still needs the number. Otherwise the record has been settled here as not
  // found, ambiguous or already done, in exactly one of these ways.
  std::optional<size_t> ByName(const Json& item, const std::string& number) {
    const std::string nom = RecordText(item, "nom");
    const std::string prenom = RecordText(item, "prenom");
    if (nom.empty() || prenom.empty()) {
      FNotFound++;
      return std::nullopt;
    }
    const std::vector<size_t> candidates =
        BornOn(FIndex, FIndex.ByName(nom, prenom), BirthDate(item));
    if (candidates.empty()) {
      FNotFound++;
      return std::nullopt;
    }
    std::optional<size_t> target;
    if (candidates.size() == 1)
      target = candidates.front();
    if (!target) {
      // The class only breaks ties; a single candidate is taken whatever its class. Two namesakes
      // born the same day in "3A" and "3B" are told apart by a record saying "3A", while one
      // without a class is reported as ambiguous.
      const std::vector<size_t> inClass = InClass(FIndex, candidates, RecordText(item, "classe"));
      if (inClass.size() == 1)
        target = inClass.front();
    }
    if (!target) {
      Json entry = Entry(item, number, kSeveralCandidates);
      entry["candidates_count"] = candidates.size();
      FAmbiguous.push_back(std::move(entry));
      return std::nullopt;
    }
    if (FIndex.Rows()[*target].NationalId == number) {
      FAlready++;
      return std::nullopt;
    }
    return target;
  }

  // The index also knows the numbers written earlier in this batch. If two records bring one
  // number for two students, the first student gets it and the second record is listed with
  // held_by naming the first.
  void Write(size_t row, const Json& item, const std::string& number) {
    // A number is one student's: the platform's list naming it twice is for the office to settle.
    for (size_t holder : FIndex.ByNationalId(number)) {
      if (holder == row)
        continue;
      Json entry = Entry(item, number, "رقم التعريف مسجل لتلميذ آخر");
      entry["held_by"] = FIndex.Rows()[holder].Ideleve;
      FAmbiguous.push_back(std::move(entry));
      return;
    }
    FUpdate->SetParam("mat", number);
    FUpdate->SetParam("id", FIndex.Rows()[row].Ideleve);
    FUpdate->ExecSQL();
    // Follows the statement, so the index takes the number only once the database has. It also
    // releases the row's former number for a later record.
    FIndex.ChangeNationalId(row, number);
    FUpdated++;
  }

  TStudentIndex& FIndex;
  std::unique_ptr<data::TQuery> FUpdate;
  std::unordered_map<long long, size_t> FById;
  size_t FUpdated = 0;
  size_t FAlready = 0;
  size_t FNotFound = 0;
  // Collects both kinds of undecided record: several possible students, and a number held by
  // another student. The reason field tells them apart.
  Json FAmbiguous = Json::array();
};

}  // namespace

Json ImportNationalIds(data::TConnection& connection, const Json& items) {
  TStudentIndex index;
  index.Load(connection);
  TNationalIdImport import(connection, index);
  InTransaction(connection, [&] {
    for (const Json& item : items)
      import.Import(item);
  });
  // Reached only after the commit; a failure leaves by exception, so counts of an undone batch are
  // not reported.
  return import.Answer(items.size());
}

}  // namespace varenda::school
