#pragma once
// Connections to the school database in its SQLite form, kept between requests: opening one
// (the file, the schema, the translator's functions) is a fixed cost that most requests would
// otherwise pay for a read of a few milliseconds. A connection goes back to the pool when the
// request lets go of it; an idle one holds no transaction, so the office program and other
// readers never wait on it. Connections of another file, or of a file that changed on disk, are
// dropped rather than reused.
//
// Thread safety: every member takes FState->Lock; a connection is used by one request at a time.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/database.h"

namespace varenda::school {

class TConnectionPool {
 public:
  // key: what a kept connection must have been opened on (connection string and file identity).
  // A kept connection of that key, else a new one (data::OpenConnection, which may throw). The
  // connection returns to the pool when the caller destroys it.
  std::unique_ptr<data::TConnection> Take(const std::string& connectionString, const std::string& key);

  // Drops every idle connection.
  void Clear();

  // Idle connections kept at most; those handed back past it are closed.
  static constexpr size_t kMaxIdle = 8;

  size_t IdleCount() const;

 private:
  struct TState {
    mutable std::mutex Lock;
    std::string Key;                                         // guarded by Lock
    std::vector<std::unique_ptr<data::TConnection>> Idle;    // guarded by Lock
    void GiveBack(const std::string& key, std::unique_ptr<data::TConnection> connection);
  };
  class TPooled;

  std::shared_ptr<TState> FState = std::make_shared<TState>();
};

}  // namespace varenda::school
