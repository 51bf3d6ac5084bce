// The registers of incoming and departed students, in the order of their register numbers.

#include "data/database.h"
#include "http/answers.h"
#include "http/route_table.h"
#include "school/db/record_fields.h"
#include "school/registers/register_routes.h"

namespace varenda::school {
namespace {

using http::TRequestContext;

// Day members are read with FieldDay and written through DayText; Text members go through
// FieldText. A date column listed without Day would be sent in whatever form FieldText gives it.
enum class TMemberKind { Text, Day };

struct TMember {
  const char* Name;    // in the answer
  const char* Column;  // in the row set
  TMemberKind Kind = TMemberKind::Text;
};

// Each Column must be a name the SELECT in HandleIncoming yields, while Name is the key the client
// sees. A new member therefore needs a row here and a column in that statement.
const std::vector<TMember> kIncoming = {
    {"id", "id"},
    {"num_ord_entre", "num ord entre"},
    {"nom", "اللقب"},
    {"prenom", "الاسم"},
    {"classe", "classe"},
    {"habitation", "habitation"},
    {"date_entre", "date entre", TMemberKind::Day},
    {"birth_date", "date de naissance", TMemberKind::Day},
    {"birth_place", "lieu de naissance"},
    {"sex", "sex"},
    {"last_ecole", "last_ecole"},
    {"id_national", "id_national"},
};

// exit_date has no column of its own in the table: it is the alias that the statement in
// HandleDeparted gives to the chosen leaving date, so the two names must change together.
const std::vector<TMember> kDeparted = {
    {"id", "id"},
    {"num_ord_sortie", "num ord sortie"},
    {"nom", "اللقب"},
    {"prenom", "الاسم"},
    {"classe", "classe"},
    {"habitation", "habitation"},
    {"exit_date", "exit_date", TMemberKind::Day},
    {"birth_date", "date de naissance", TMemberKind::Day},
    {"birth_place", "lieu de naissance"},
    {"sex", "sex"},
    {"type_sortie", "type_sortie"},
    {"new_ecole", "new_ecole"},
    {"id_national", "id_national"},
};

// Runs one statement and sends its rows as a JSON array in the order the statement sorts them. No
// rows gives an empty array, not an error.
void SendRegister(TRequestContext& ctx, const std::string& sql,
                  const std::vector<TMember>& members) {
  data::TQuery& q = *ctx.Query;
  q.Close();
  q.SetSQL(sql);
  q.Open();
  Json list = Json::array();
  for (; !q.Eof(); q.Next()) {
    Json e = Json::object();
    // ideleve is read outside the member tables, so a statement passed here must select it
    // whatever members it comes with.
    e["ideleve"] = FieldInt(q, "ideleve");
    for (const TMember& m : members)
      e[m.Name] = m.Kind == TMemberKind::Day ? DayText(FieldDay(q, m.Column)) : FieldText(q, m.Column);
    list.push_back(std::move(e));
  }
  q.Close();
  http::SendJSON(ctx.Response, list);
}

void HandleIncoming(TRequestContext& ctx) {
  SendRegister(ctx,
               "SELECT ideleve, [id], [num ord entre], [اللقب], [الاسم], classe, habitation, [date "
               "entre], [date de naissance], [lieu de naissance], sex, last_ecole, id_national FROM "
               "tbleleve WHERE eleve_entre = True ORDER BY [num ord entre], classe, [اللقب], "
               "[الاسم]",
               kIncoming);
}

// The leaving date is d_sortie2 when it is set, otherwise [date sortie]. The WHERE clause asks for
// at least one of the same two columns, so exit_date is not null in a selected row. A student with
// only [date sortie] still appears, with that date.
void HandleDeparted(TRequestContext& ctx) {
  SendRegister(ctx,
               "SELECT ideleve, [id], [num ord sortie], [اللقب], [الاسم], classe, habitation, "
               "IIf(d_sortie2 IS NOT NULL, d_sortie2, [date sortie]) AS exit_date, [date de "
               "naissance], [lieu de naissance], sex, type_sortie, new_ecole, id_national FROM "
               "tbleleve WHERE (d_sortie2 IS NOT NULL OR [date sortie] IS NOT NULL) ORDER BY [num "
               "ord sortie], classe, [اللقب], [الاسم]",
               kDeparted);
}

}  // namespace

// The services go unused because both registers are read wholly through the query of the request.
void AddMovementRoutes(http::TRouteTable& table, const TRegisterServices&) {
  using http::TGate;
  using http::TGetKind;
  using http::TMethod;
  table.Add({TMethod::Get, {"/api/students/movement/incoming"}, TGetKind::DbBranch, TGate::Auth(),
             true, HandleIncoming});
  table.Add({TMethod::Get, {"/api/students/movement/departed"}, TGetKind::DbBranch, TGate::Auth(),
             true, HandleDeparted});
}

}  // namespace varenda::school
