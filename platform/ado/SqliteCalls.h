#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <utility>

struct sqlite3;
struct sqlite3_stmt;

// How the units of this folder call the engine of the database file (SQLCipher): opening and keying
// a file, preparing and running statements. Failures throw VbError with the engine's code and text.
// For platform/ado alone: the rest of the program reaches the file through a Connection.
namespace platform::ado::sqlite {

[[noreturn]] void fail(sqlite3* db);
[[noreturn]] void fail(int code, const QString& message);

// A name in double quotes, as a statement names a table or column.
QString quoteName(const QString& name);

// A result column of the current row, as text.
QString textOf(sqlite3_stmt* s, int col);

// One prepared statement, finalized with the value. The text holds one statement: anything but
// blanks, comments and ";" after it fails, unless `checkTail` is off.
class Prepared {
public:
    Prepared(sqlite3* db, const QString& text, bool checkTail = true);
    ~Prepared();
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    sqlite3_stmt* get() const { return m_stmt; }
    sqlite3_stmt* release() { return std::exchange(m_stmt, nullptr); }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Steps a statement until it is done; its rows are passed over.
void runToEnd(sqlite3* db, sqlite3_stmt* s);

// The statements in one transaction of their own: all of them, or none when one fails.
void runInOneTransaction(sqlite3* db, const QStringList& statements);

// Whether a password is a raw key: exactly 64 hex digits, nothing around them.
bool isRawKey(QStringView password);

// The key as the engine takes it: a raw key in its x'...' form, any other password as its text.
QByteArray keyMaterial(const QString& password);

// Opened with `flags` and keyed (an empty password keys nothing), and probed by one query, so a
// file with another key, a plain unencrypted file or a file that is no database fails here
// (SQLite's 26).
sqlite3* openProbed(const QByteArray& name, int flags, const QString& password, int timeoutSeconds);

// Opened for reading and writing, keyed, probed and left in the program's journal mode (the
// rollback journal). Without `create` a missing file fails (SQLite's 14) and nothing is made; with
// it the file must not exist yet. `attachNew` lets an attached database be created while the main
// one must exist.
sqlite3* openKeyed(const QString& file, const QString& password, int timeoutSeconds, bool create,
    bool attachNew = false);

}
