#pragma once
// A school database query that stops before the first write (or, when told, the first read or
// write) whose SQL holds a given text, and goes on when the test says so. Lets a test put another
// writer exactly between two steps of a route or of the synchronisation, instead of hoping a sleep
// lands there.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "data/database.h"

namespace varenda::test {

class TPausePoint {
 public:
  enum class TOn { Writes, ReadsAndWrites };

  explicit TPausePoint(std::string sqlText, TOn on = TOn::Writes)
      : FSqlText(std::move(sqlText)), FOnReads(on == TOn::ReadsAndWrites) {}

  // Called by the query before each read or write: stops there the first time the SQL matches.
  void Pass(const std::string& sql, bool write) {
    std::unique_lock lock(FLock);
    if (FArrived || (!write && !FOnReads) || sql.find(FSqlText) == std::string::npos)
      return;
    FArrived = true;
    FChanged.notify_all();
    FChanged.wait(lock, [&] { return FReleased; });
  }

  void WaitForArrival() {
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [&] { return FArrived; });
  }

  void Release() {
    {
      std::lock_guard lock(FLock);
      FReleased = true;
    }
    FChanged.notify_all();
  }

 private:
  const std::string FSqlText;
  const bool FOnReads;
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FArrived = false;   // guarded by FLock
  bool FReleased = false;  // guarded by FLock
};

class TPausingQuery final : public data::TQuery {
 public:
  TPausingQuery(std::unique_ptr<data::TQuery> inner, TPausePoint& pause)
      : FInner(std::move(inner)), FPause(pause) {}

  void SetSQL(std::string sql) override { FInner->SetSQL(std::move(sql)); }
  const std::string& SQL() const override { return FInner->SQL(); }
  void SetParam(std::string_view name, std::string_view text) override {
    FInner->SetParam(name, text);
  }
  void SetParam(std::string_view name, long long value) override { FInner->SetParam(name, value); }
  void SetParamDouble(std::string_view name, double value) override {
    FInner->SetParamDouble(name, value);
  }
  void SetParamBool(std::string_view name, bool value) override {
    FInner->SetParamBool(name, value);
  }
  void SetParamDate(std::string_view name, TDateTime value) override {
    FInner->SetParamDate(name, value);
  }
  void SetParamNull(std::string_view name) override { FInner->SetParamNull(name); }
  void Open() override {
    FPause.Pass(FInner->SQL(), false);
    FInner->Open();
  }
  bool TryOpen() override {
    FPause.Pass(FInner->SQL(), false);
    return FInner->TryOpen();
  }
  void ExecSQL() override {
    FPause.Pass(FInner->SQL(), true);
    FInner->ExecSQL();
  }
  bool TryExecSQL() override {
    FPause.Pass(FInner->SQL(), true);
    return FInner->TryExecSQL();
  }
  long long RowsAffected() const override { return FInner->RowsAffected(); }
  void Close() override { FInner->Close(); }
  bool Active() const override { return FInner->Active(); }
  const std::string& LastError() const override { return FInner->LastError(); }
  bool Eof() const override { return FInner->Eof(); }
  void Next() override { FInner->Next(); }
  int FieldCount() const override { return FInner->FieldCount(); }
  data::TField& Fields(int index) override { return FInner->Fields(index); }
  data::TField* FindField(std::string_view name) override { return FInner->FindField(name); }

 private:
  std::unique_ptr<data::TQuery> FInner;
  TPausePoint& FPause;
};

// A connection whose queries stop at the pause point.
class TPausingConnection final : public data::TConnection {
 public:
  TPausingConnection(std::unique_ptr<data::TConnection> inner, TPausePoint& pause)
      : FInner(std::move(inner)), FPause(pause) {}

  std::unique_ptr<data::TQuery> CreateQuery() override {
    return std::make_unique<TPausingQuery>(FInner->CreateQuery(), FPause);
  }
  void BeginTrans() override { FInner->BeginTrans(); }
  void Commit() override { FInner->Commit(); }
  void Rollback() override { FInner->Rollback(); }
  bool InTransaction() const override { return FInner->InTransaction(); }

 private:
  std::unique_ptr<data::TConnection> FInner;
  TPausePoint& FPause;
};

}  // namespace varenda::test
