#include "platform/ado/SqliteCalls.h"

#include "platform/ado/JetSql.h"
#include "platform/vb/VbError.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

namespace platform::ado::sqlite {

[[noreturn]] void fail(sqlite3* db)
{
    throw VbError(sqlite3_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)));
}

[[noreturn]] void fail(int code, const QString& message) { throw VbError(code, message); }

QString quoteName(const QString& name)
{
    QString n = name;
    n.replace(u'"', QStringLiteral("\"\""));
    return u'"' + n + u'"';
}

QString textOf(sqlite3_stmt* s, int col)
{
    // The text first: it may change what the byte count reports.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(s, col));
}

Prepared::Prepared(sqlite3* db, const QString& text, bool checkTail)
{
    const QByteArray utf8 = text.toUtf8();
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &m_stmt, &tail) != SQLITE_OK)
        fail(db);
    if (!m_stmt)
        fail(SQLITE_MISUSE,
            QStringLiteral("无效的 SQL语句；期待 "
                           "'DELETE'、'INSERT'、'PROCEDURE'、'SELECT'、或 'UPDATE'。"));
    if (checkTail && tail) {
        // One statement per call, as Jet takes it; a second one would run unseen.
        for (const std::vector<SqlToken> rest = tokenizeSql(QString::fromUtf8(tail));
             const auto& t : rest) {
            if (t.kind != SqlToken::Space && t.kind != SqlToken::Comment && t.text != u";") {
                // No destructor runs for a constructor that throws; an unfinalized
                // statement would keep the closed connection and its file open.
                sqlite3_finalize(m_stmt);
                fail(SQLITE_ERROR, QStringLiteral("在 SQL 语句结尾之后找到字符。"));
            }
        }
    }
}

Prepared::~Prepared() { sqlite3_finalize(m_stmt); }

void runToEnd(sqlite3* db, sqlite3_stmt* s)
{
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) { }
    if (rc != SQLITE_DONE)
        fail(db);
}

void runInOneTransaction(sqlite3* db, const QStringList& statements)
{
    {
        Prepared begin(db, QStringLiteral("BEGIN"));
        runToEnd(db, begin.get());
    }
    try {
        for (const QString& statement : statements) {
            Prepared step(db, statement);
            runToEnd(db, step.get());
        }
        Prepared commit(db, QStringLiteral("COMMIT"));
        runToEnd(db, commit.get());
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Checked by hand: the first regular expression of a process costs more than opening the file.
bool isRawKey(QStringView password)
{
    return password.size() == 64 && std::all_of(password.begin(), password.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

QByteArray keyMaterial(const QString& password)
{
    if (isRawKey(password))
        return "x'" + password.toLatin1() + "'";
    return password.toUtf8();
}

namespace {

    // The program's own journal mode, the rollback journal: a file in WAL mode (a restored file, a
    // tool outside the program) keeps committed rows in a second file, which a copy of the main
    // file would miss. Converting needs the file to itself, as every connection converts it first.
    void useRollbackJournal(sqlite3* db)
    {
        Prepared mode(db, QStringLiteral("PRAGMA journal_mode=DELETE"));
        const int rc = sqlite3_step(mode.get());
        if (rc != SQLITE_ROW)
            fail(db);
        const QString now = textOf(mode.get(), 0);
        if (now.compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0)
            fail(SQLITE_BUSY,
                QStringLiteral("数据库文件的日志方式（%"
                               "1）无法改为本软件的方式，请关闭其他使用它的程序后再试。")
                    .arg(now));
    }

}

// The key is checked only when a page is read: the probe's query reads one.
sqlite3* openProbed(const QByteArray& name, int flags, const QString& password, int timeoutSeconds)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(name.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const VbError error(rc, QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
        sqlite3_close_v2(db);
        throw error;
    }
    try {
        if (!password.isEmpty()) {
            const QByteArray key = keyMaterial(password);
            if (sqlite3_key(db, key.constData(), int(key.size())) != SQLITE_OK)
                fail(db);
        }
        sqlite3_busy_timeout(db, timeoutSeconds > 0 ? timeoutSeconds * 1000 : 0);
        Prepared probe(db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
        runToEnd(db, probe.get());
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    return db;
}

sqlite3* openKeyed(
    const QString& file, const QString& password, int timeoutSeconds, bool create, bool attachNew)
{
    if (create && QFileInfo::exists(file))
        throw VbError(vberr::FileAlreadyExists);
    const bool mayCreate = create || (attachNew && QFileInfo::exists(file));
    const int flags = SQLITE_OPEN_READWRITE | (mayCreate ? SQLITE_OPEN_CREATE : 0);
    sqlite3* db = openProbed(QFile::encodeName(file), flags, password, timeoutSeconds);
    try {
        useRollbackJournal(db);
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    return db;
}

}
