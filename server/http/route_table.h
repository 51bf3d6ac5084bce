#pragma once
// The declarative route table: each row states its method, path aliases, gate, whether the
// handler gets a school database session, and the handler. Paths match exactly and
// case-sensitively.

#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "http/request_context.h"

namespace varenda::http {

enum class TMethod { Get, Post, GetAndPost };

// None: public. Auth: any valid token. Admin: the director's token. Handler: the handler
// checks the caller itself.
enum class TGate { None, Auth, Admin, Handler };

// GET rows are either tested before the database branch (Fixed) or inside it (DbBranch: always
// authenticated, session always open).
enum class TGetKind { Fixed, DbBranch };

struct TRoute {
  TMethod Method = TMethod::Get;
  std::vector<std::string> Paths;
  TGetKind Kind = TGetKind::Fixed;
  TGate Gate = TGate::None;
  bool Session = false;
  THandler Handler = nullptr;
};

class TRouteTable {
 public:
  // Throws std::logic_error when a path is registered twice for the same method and kind.
  void Add(TRoute route);

  const TRoute* FindGetFixed(const std::string& path) const;
  const TRoute* FindGetDb(const std::string& path) const;
  const TRoute* FindPost(const std::string& path) const;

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

// Route rows of each area, added in the order of the table.
void AddSystemRoutes(TRouteTable& table);
void AddAccountRoutes(TRouteTable& table);
void AddSchoolProfileRoutes(TRouteTable& table);
void AddClassRoutes(TRouteTable& table);
void AddStudentRoutes(TRouteTable& table);
void AddStaffRoutes(TRouteTable& table);

}  // namespace varenda::http
