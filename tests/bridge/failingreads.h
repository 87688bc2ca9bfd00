// A datasource that fails the reads of one table, as a damaged page or
// another process's lock past the wait does, installed where the modules
// read: while a ScopedFailingReads lives, MainDatasource() on the calling
// thread reads through it. Every read whose statement names the table (as a
// whole word, in any case: in FROM, a join or a sub-select) fails, unless
// it fails on its own first (a table this database lacks is told at
// prepare); other reads and every write go to the session's datasource as
// they are.
// Damaging the table's pages reaches the same reads only when SQLite happens
// to read those pages; this reaches each of them.
//
//   qeltest::ScopedFailingReads failing("BRAND_LANG", qeltest::FailAt::kStep);
//   Reply reply = Call(0x604, request);             // the list's failure form
//   EXPECT_GT(failing.Failures(), 0);                // the read was asked for
#pragma once

#include <cctype>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "database/qelinfoaccess.h"
#include "database/qelquery.h"
#include "database/sqlite/qeldatasourcesqlite.h"

namespace qeltest {

// Where a read of the table fails: its statement does not prepare (SQLite
// reads the schema and meets the lock), or it prepares and its first step
// fails (the table's page is damaged).
enum class FailAt { kPrepare, kStep };
inline void PrintTo(FailAt at, std::ostream* os) {
  *os << (at == FailAt::kPrepare ? "at prepare" : "at step");
}

// Whether sql names word as a whole identifier, in any case.
inline bool NamesWord(const std::string& sql, const std::string& word) {
  auto upper = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  auto isNamePart = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
  const std::string text = upper(sql);
  const std::string name = upper(word);
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const size_t end = at + name.size();
    if ((at == 0 || !isNamePart(text[at - 1])) && (end == text.size() || !isNamePart(text[end]))) return true;
  }
  return false;
}

class FailingReads : public qel::dataspace::qelDatasource {
 public:
  using IQELDatasource = qel::dataspace::IQELDatasource;
  using IQELRecord = qel::dataspace::IQELRecord;
  using IQELQueryDef = qel::dataspace::IQELQueryDef;
  using IQELQueryCursor = qel::dataspace::IQELQueryCursor;
  using CursorPtr = qel::dataspace::CursorPtr;
  using ReadState = qel::dataspace::ReadState;
  template <typename T>
  using StorageRead = qel::dataspace::StorageRead<T>;

  FailingReads(IQELDatasource* session, std::string table, FailAt at)
      : session_(session), table_(std::move(table)), at_(at) {}

  // The reads failed so far.
  int Failures() const { return failures_; }

  bool Open() override { return session_->Open(); }
  void Close() override { session_->Close(); }
  bool IsOpen() override { return session_->IsOpen(); }
  bool AddRecord(const std::string& table, IQELRecord* rec) override {
    return session_->AddRecord(table, rec);
  }
  bool AddRecords(const std::string& table, IQELRecord* rec) override {
    return session_->AddRecords(table, rec);
  }
  bool DeleteRecord(const std::string& table, IQELRecord* rec) override {
    return session_->DeleteRecord(table, rec);
  }
  bool DeleteRecords(const std::string& table, IQELRecord* rec) override {
    return session_->DeleteRecords(table, rec);
  }
  bool ExecDelete(const std::string& table, const std::string& filter, int* changes) override {
    return session_->ExecDelete(table, filter, changes);
  }
  bool UpdateRecord(const std::string& table, IQELRecord* rec) override {
    return session_->UpdateRecord(table, rec);
  }
  bool Query(IQELQueryDef* def, IQELQueryCursor** cursor) override {
    if (cursor == nullptr) return false;
    *cursor = RunQuery(def).value.release();
    return *cursor != nullptr;
  }
  bool Reserved10(void*, void*) override { return false; }
  bool Reserved11(void*, void*) override { return false; }
  bool BeginTransaction() override { return session_->BeginTransaction(); }
  bool InTransaction() override { return session_->InTransaction(); }
  bool Commit() override { return session_->Commit(); }
  bool Rollback() override { return session_->Rollback(); }
  int GetFieldValue(const std::string& table, const std::string& field, const std::string& filter,
                    std::string* value) override {
    StorageRead<std::string> read = ReadFieldValue(table, field, filter);
    if (!read.Found()) return 1;
    if (value != nullptr) *value = std::move(read.value);
    return 0;
  }
  int GetRememberUser(std::string* uid) override {
    return GetFieldValue("USERINFO", "UID", "REMEMBER = 1", uid);
  }
  bool ClearTable(const std::string& table) override { return session_->ClearTable(table); }

  StorageRead<CursorPtr> RunQuery(IQELQueryDef* def) override {
    return Guard(qel::dataspace::qelDatasourceSqlite::BuildSelectSql(def),
                 qel::dataspace::RunQuery(session_, def));
  }
  StorageRead<CursorPtr> QuerySql(const std::string& sql, const std::vector<std::string>& values) override {
    return Guard(sql, qel::dataspace::RunSql(session_, sql, values));
  }
  bool ExecSql(const std::string& sql, const std::vector<std::string>& values, int* changes) override {
    return qel::dataspace::ExecSql(session_, sql, values, changes);
  }
  StorageRead<std::string> ReadFieldValue(const std::string& table, const std::string& field,
                                          const std::string& filter) override {
    StorageRead<std::string> read = qel::dataspace::ReadFieldValue(session_, table, field, filter);
    if (!read.Ran() || !NamesWord(table + " " + field + " " + filter, table_)) return read;
    ++failures_;
    return StorageRead<std::string>{ReadState::kFailed, {}, Message()};
  }
  std::recursive_mutex& WriterMutex() override {
    auto* own = dynamic_cast<qel::dataspace::qelDatasource*>(session_);
    return own != nullptr ? own->WriterMutex() : qelDatasource::WriterMutex();
  }

 private:
  // A cursor whose first step fails.
  class FailedStep : public qel::dataspace::qelQueryCursor {
   public:
    explicit FailedStep(std::string message) : message_(std::move(message)) {}
    bool IsEOF() override { return true; }
    bool MoveNext() override { return false; }
    bool Reset() override { return true; }
    bool GetRecord(IQELRecord*) override { return false; }
    bool CloseCursor() override { return true; }
    qel::dataspace::StorageRead<> Outcome() override {
      return qel::dataspace::StorageRead<>{ReadState::kFailed, {}, message_};
    }

   private:
    std::string message_;
  };

  // What SQLite says for the failure.
  std::string Message() const {
    return at_ == FailAt::kPrepare ? "database is locked" : "database disk image is malformed";
  }

  // The session's outcome for a statement that does not name the table, or
  // that fails on its own (a table this database lacks is told at prepare,
  // before any page is read); else the failure.
  StorageRead<CursorPtr> Guard(const std::string& sql, StorageRead<CursorPtr> read) {
    if (!read.Found() || !NamesWord(sql, table_)) return read;
    ++failures_;
    if (at_ == FailAt::kPrepare) return StorageRead<CursorPtr>{ReadState::kFailed, nullptr, Message()};
    return qel::dataspace::ReadValue<CursorPtr>(std::make_unique<FailedStep>(Message()));
  }

  IQELDatasource* session_;
  std::string table_;
  FailAt at_;
  int failures_ = 0;
};

// FailingReads over the session's datasource, read through on this thread
// while it lives.
class ScopedFailingReads {
 public:
  ScopedFailingReads(const std::string& table, FailAt at)
      : reads_(qel::dataspace::qelInfoAccess::GetInstance()->GetDatasource(), table, at), scoped_(&reads_) {}

  int Failures() const { return reads_.Failures(); }

 private:
  FailingReads reads_;
  qel::dataspace::ScopedMainDatasource scoped_;
};

}  // namespace qeltest
