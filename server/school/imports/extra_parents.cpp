/*
 * Moves parent accounts from the platform's export through a local table into the school database,
 * in separate steps. Filtering matches each JSON record to a student loaded from the school
 * database and drops the rest. The import then updates or inserts what remains in
 * tbl_eleve_parents_extra, matched on student number, parent names and phone. A later push reads
 * that table back, gathers its rows into one candidate per student number, and fills the columns
 * still empty for that student. The table is the link between import and push, and the
 * newest-first order of the search decides which phone and parent name win.
 */
#include "school/imports/extra_parents.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <vector>

#include "common/text.h"
#include "school/imports/platform_records.h"
#include "school/records/arabic_search.h"
#include "store/data_storage.h"

namespace varenda::school {
namespace {

using store::TStatement;
using store::TStoreSession;

constexpr const char* kColumns =
    "id, file_id, matricule_eleve, nom_eleve, prenom_eleve, nom_parent, prenom_parent, "
    "lien_parente, tel, adresse, classe, created_at";

// The id may arrive as a JSON integer or as text: 12 and " 12 " both give FileId 12. When it is
// missing, of another type, or ParseInteger yields nothing, FileId stays 0.
TParentAccount ReadAccount(const Json& item) {
  TParentAccount a;
  const auto id = item.find("id");
  if (id != item.end() && id->is_number_integer())
    a.FileId = id->get<long long>();
  if (id != item.end() && id->is_string())
    a.FileId = ParseInteger(Trim(id->get<std::string>())).value_or(0);
  a.Matricule = RecordText(item, "matricule_eleve");
  a.NomEleve = RecordText(item, "nom_eleve");
  a.PrenomEleve = RecordText(item, "prenom_eleve");
  a.NomParent = RecordText(item, "nom_parent");
  a.PrenomParent = RecordText(item, "prenom_parent");
  a.Relation = RecordText(item, "lien_parente");
  a.Phone = RecordText(item, "tel");
  a.Address = RecordText(item, "adresse");
  a.Classe = RecordText(item, "classe");
  return a;
}

// The bar keeps the two names apart, so "AB" with "C" and "A" with "BC" give different keys. Both
// sides of a lookup have to build their key here.
std::string UpperNameKey(const std::string& nom, const std::string& prenom) {
  return ToUpperAscii(nom + "|" + prenom);
}

// The names are joined without a separator before they are normalized, so a full name split
// differently between the two fields still counts as the same person. A record with no student
// name is not an own account, even when the parent name is empty too.
bool IsOwnAccount(const TParentAccount& a) {
  const std::u32string student = NormalizeArabicUtf8(a.NomEleve + a.PrenomEleve);
  const std::u32string parent = NormalizeArabicUtf8(a.NomParent + a.PrenomParent);
  return !student.empty() && student == parent;
}

// Reads by position and so depends on the order of kColumns: 0 is id, 1 is file_id, and text i
// sits at i + 2, which puts created_at (i = 9) at column 11. A column added to one list must be
// added to the other at the same place.
Json RowJson(TStatement& q) {
  Json row = Json::object();
  row["id"] = q.Integer(0);
  row["file_id"] = q.Integer(1);
  static const char* const kTexts[] = {
      "matricule_eleve", "nom_eleve", "prenom_eleve", "nom_parent", "prenom_parent",
      "lien_parente",    "tel",       "adresse",      "classe",     "created_at"};
  for (int i = 0; i < 10; ++i)
    row[kTexts[i]] = q.Text(i + 2);
  return row;
}

// Binds before the first Step and collects the rows inside the storage's session. On failure the
// rows read so far are dropped, so a caller sees an empty array and cannot tell an error from no
// match.
Json ReadRows(store::TDataStorage& storage, const std::string& sql,
              const std::function<void(TStatement&)>& bind) {
  Json rows = Json::array();
  std::string error;
  const bool ok = storage.Run(
      [&](TStoreSession& s) {
        TStatement& q = s.Prepare(sql);
        bind(q);
        while (q.Step())
          rows.push_back(RowJson(q));
      },
      error);
  return ok ? rows : Json::array();
}

// The key a stored row is matched on, NULL read as empty.
std::string StoredKey(const std::string& matricule, const std::string& nomParent,
                      const std::string& prenomParent, const std::string& phone) {
  // The control character between the fields keeps neighbours from running together: "12" with "3"
  // must not equal "1" with "23".
  return matricule + '\x1f' + nomParent + '\x1f' + prenomParent + '\x1f' + phone;
}

}  // namespace

// Builds two lookups from one load of the students, by number and by name, then passes each record
// through the own-account test and the class lookup. The order matters for the counts: an own
// account is counted under the same name even if its student is unknown here.
std::vector<TParentAccount> FilterParentAccounts(data::TConnection& connection, const Json& records,
                                                 Json& counts) {
  TStudentIndex index;
  index.Load(connection);
  std::unordered_map<std::string, std::string> classByNumber;
  std::unordered_map<std::string, std::string> classByName;
  for (const TStudentRow& row : index.Rows()) {
    // Students without a number stay out of this map; otherwise an account with an empty number
    // would be given the class of one of them.
    if (!row.NationalId.empty())
      classByNumber[row.NationalId] = row.Classe;
    classByName[UpperNameKey(row.Nom, row.Prenom)] = row.Classe;
  }
  std::vector<TParentAccount> filtered;
  size_t sameName = 0;
  size_t excluded = 0;
  for (const Json& item : records) {
    if (!item.is_object()) {
      excluded++;
      continue;
    }
    TParentAccount account = ReadAccount(item);
    if (IsOwnAccount(account)) {
      sameName++;
      excluded++;
      continue;
    }
    // The number decides first, and the name is tried when the number is unknown. No value means
    // that neither matched, which is different from a student whose class is an empty text.
    const std::optional<std::string> classe = [&]() -> std::optional<std::string> {
      if (const auto n = classByNumber.find(account.Matricule); n != classByNumber.end())
        return n->second;
      const auto m = classByName.find(UpperNameKey(account.NomEleve, account.PrenomEleve));
      if (m != classByName.end())
        return m->second;
      return std::nullopt;
    }();
    if (!classe) {  // not a student of this school
      excluded++;
      continue;
    }
    // The class from the school database replaces whatever class the export carried.
    account.Classe = *classe;
    filtered.push_back(std::move(account));
  }
  // total equals filtered plus excluded, and excluded_same_name is part of excluded. Ten records
  // with two own accounts and three unknown students give 5 filtered, 5 excluded and 2 of the same
  // name. Other keys the caller already set in counts are left alone.
  counts["total"] = records.size();
  counts["filtered"] = filtered.size();
  counts["excluded"] = excluded;
  counts["excluded_same_name"] = sameName;
  return filtered;
}

TExtraImportResult ImportExtraParents(store::TDataStorage& storage,
                                      const std::vector<TParentAccount>& accounts) {
  TExtraImportResult result;
  const bool ok = storage.Run(
      [&](TStoreSession& s) {
        // Covers the read of the stored keys as well as all writes, and is committed only after
        // the last account.
        TStoreSession::TTransaction transaction(s);
        // The rows already stored, read once: a batch of thousands is decided in memory.
        std::unordered_map<std::string, long long> stored;
        // COALESCE lets a NULL column match an account whose text is empty. With the order by id
        // and emplace, which never overwrites, the oldest of several equal rows is the one
        // updated: of ids 3 and 9 with one key, 3 is kept.
        TStatement& all = s.Prepare(
            "SELECT id, COALESCE(matricule_eleve, ''), COALESCE(nom_parent, ''), "
            "COALESCE(prenom_parent, ''), COALESCE(tel, '') FROM tbl_eleve_parents_extra "
            "ORDER BY id");
        while (all.Step()) {
          stored.emplace(StoredKey(all.Text(1), all.Text(2), all.Text(3), all.Text(4)),
                         all.Integer(0));
        }
        all.Reset();
        // The number, parent names and phone are not set here, because they form the key the row
        // was found by.
        TStatement& update = s.Prepare(
            "UPDATE tbl_eleve_parents_extra SET file_id = :fid, nom_eleve = :ne, prenom_eleve = "
            ":pe, lien_parente = :lp, adresse = :adr, classe = :cls WHERE id = :id");
        TStatement& insert = s.Prepare(
            "INSERT INTO tbl_eleve_parents_extra (file_id, matricule_eleve, nom_eleve, "
            "prenom_eleve, nom_parent, prenom_parent, lien_parente, tel, adresse, classe) VALUES "
            "(:fid, :mat, :ne, :pe, :np, :pp, :lp, :tel, :adr, :cls)");
        for (const TParentAccount& a : accounts) {
          const std::string key = StoredKey(a.Matricule, a.NomParent, a.PrenomParent, a.Phone);
          const auto found = stored.find(key);
          TStatement& q = found != stored.end() ? update : insert;
          // The two statements are reused for the whole batch, so the previous run has to be reset
          // before new values are bound.
          q.Reset();
          // These six parameters exist in both statements. The id belongs to the update alone, and
          // the key columns to the insert alone.
          q.Bind(":fid", a.FileId).Bind(":ne", a.NomEleve).Bind(":pe", a.PrenomEleve);
          q.Bind(":lp", a.Relation).Bind(":adr", a.Address).Bind(":cls", a.Classe);
          if (found != stored.end()) {
            q.Bind(":id", found->second);
          } else {
            q.Bind(":mat", a.Matricule).Bind(":np", a.NomParent).Bind(":pp", a.PrenomParent);
            q.Bind(":tel", a.Phone);
          }
          q.Execute();
          if (found != stored.end()) {
            result.Updated++;
          } else {
            // Remembers the new row, so a repeat later in the same batch updates it rather than
            // adding a second one. The same new account given twice counts as one inserted and one
            // updated.
            stored.emplace(key, s.LastInsertRowId());
            result.Inserted++;
          }
        }
        transaction.Commit();
      },
      result.Error);
  result.Ok = ok;
  // The counters may have advanced before the failure, while none of those rows was kept.
  if (!ok)
    result.Inserted = result.Updated = 0;
  return result;
}

Json GetExtraParentsByMatricule(store::TDataStorage& storage, const std::string& matricule) {
  return ReadRows(storage,
                  std::string("SELECT ") + kColumns +
                      " FROM tbl_eleve_parents_extra WHERE matricule_eleve = :mat ORDER BY id ASC",
                  [&](TStatement& q) { q.Bind(":mat", matricule); });
}

Json SearchExtraParents(store::TDataStorage& storage, const std::string& term, long long limit) {
  if (term.empty()) {
    return ReadRows(storage,
                    std::string("SELECT ") + kColumns +
                        " FROM tbl_eleve_parents_extra ORDER BY id DESC LIMIT :lim",
                    [&](TStatement& q) { q.Bind(":lim", limit); });
  }
  // One bound value serves all eight comparisons: the term 12 becomes %12% and finds 0123 in any
  // of them. The relation and the creation time are not searched.
  return ReadRows(
      storage,
      std::string("SELECT ") + kColumns +
          " FROM tbl_eleve_parents_extra WHERE matricule_eleve LIKE :term OR nom_eleve LIKE :term "
          "OR prenom_eleve LIKE :term OR nom_parent LIKE :term OR prenom_parent LIKE :term OR tel "
          "LIKE :term OR adresse LIKE :term OR classe LIKE :term ORDER BY id DESC LIMIT :lim",
      [&](TStatement& q) { q.Bind(":term", "%" + term + "%").Bind(":lim", limit); });
}

bool ClearExtraParents(store::TDataStorage& storage, std::string& error) {
  return storage.Run([](TStoreSession& s) { s.Execute("DELETE FROM tbl_eleve_parents_extra"); },
                     error);
}

namespace {

// What the stored rows say about one student number. The name fields keep the first value found,
// and the lists keep distinct values in the order of the rows, newest first.
struct TStudentExtraCandidate {
  std::string Matricule;
  std::string NomEleve;
  std::string PrenomEleve;
  std::string FatherName;
  std::string MotherName;
  std::string GuardianName;
  std::vector<std::string> Phones;
  std::vector<std::string> Addresses;
};

// Keeps the order of first appearance, which PhoneText and LongestAddress rely on to prefer newer
// rows.
void AddOnce(std::vector<std::string>& list, const std::string& value) {
  if (!value.empty() && std::find(list.begin(), list.end(), value) == list.end())
    list.push_back(value);
}

// The spelling with hamza may stand anywhere in the text, as in "الأب". The bare spelling must be
// the whole text, since it also begins other words such as "ابن" (son).
bool IsFatherRelation(const std::string& relation) {
  return Contains(relation, "أب") || Trim(relation) == "اب";
}

// Two numbers when both fit the column whole; a second number cut short would mislead.
std::string PhoneText(const std::vector<std::string>& phones) {
  // The list must not be empty, as front() is read below. Two ten-digit numbers need 10 + 3 + 10 =
  // 23 characters; when the pair is over the limit, the first number is used alone. Further
  // numbers are ignored.
  constexpr size_t kLimit = std::min<size_t>(50, kPhoneChars);
  if (phones.size() > 1) {
    const std::string both = phones[0] + " / " + phones[1];
    if (Utf8Length(both) <= kLimit)
      return both;
  }
  return FitColumn(phones.front(), kLimit);
}

// Needs at least one address. Length is compared in characters rather than bytes, and the strict
// comparison leaves the earlier, newer address in place on a tie.
std::string LongestAddress(const std::vector<std::string>& addresses) {
  const std::string* longest = &addresses.front();
  for (const std::string& address : addresses) {
    if (Utf8Length(address) > Utf8Length(*longest))
      longest = &address;
  }
  return FitColumn(*longest, 80);
}

}  // namespace

Json PushExtraParents(store::TDataStorage& storage, data::TConnection& connection, bool& nothing) {
  // Takes at most the newest 100000 rows. A failed read also comes back as an empty array and ends
  // here in the same way.
  const Json rows = SearchExtraParents(storage, "", 100000);
  nothing = rows.empty();
  if (nothing)
    return Json::object();
  std::vector<TStudentExtraCandidate> students;
  std::unordered_map<std::string, size_t> byMatricule;
  size_t selfAsParent = 0;
  for (const Json& row : rows) {
    const std::string matricule = Trim(row.value("matricule_eleve", ""));
    if (matricule.empty())
      continue;
    // The index is taken before the push, so it is right only because a new entry is appended at
    // once. Positions are stored instead of pointers because the vector moves its elements as it
    // grows.
    auto [it, added] = byMatricule.emplace(matricule, students.size());
    if (added) {
      students.push_back({matricule,
                          Trim(row.value("nom_eleve", "")),
                          Trim(row.value("prenom_eleve", "")),
                          {},
                          {},
                          {},
                          {},
                          {}});
    }
    TStudentExtraCandidate& c = students[it->second];
    // Phone and address are collected before the parent name is examined, so a row with no parent
    // name, or with the student as parent, still contributes them.
    AddOnce(c.Phones, Trim(row.value("tel", "")));
    AddOnce(c.Addresses, Trim(row.value("adresse", "")));
    const std::string nomParent = Trim(row.value("nom_parent", ""));
    const std::string prenomParent = Trim(row.value("prenom_parent", ""));
    const std::string parent = Trim(nomParent + " " + prenomParent);
    if (parent.empty())
      continue;
    if (SameText(nomParent, Trim(row.value("nom_eleve", ""))) &&
        SameText(prenomParent, Trim(row.value("prenom_eleve", "")))) {
      selfAsParent++;
      continue;
    }
    // The first father row names the father, while the first usable row of any relation names the
    // guardian. With an uncle's row newer than the father's, the uncle becomes guardian and the
    // father still fills his own field.
    if (IsFatherRelation(row.value("lien_parente", ""))) {
      if (c.FatherName.empty())
        c.FatherName = parent;
    }
    if (c.GuardianName.empty())
      c.GuardianName = parent;
  }

  TStudentIndex index;
  index.Load(connection);
  size_t tel = 0, adr = 0, peur = 0, resp = 0, updated = 0;
  const std::unique_ptr<data::TQuery> update = connection.CreateQuery();
  update->SetSQL(
      "UPDATE tbleleve SET [peur] = :peur, [responsable] = :resp, [adresse] = :adr, [tel] = :tel "
      "WHERE ideleve = :id");
  InTransaction(connection, [&] {
    for (const TStudentExtraCandidate& c : students) {
      const std::vector<size_t> found = index.ByNationalId(c.Matricule);
      if (found.empty())
        continue;
      // A copy is edited, so the index keeps its old values until the update has run.
      TStudentRow s = index.Rows()[found.front()];
      bool filled = false;
      // A column that already has a value is never replaced, here and in the three tests below, so
      // data entered in the school database takes precedence over the export.
      if (s.Phone.empty() && !c.Phones.empty()) {
        s.Phone = PhoneText(c.Phones);
        tel++, filled = true;
      }
      if (s.Address.empty() && !c.Addresses.empty()) {
        s.Address = LongestAddress(c.Addresses);
        adr++, filled = true;
      }
      if (s.Father.empty() && !c.FatherName.empty()) {
        s.Father = FitColumn(c.FatherName, 50);
        peur++, filled = true;
      }
      const std::string& guardian = !c.GuardianName.empty() ? c.GuardianName : c.FatherName;
      if (s.Guardian.empty() && !guardian.empty()) {
        s.Guardian = FitColumn(guardian, 60);
        resp++, filled = true;
      }
      if (!filled)
        continue;
      // All four columns are written each time; those not filled get back the value that was
      // loaded, which lets one statement serve every combination.
      update->SetParam("peur", s.Father);
      update->SetParam("resp", s.Guardian);
      update->SetParam("adr", s.Address);
      update->SetParam("tel", s.Phone);
      update->SetParam("id", s.Ideleve);
      update->ExecSQL();
      index.Rows()[found.front()] = s;
      updated++;
    }
  });
  // The column counters count fills and updated counts students: one student given a phone and an
  // address adds 1 to tel, 1 to adr and 1 to updated. The total includes numbers not found in the
  // school database.
  Json answer = Json::object();
  answer["status"] = "ok";
  answer["total_students_in_extra"] = students.size();
  answer["tel_updated_count"] = tel;
  answer["adr_updated_count"] = adr;
  answer["peur_updated_count"] = peur;
  answer["resp_updated_count"] = resp;
  answer["updated_students_count"] = updated;
  answer["excluded_self_as_parent"] = selfAsParent;
  answer["message"] = "تم استيراد البيانات الإضافية الناقصة إلى قاعدة أكسس بنجاح";
  return answer;
}

}  // namespace varenda::school
