#pragma once
// The declarative route table: each row states its method, path aliases, gate, whether the
// handler gets a school database session, and the handler. Paths match exactly and
// case-sensitively. Areas add their own rows; this layer knows none of them.

#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "http/request_context.h"

namespace varenda::http {

enum class TMethod { Get, Post, GetAndPost };

// Who may call a route. The dispatcher applies it before the handler runs, so handlers never
// repeat it.
class TGate {
 public:
  // Anyone, without a token.
  static TGate None() { return TGate(TKind::None); }
  // Any valid token.
  static TGate Auth() { return TGate(TKind::Auth); }
  // The director only: other roles get 403.
  static TGate Admin() { return TGate(TKind::Admin); }
  // Any valid token; a teacher sees only the classes of the account (the handler filters by
  // TCaller::Teacher).
  static TGate TeacherScoped() { return TGate(TKind::Auth); }
  // The roles listed; other roles get 403 with the text given.
  static TGate Roles(std::initializer_list<auth::TAuthRole> roles, std::string forbidden);

  // True when the caller may pass; else the status and the error text to answer.
  bool Admits(const auth::TCaller& caller, int& status, std::string& error) const;
  bool IsPublic() const { return FKind == TKind::None; }

 private:
  enum class TKind { None, Auth, Admin, Roles };
  explicit TGate(TKind kind) : FKind(kind) {}

  TKind FKind;
  unsigned FRoles = 0;  // bit per TAuthRole, for TKind::Roles
  std::string FForbidden;
};

// GET rows are either tested before the database branch (Fixed) or inside it (DbBranch: always
// authenticated, session always open).
enum class TGetKind { Fixed, DbBranch };

struct TRoute {
  TMethod Method = TMethod::Get;
  std::vector<std::string> Paths;
  TGetKind Kind = TGetKind::Fixed;
  TGate Gate = TGate::None();
  bool Session = false;
  THandler Handler;
  // The token may come in the query ("?token="): downloads opened as plain links carry no
  // header. Other routes take the header only, so a token never lands in a logged address.
  bool QueryToken = false;
  // The handler pauses every other request itself (a restore, which replaces the files under the
  // stores): the dispatcher lets it in without a pass of the write pause, which it would
  // otherwise wait for behind itself.
  bool RunsAlone = false;
};

class TRouteTable {
 public:
  // Throws std::logic_error when a path is registered twice for the same method and kind.
  void Add(TRoute route);

  const TRoute* FindGetFixed(const std::string& path) const;
  const TRoute* FindGetDb(const std::string& path) const;
  const TRoute* FindPost(const std::string& path) const;

  // Lets the GET route of that path take its token from the query; throws std::logic_error when
  // there is no such route.
  void AllowQueryToken(const std::string& path);
  // Whether a GET of that path may carry its token in the query.
  bool AcceptsQueryToken(const std::string& method, const std::string& path) const;

  const std::vector<TRoute>& Rows() const { return FRoutes; }

 private:
  using TIndex = std::unordered_map<std::string, size_t>;
  static const TRoute* Find(const std::vector<TRoute>& routes, const TIndex& index,
                            const std::string& path);
  void Index(TIndex& index, const std::string& path, size_t row);

  std::vector<TRoute> FRoutes;
  TIndex FGetFixed;
  TIndex FGetDb;
  TIndex FPost;
};

// A handler that also needs its area's services, bound to them. The services are copied into
// the handler and must outlive the module.
template <typename TServices>
THandler Bind(const TServices& services, void (*handler)(const TServices&, TRequestContext&)) {
  return [services, handler](TRequestContext& context) { handler(services, context); };
}

inline constexpr const char* kForbiddenAdmin = "Forbidden: Admin access required";

}  // namespace varenda::http
