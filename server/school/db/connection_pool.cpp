#include "school/db/connection_pool.h"

namespace varenda::school {

// What a request holds: the real connection, handed back to the pool when the request is done.
// The state is shared, so a connection outliving its pool is simply closed.
class TConnectionPool::TPooled final : public data::TConnection {
 public:
  TPooled(std::unique_ptr<data::TConnection> inner, std::weak_ptr<TState> pool, std::string key)
      : FInner(std::move(inner)), FPool(std::move(pool)), FKey(std::move(key)) {}

  ~TPooled() override {
    // A request that ended inside a transaction leaves it to no one: the connection goes.
    if (FInner->InTransaction()) return;
    if (const std::shared_ptr<TState> pool = FPool.lock()) pool->GiveBack(FKey, std::move(FInner));
  }

  std::unique_ptr<data::TQuery> CreateQuery() override { return FInner->CreateQuery(); }
  void BeginTrans() override { FInner->BeginTrans(); }
  void Commit() override { FInner->Commit(); }
  void Rollback() override { FInner->Rollback(); }
  bool InTransaction() const override { return FInner->InTransaction(); }

 private:
  std::unique_ptr<data::TConnection> FInner;
  const std::weak_ptr<TState> FPool;
  const std::string FKey;
};

void TConnectionPool::TState::GiveBack(const std::string& key,
                                       std::unique_ptr<data::TConnection> connection) {
  std::unique_ptr<data::TConnection> closed;  // closed outside the lock
  std::lock_guard lock(Lock);
  if (key != Key || Idle.size() >= kMaxIdle) {
    closed = std::move(connection);
    return;
  }
  Idle.push_back(std::move(connection));
}

std::unique_ptr<data::TConnection> TConnectionPool::Take(const std::string& connectionString,
                                                         const std::string& key) {
  std::unique_ptr<data::TConnection> connection;
  std::vector<std::unique_ptr<data::TConnection>> stale;  // closed outside the lock
  {
    std::lock_guard lock(FState->Lock);
    if (FState->Key != key) {
      stale.swap(FState->Idle);
      FState->Key = key;
    } else if (!FState->Idle.empty()) {
      connection = std::move(FState->Idle.back());
      FState->Idle.pop_back();
    }
  }
  if (!connection) connection = data::OpenConnection(connectionString);
  return std::make_unique<TPooled>(std::move(connection), FState, key);
}

void TConnectionPool::Clear() {
  std::vector<std::unique_ptr<data::TConnection>> stale;
  std::lock_guard lock(FState->Lock);
  stale.swap(FState->Idle);
  FState->Key.clear();
}

size_t TConnectionPool::IdleCount() const {
  std::lock_guard lock(FState->Lock);
  return FState->Idle.size();
}

}  // namespace varenda::school
