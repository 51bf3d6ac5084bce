#pragma once
// The platform's parent accounts export (several accounts per student, each with a relation and
// a phone), kept in the local store's tbl_eleve_parents_extra for the office to search, and
// later used to fill the parent columns the school database leaves empty.

#include <string>
#include <vector>

#include "common/json.h"

namespace varenda::data {
class TConnection;
}
namespace varenda::store {
class TDataStorage;
}

namespace varenda::school {

// One parent account of the platform's export, texts trimmed.
struct TParentAccount {
  long long FileId = 0;
  std::string Matricule;
  std::string NomEleve;
  std::string PrenomEleve;
  std::string NomParent;
  std::string PrenomParent;
  std::string Relation;
  std::string Phone;
  std::string Address;
  std::string Classe;
};

struct TExtraImportResult {
  bool Ok = false;
  size_t Inserted = 0;
  size_t Updated = 0;
  std::string Error;
};

// Keeps only the accounts of this school's students (each with the student's class) and never
// the student's own account. Reads tbleleve once; throws data::TDbError. The answer's counts
// `total`, `filtered`, `excluded`, `excluded_same_name` are set in `counts`.
std::vector<TParentAccount> FilterParentAccounts(data::TConnection& connection, const Json& records,
                                                 Json& counts);

// Stores the accounts (as filtered above) in one transaction: a row with the same student number,
// parent names and phone (empty and NULL alike) is updated, any other inserted. On failure nothing
// is stored.
TExtraImportResult ImportExtraParents(store::TDataStorage& storage,
                                      const std::vector<TParentAccount>& accounts);

// The stored rows of one student, oldest first; of a search (every text column, newest first),
// or the newest rows without a term. Empty on any error.
Json GetExtraParentsByMatricule(store::TDataStorage& storage, const std::string& matricule);
Json SearchExtraParents(store::TDataStorage& storage, const std::string& term, long long limit);

bool ClearExtraParents(store::TDataStorage& storage, std::string& error);

// Fills the empty phone, address, father and guardian columns of the students the stored rows
// name, in one transaction of the connection. The answer object of the route; `nothing` is set
// when the store holds no row. Throws data::TDbError with nothing written on failure.
Json PushExtraParents(store::TDataStorage& storage, data::TConnection& connection, bool& nothing);

}  // namespace varenda::school
