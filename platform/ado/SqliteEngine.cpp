#include "platform/ado/SqliteEngine.h"

#include "platform/ado/JetSql.h"
#include "platform/vb/Numeric.h"
#include "platform/vb/Regional.h"
#include "platform/vb/VbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <list>
#include <map>
#include <optional>
#include <utility>

#include <sys/stat.h>

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

namespace platform::ado {

namespace {

    const QString isoFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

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

    // --- Registered functions that Jet has and SQLite lacks.

    bool truthOf(sqlite3_value* v)
    {
        switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
            return sqlite3_value_int64(v) != 0;
        case SQLITE_FLOAT:
            return sqlite3_value_double(v) != 0;
        case SQLITE_TEXT: {
            const QString t
                = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v))).trimmed();
            if (t.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
                return true;
            const auto n = vb::Regional::toNumber(t);
            return n && *n != 0;
        }
        default:
            return false;
        }
    }

    void iifFunction(sqlite3_context* context, int, sqlite3_value** argv)
    {
        sqlite3_result_value(context, truthOf(argv[0]) ? argv[1] : argv[2]);
    }

    void isNullFunction(sqlite3_context* context, int, sqlite3_value** argv)
    {
        sqlite3_result_int(context, sqlite3_value_type(argv[0]) == SQLITE_NULL ? -1 : 0);
    }

    // Jet rounds half to even. A money sum arrives as a binary double near a four-decimal value
    // (0.3333 * 3 is 0.99989999...), so it is first brought to that value, as Jet's exact currency
    // sum is, and the tie is decided on it.
    void roundFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
    {
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL
            || (argc > 1 && sqlite3_value_type(argv[1]) == SQLITE_NULL)) {
            sqlite3_result_null(context);
            return;
        }
        const int digits = argc > 1 ? sqlite3_value_int(argv[1]) : 0;
        if (sqlite3_value_numeric_type(argv[0]) == SQLITE_INTEGER && digits >= 0) {
            sqlite3_result_int64(context, sqlite3_value_int64(argv[0]));
            return;
        }
        const double x = sqlite3_value_double(argv[0]);
        if (!std::isfinite(x) || digits > 15 || digits < -15) {
            sqlite3_result_double(context, x);
            return;
        }
        if (digits <= 4 && digits >= -14 && std::fabs(x) < 9e14) {
            const qint64 units = qint64(vb::roundHalfEven(x * 10000.0));
            qint64 step = 1;
            for (int i = digits; i < 4; ++i)
                step *= 10;
            sqlite3_result_double(
                context, double(vb::divideHalfEven(units, step) * step) / 10000.0);
            return;
        }
        sqlite3_result_double(context, vb::roundToDigits(x, digits));
    }

    void readsAsFunction(sqlite3_context* context, int, sqlite3_value** argv);

    void registerFunctions(sqlite3* db)
    {
        const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
        if (sqlite3_create_function_v2(
                db, "iif", 3, flags, nullptr, iifFunction, nullptr, nullptr, nullptr)
                != SQLITE_OK
            || sqlite3_create_function_v2(
                   db, "jet_isnull", 1, flags, nullptr, isNullFunction, nullptr, nullptr, nullptr)
                != SQLITE_OK
            || sqlite3_create_function_v2(db, "jet_reads_as", 3, flags, nullptr, readsAsFunction,
                   nullptr, nullptr, nullptr)
                != SQLITE_OK
            || sqlite3_create_function_v2(
                   db, "round", 1, flags, nullptr, roundFunction, nullptr, nullptr, nullptr)
                != SQLITE_OK
            || sqlite3_create_function_v2(
                   db, "round", 2, flags, nullptr, roundFunction, nullptr, nullptr, nullptr)
                != SQLITE_OK)
            fail(db);
    }

    // --- Types.

    ColumnKind kindOfDeclared(const QString& declared)
    {
        if (declared.isEmpty())
            return ColumnKind::Variant;
        QString d = declared.toUpper();
        if (const qsizetype p = d.indexOf(u'('); p >= 0)
            d.truncate(p);
        d = d.trimmed();
        if (d.contains(QLatin1String("MONEY")) || d.contains(QLatin1String("CURRENCY")))
            return ColumnKind::Money;
        if (d.contains(QLatin1String("DATE")) || d.contains(QLatin1String("TIME")))
            return ColumnKind::Date;
        if (d == QLatin1String("BIT") || d.startsWith(QLatin1String("BOOL"))
            || d == QLatin1String("YESNO") || d == QLatin1String("LOGICAL"))
            return ColumnKind::Bool;
        if (d == QLatin1String("SMALLINT") || d == QLatin1String("TINYINT")
            || d == QLatin1String("SHORT") || d == QLatin1String("BYTE"))
            return ColumnKind::Integer16;
        if (d == QLatin1String("BIGINT"))
            return ColumnKind::Integer64;
        if (d.contains(QLatin1String("INT")) || d == QLatin1String("COUNTER")
            || d == QLatin1String("LONG") || d == QLatin1String("AUTOINCREMENT"))
            return ColumnKind::Integer32;
        if (d == QLatin1String("REAL") || d == QLatin1String("SINGLE"))
            return ColumnKind::Single;
        if (d.contains(QLatin1String("FLOA")) || d.contains(QLatin1String("DOUB"))
            || d.contains(QLatin1String("NUMERIC")) || d.contains(QLatin1String("DECIMAL"))
            || d == QLatin1String("NUMBER"))
            return ColumnKind::Double;
        if (d.contains(QLatin1String("CHAR")) || d.contains(QLatin1String("TEXT"))
            || d.contains(QLatin1String("CLOB")) || d == QLatin1String("MEMO")
            || d == QLatin1String("STRING"))
            return ColumnKind::Text;
        return ColumnKind::Variant;
    }

    // The layout every stored date has, "yyyy-mm-dd hh:mm:ss", read straight from the engine's
    // bytes; false for anything else, which then goes through the general date reading.
    bool storedDate(const unsigned char* t, int size, QDate& date, QTime& time)
    {
        if (!t || size != 19 || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':'
            || t[16] != ':')
            return false;
        int parts[6];
        const int starts[6] = { 0, 5, 8, 11, 14, 17 };
        for (int p = 0; p < 6; ++p) {
            int value = 0;
            for (int i = starts[p]; i < (p == 0 ? 4 : starts[p] + 2); ++i) {
                if (t[i] < '0' || t[i] > '9')
                    return false;
                value = value * 10 + (t[i] - '0');
            }
            parts[p] = value;
        }
        if (!QDate::isValid(parts[0], parts[1], parts[2])
            || !QTime::isValid(parts[3], parts[4], parts[5]))
            return false;
        date = QDate(parts[0], parts[1], parts[2]);
        time = QTime(parts[3], parts[4], parts[5]);
        return true;
    }

    // One stored value, as a result column of a statement or as an argument of a function: the
    // same reading serves rows read and values compared when a row is written back.
    struct ColumnCell {
        sqlite3_stmt* s;
        int col;
        int type() const { return sqlite3_column_type(s, col); }
        qint64 integer() const { return sqlite3_column_int64(s, col); }
        double real() const { return sqlite3_column_double(s, col); }
        // The text first: it may change what the byte count reports.
        const unsigned char* text() const { return sqlite3_column_text(s, col); }
        int bytes() const { return sqlite3_column_bytes(s, col); }
    };
    struct ArgumentCell {
        sqlite3_value* v;
        int type() const { return sqlite3_value_type(v); }
        qint64 integer() const { return sqlite3_value_int64(v); }
        double real() const { return sqlite3_value_double(v); }
        const unsigned char* text() const { return sqlite3_value_text(v); }
        int bytes() const { return sqlite3_value_bytes(v); }
    };

    template <typename Cell> QString textOf(const Cell& cell)
    {
        const auto* bytes = reinterpret_cast<const char*>(cell.text());
        return QString::fromUtf8(bytes, cell.bytes());
    }

    template <typename Cell> void appendText(Rows& out, const Cell& cell)
    {
        const auto* bytes = reinterpret_cast<const char*>(cell.text());
        out.appendUtf8(bytes, cell.bytes());
    }

    // One stored value into `out`, as the column's kind reads it; a stored value the kind cannot
    // take is kept as the engine holds it.
    template <typename Cell> void readCell(Rows& out, const Cell& cell, ColumnKind kind)
    {
        const int storage = cell.type();
        if (storage == SQLITE_NULL)
            return out.appendNull();
        switch (kind) {
        case ColumnKind::Money:
            try {
                if (storage == SQLITE_INTEGER)
                    return out.appendMoney(Money::fromInteger(cell.integer()));
                if (storage == SQLITE_FLOAT)
                    return out.appendMoney(Money::fromDouble(cell.real()));
                return out.appendMoney(
                    Money::fromUnits(vb::Regional::textToMoneyUnits(textOf(cell))));
            } catch (const VbError&) {
                break;
            }
        case ColumnKind::Date:
            if (storage == SQLITE_TEXT) {
                QDate date;
                QTime time;
                const unsigned char* text = cell.text();
                if (storedDate(text, cell.bytes(), date, time))
                    return out.appendDate(vb::DateTime(date, time));
                if (const auto d = vb::Regional::parseDate(textOf(cell)))
                    return out.appendDate(*d);
            } else if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT) {
                try {
                    return out.appendDate(Value::fromDateSerial(cell.real()));
                } catch (const VbError&) {
                }
            }
            break;
        case ColumnKind::Bool:
            if (storage == SQLITE_INTEGER)
                return out.appendBool(cell.integer() != 0);
            if (storage == SQLITE_FLOAT)
                return out.appendBool(cell.real() != 0);
            try {
                return out.appendBool(Value(textOf(cell)).toBool());
            } catch (const VbError&) {
            }
            break;
        case ColumnKind::Single:
            if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
                return out.appendSingle(float(cell.real()));
            break;
        case ColumnKind::Double:
            if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
                return out.appendDouble(cell.real());
            break;
        case ColumnKind::Text:
            return appendText(out, cell);
        case ColumnKind::Integer16:
        case ColumnKind::Integer32:
        case ColumnKind::Integer64:
        case ColumnKind::Variant:
            break;
        }
        if (storage == SQLITE_INTEGER)
            return out.appendInteger(cell.integer());
        if (storage == SQLITE_FLOAT)
            return out.appendDouble(cell.real());
        appendText(out, cell);
    }

    Value readValue(sqlite3_stmt* s, int col, ColumnKind kind)
    {
        Rows one(1);
        readCell(one, ColumnCell { s, col }, kind);
        return one.value(0, 0);
    }

    QString textOf(sqlite3_stmt* s, int col) { return textOf(ColumnCell { s, col }); }

    // jet_reads_as(stored, original, kind): whether the stored value reads, as a column of that
    // kind reads it, exactly as the original did (Null as Null). A row written back is found by
    // what was read, not by the engine's own comparison: a money column holds a binary double that
    // reads rounded to ten-thousandths, a text column compares without letter case, a truth column
    // may hold 1 where -1 is written.
    void readsAsFunction(sqlite3_context* context, int, sqlite3_value** argv)
    {
        try {
            const auto kind = ColumnKind(sqlite3_value_int(argv[2]));
            Rows two(1);
            readCell(two, ArgumentCell { argv[0] }, kind);
            readCell(two, ArgumentCell { argv[1] }, kind);
            const Value stored = two.value(0, 0);
            const Value original = two.value(1, 0);
            const bool same = stored.isNull() || original.isNull()
                ? stored.isNull() && original.isNull()
                : stored.type() == original.type() && stored == original;
            sqlite3_result_int(context, same ? 1 : 0);
        } catch (const std::exception& e) {
            sqlite3_result_error(context, e.what(), -1);
        }
    }

    // --- Statements.

    class Prepared {
    public:
        Prepared(sqlite3* db, const QString& text, bool checkTail = true)
        {
            const QByteArray utf8 = text.toUtf8();
            const char* tail = nullptr;
            if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &m_stmt, &tail)
                != SQLITE_OK)
                fail(db);
            if (!m_stmt)
                fail(SQLITE_MISUSE,
                    QStringLiteral("无效的 SQL语句；期待 "
                                   "'DELETE'、'INSERT'、'PROCEDURE'、'SELECT'、或 'UPDATE'。"));
            if (checkTail && tail) {
                // One statement per call, as Jet takes it; a second one would run unseen.
                for (const std::vector<SqlToken> rest = tokenizeSql(QString::fromUtf8(tail));
                     const auto& t : rest) {
                    if (t.kind != SqlToken::Space && t.kind != SqlToken::Comment
                        && t.text != u";") {
                        // No destructor runs for a constructor that throws; an unfinalized
                        // statement would keep the closed connection and its file open.
                        sqlite3_finalize(m_stmt);
                        fail(SQLITE_ERROR, QStringLiteral("在 SQL 语句结尾之后找到字符。"));
                    }
                }
            }
        }
        ~Prepared() { sqlite3_finalize(m_stmt); }
        Prepared(const Prepared&) = delete;
        Prepared& operator=(const Prepared&) = delete;
        sqlite3_stmt* get() const { return m_stmt; }
        sqlite3_stmt* release() { return std::exchange(m_stmt, nullptr); }

    private:
        sqlite3_stmt* m_stmt = nullptr;
    };

    // What a select's prepared statement tells of its result: read once, and again only when the
    // engine had to prepare the statement anew (the schema changed under it).
    struct ResultShape {
        std::vector<Column> columns;
        std::vector<ColumnKind> kinds;
        QString table; // the one base table rows write back to; empty: read only
        bool rowIds = false; // the hidden last column is the table's row identity
        // The engine's own column names of the statement it described: a statement prepared anew
        // after a change of the schema has names of its own.
        const char* names = nullptr;
    };

    // A connection's statements kept prepared, by the text the program wrote: a statement that
    // runs again is neither translated nor prepared again, and a select's result shape is not
    // read again. The least recently used one goes when the cache is full. A kept statement is
    // reset after every run, so it holds no lock and no read snapshot.
    class StatementCache {
    public:
        struct Entry {
            sqlite3_stmt* stmt = nullptr;
            bool withRowId = false; // prepared with the row identity asked for last
            std::optional<TranslatedSql> sql; // for a select: what translating found
            ResultShape shape;
        };

        explicit StatementCache(sqlite3* db)
            : m_db(db)
        {
        }
        ~StatementCache() { clear(); }
        StatementCache(const StatementCache&) = delete;
        StatementCache& operator=(const StatementCache&) = delete;

        Entry* find(const QString& text)
        {
            const auto it = m_index.constFind(text);
            if (it == m_index.constEnd())
                return nullptr;
            m_order.splice(m_order.begin(), m_order, *it);
            return &(*it)->second;
        }

        Entry& add(const QString& text, Entry entry)
        {
            if (m_order.size() >= Capacity) {
                m_kept.remove(m_order.back().second.stmt);
                sqlite3_finalize(m_order.back().second.stmt);
                m_index.remove(m_order.back().first);
                m_order.pop_back();
            }
            m_kept.insert(entry.stmt);
            m_order.emplace_front(text, std::move(entry));
            m_index.insert(text, m_order.begin());
            return m_order.front().second;
        }

        void clear()
        {
            for (auto& [text, entry] : m_order)
                sqlite3_finalize(entry.stmt);
            m_order.clear();
            m_index.clear();
            m_kept.clear();
        }

        // Whether a statement of the connection is running: one outside the cache that is still
        // prepared, or a kept one that was not reset.
        bool anyRunning() const
        {
            for (sqlite3_stmt* s = sqlite3_next_stmt(m_db, nullptr); s;
                 s = sqlite3_next_stmt(m_db, s)) {
                if (sqlite3_stmt_busy(s) || !m_kept.contains(s))
                    return true;
            }
            return false;
        }

    private:
        static constexpr size_t Capacity = 64;
        using Order = std::list<std::pair<QString, Entry>>;
        sqlite3* m_db;
        Order m_order;
        QHash<QString, Order::iterator> m_index;
        QSet<sqlite3_stmt*> m_kept;
    };

    StatementCache::Entry entryOf(sqlite3_stmt* s)
    {
        StatementCache::Entry entry;
        entry.stmt = s;
        return entry;
    }

    // Resets a kept statement however its run ends.
    class Run {
    public:
        explicit Run(sqlite3_stmt* s)
            : m_stmt(s)
        {
        }
        ~Run() { sqlite3_reset(m_stmt); }
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

    private:
        sqlite3_stmt* m_stmt;
    };

    void bindValue(sqlite3* db, sqlite3_stmt* s, int index, const Value& v)
    {
        int rc = SQLITE_OK;
        switch (v.type()) {
        case ValueType::Empty:
        case ValueType::Null:
            rc = sqlite3_bind_null(s, index);
            break;
        case ValueType::Integer:
            rc = sqlite3_bind_int64(s, index, v.toInt64());
            break;
        case ValueType::Float:
            rc = sqlite3_bind_double(s, index, v.toDouble());
            break;
        case ValueType::Money:
            rc = sqlite3_bind_double(s, index, v.toMoney().toDouble());
            break;
        case ValueType::Bool:
            rc = sqlite3_bind_int(s, index, v.toBool() ? -1 : 0);
            break;
        case ValueType::Date: {
            const QByteArray iso = v.toDate().toString(isoFormat).toUtf8();
            rc = sqlite3_bind_text(s, index, iso.constData(), int(iso.size()), SQLITE_TRANSIENT);
            break;
        }
        case ValueType::Text: {
            const QByteArray utf8 = v.toString().toUtf8();
            rc = sqlite3_bind_text(s, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            break;
        }
        }
        if (rc != SQLITE_OK)
            fail(db);
    }

    void bindAll(sqlite3* db, sqlite3_stmt* s, const std::vector<Value>& params)
    {
        if (sqlite3_bind_parameter_count(s) != int(params.size()))
            throw VbError(vberr::ParameterCountMismatch);
        for (size_t i = 0; i < params.size(); ++i)
            bindValue(db, s, int(i) + 1, params[i]);
    }

    void runToEnd(sqlite3* db, sqlite3_stmt* s)
    {
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) { }
        if (rc != SQLITE_DONE)
            fail(db);
    }

    // The statements in one transaction of their own: all of them, or none when one fails.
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

    // The file a path names now, by device and inode; none when it names no file.
    std::optional<std::pair<dev_t, ino_t>> fileIdentity(const QByteArray& path)
    {
        struct stat st { };
        if (::stat(path.constData(), &st) != 0)
            return std::nullopt;
        return std::pair(st.st_dev, st.st_ino);
    }

    class SqliteEngine : public Engine {
    public:
        SqliteEngine(sqlite3* db, QString databaseFile, QByteArray file)
            : m_db(db)
            , m_databaseFile(std::move(databaseFile))
            , m_file(std::move(file))
            , m_identity(fileIdentity(m_file))
            , m_statements(db)
        {
        }
        ~SqliteEngine() override
        {
            m_statements.clear();
            sqlite3_close_v2(m_db);
            releaseDatabaseShared(m_databaseFile);
        }

        // A transaction left open is rolled back, as closing would; a statement still prepared
        // means the engine is in use elsewhere and is not pooled. A pooled engine keeps its hold
        // on the lock, so taking it back costs no file work.
        bool park() noexcept override
        {
            try {
                if (m_statements.anyRunning())
                    return false;
                if (!sqlite3_get_autocommit(m_db)
                    && sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK)
                    return false;
                return true;
            } catch (...) {
                return false;
            }
        }

        // The pooled handle still reads the file it opened; a file since replaced or removed (a
        // test's cleanup, a tool outside the program) needs a new opening, which also reports its
        // loss. Restore and compaction empty the pool first.
        bool resume() noexcept override
        {
            try {
                return m_identity && fileIdentity(m_file) == m_identity;
            } catch (...) {
                return false;
            }
        }

        qint64 execute(const Statement& statement) override
        {
            const QString key = u'e' + statement.text;
            StatementCache::Entry* kept = m_statements.find(key);
            if (!kept) {
                Prepared p(m_db, translateJetSql(statement.text).text);
                kept = &m_statements.add(key, entryOf(p.release()));
            }
            sqlite3_stmt* s = kept->stmt;
            const Run run(s);
            bindAll(m_db, s, statement.params);
            runToEnd(m_db, s);
            return sqlite3_column_count(s) == 0 ? sqlite3_changes(m_db) : 0;
        }

        QueryResult query(const Statement& statement) override
        {
            StatementCache::Entry& kept = preparedSelect(statement.text);
            sqlite3_stmt* s = kept.stmt;
            const Run run(s);
            bindAll(m_db, s, statement.params);
            QueryResult result;
            // The columns are asked for after the first step: a kept statement learns of a
            // change of the schema only when it runs, and is then prepared anew.
            int rc = sqlite3_step(s);
            if (rc != SQLITE_ROW && rc != SQLITE_DONE)
                fail(m_db);
            const int count = sqlite3_column_count(s) - (kept.withRowId ? 1 : 0);
            if (count <= 0) {
                while (rc == SQLITE_ROW)
                    rc = sqlite3_step(s);
                if (rc != SQLITE_DONE)
                    fail(m_db);
                return result;
            }
            const ResultShape& shape = shapeOf(kept, count);
            result.hasRows = true;
            result.columns = shape.columns;
            result.table = shape.table;
            result.rows = Rows(count);
            const ColumnKind* kinds = shape.kinds.data();
            const bool rowIds = shape.rowIds;
            for (; rc == SQLITE_ROW; rc = sqlite3_step(s)) {
                for (int c = 0; c < count; ++c)
                    readCell(result.rows, ColumnCell { s, c }, kinds[c]);
                if (rowIds)
                    result.rowIds.push_back(sqlite3_column_int64(s, count));
            }
            if (rc != SQLITE_DONE)
                fail(m_db);
            return result;
        }

        void beginTrans() override { execute(QStringLiteral("BEGIN")); }
        void commitTrans() override { execute(QStringLiteral("COMMIT")); }
        void rollbackTrans() override { execute(QStringLiteral("ROLLBACK")); }

        void insertRow(const QueryResult& shape, Row& row, const std::vector<bool>& assigned,
            qint64& rowId) override
        {
            requireTable(shape);
            const Statement insert
                = insertStatement(quoteName(shape.table), shape, row, assigned, quoteName);
            sqlite3_stmt* s = preparedOwn(insert.text);
            {
                const Run run(s);
                bindAll(m_db, s, insert.params);
                runToEnd(m_db, s);
            }
            rowId = sqlite3_last_insert_rowid(m_db);
            reread(shape, row, rowId);
        }

        void updateRow(const QueryResult& shape, const Row& original, Row& row,
            const std::vector<bool>& assigned, qint64 rowId) override
        {
            requireTable(shape);
            Statement update
                = updateStatement(quoteName(shape.table), shape, row, assigned, quoteName);
            if (update.isEmpty())
                return;
            // Optimistic locking: the row is the one with its identity that still holds what was
            // read in the columns being changed; without an identity, in every column. Another
            // station's change since then leaves no row to write.
            std::vector<Value>& values = update.params;
            const bool byIdentity = !shape.rowIds.empty();
            QStringList conditions;
            if (byIdentity) {
                conditions << QStringLiteral("rowid=?");
                values.push_back(rowId);
            }
            for (size_t c = 0; c < shape.columns.size(); ++c) {
                const Column& column = shape.columns[c];
                if (column.baseColumn.isEmpty() || (byIdentity && !assigned[c]))
                    continue;
                conditions << QStringLiteral("jet_reads_as(%1,?,%2)")
                                  .arg(quoteName(column.baseColumn))
                                  .arg(int(column.kind));
                values.push_back(original[c]);
            }
            const QString text = update.text + QStringLiteral(" WHERE ")
                + conditions.join(QStringLiteral(" AND "));
            const auto run = [&] {
                sqlite3_stmt* s = preparedOwn(text);
                const Run reset(s);
                bindAll(m_db, s, values);
                runToEnd(m_db, s);
                return sqlite3_changes(m_db);
            };
            int changed = 0;
            if (byIdentity) {
                // The identity finds one row at most: the statement alone, committed or rolled
                // back whole by the engine when the caller has no transaction.
                changed = run();
            } else {
                // Any count but one row is undone: rows that only look alike must not all change.
                // Without a transaction of the caller's the savepoint begins one and its release
                // commits it; a release that fails (another copy reading past the busy time-out)
                // would leave that transaction open, holding the write lock, with every later
                // statement of the connection inside it and lost when the connection goes. It is
                // rolled back before the failure is reported.
                const bool ownTransaction = sqlite3_get_autocommit(m_db) != 0;
                execute(QStringLiteral("SAVEPOINT write_back"));
                try {
                    std::optional<VbError> failure;
                    try {
                        changed = run();
                    } catch (const VbError& e) {
                        failure = e;
                    }
                    if (failure || changed != 1)
                        execute(QStringLiteral("ROLLBACK TO write_back"));
                    execute(QStringLiteral("RELEASE write_back"));
                    if (failure)
                        throw *failure;
                } catch (...) {
                    if (ownTransaction && !sqlite3_get_autocommit(m_db))
                        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
                    throw;
                }
            }
            if (changed != 1)
                throw VbError(vberr::RowNotLocated);
            if (!shape.rowIds.empty())
                reread(shape, row, rowId);
        }

    private:
        // A select's statement, kept. A plain select of one table asks for the table's row
        // identity as a hidden last column, so rows write back by it.
        StatementCache::Entry& preparedSelect(const QString& text)
        {
            const QString key = u'q' + text;
            if (StatementCache::Entry* kept = m_statements.find(key))
                return *kept;
            TranslatedSql sql = translateJetSql(text);
            std::unique_ptr<Prepared> p;
            bool withRowId = false;
            if (!sql.singleTable.isEmpty()) {
                try {
                    p = std::make_unique<Prepared>(m_db,
                        sql.text.left(sql.selectListEnd) + QStringLiteral(", rowid ")
                            + sql.text.mid(sql.selectListEnd));
                    withRowId = true;
                } catch (const VbError&) {
                    // A table without a rowid, or a column of that name: the statement as written.
                }
            }
            if (!p)
                p = std::make_unique<Prepared>(m_db, sql.text);
            StatementCache::Entry entry = entryOf(p->release());
            entry.withRowId = withRowId;
            entry.sql = std::move(sql);
            return m_statements.add(key, std::move(entry));
        }

        // A statement in the engine's own spelling (a row written back, read back), kept.
        sqlite3_stmt* preparedOwn(const QString& text)
        {
            const QString key = u'r' + text;
            if (StatementCache::Entry* kept = m_statements.find(key))
                return kept->stmt;
            Prepared p(m_db, text);
            return m_statements.add(key, entryOf(p.release())).stmt;
        }

        // The result's columns as the statement describes them, read again only after the
        // engine prepared it anew (it does so by itself when the schema changed).
        const ResultShape& shapeOf(StatementCache::Entry& kept, int count)
        {
            sqlite3_stmt* s = kept.stmt;
            const char* names = sqlite3_column_name(s, 0);
            ResultShape& shape = kept.shape;
            if (shape.names == names && int(shape.columns.size()) == count)
                return shape;
            shape = ResultShape();
            QString table;
            bool oneTable = true;
            for (int c = 0; c < count; ++c) {
                Column column;
                column.name = QString::fromUtf8(sqlite3_column_name(s, c));
                column.declaredType = QString::fromUtf8(sqlite3_column_decltype(s, c)).toUpper();
                column.kind = kindOfDeclared(column.declaredType);
                const char* origin = sqlite3_column_origin_name(s, c);
                const char* tableName = sqlite3_column_table_name(s, c);
                if (origin && tableName) {
                    column.baseColumn = QString::fromUtf8(origin);
                    const QString t = QString::fromUtf8(tableName);
                    if (table.isEmpty())
                        table = t;
                    else if (t.compare(table, Qt::CaseInsensitive) != 0)
                        oneTable = false;
                }
                shape.kinds.push_back(column.kind);
                shape.columns.push_back(std::move(column));
            }
            shape.rowIds = kept.withRowId && oneTable && isRowIdentity(s, count, table);
            if (oneTable && kept.sql && !kept.sql->singleTable.isEmpty() && !table.isEmpty())
                shape.table = table;
            shape.names = names;
            return shape;
        }

        static void requireTable(const QueryResult& shape)
        {
            if (shape.table.isEmpty())
                throw VbError(vberr::NotUpdatable);
        }

        // The hidden column is the table's row identity, not a column that happens to be named so.
        bool isRowIdentity(sqlite3_stmt* s, int col, const QString& table) const
        {
            const char* t = sqlite3_column_table_name(s, col);
            const char* origin = sqlite3_column_origin_name(s, col);
            if (!t || !origin || table.compare(QString::fromUtf8(t), Qt::CaseInsensitive) != 0)
                return false;
            const char* type = nullptr;
            int primaryKey = 0;
            if (sqlite3_table_column_metadata(
                    m_db, nullptr, t, origin, &type, nullptr, nullptr, &primaryKey, nullptr)
                != SQLITE_OK)
                return false;
            return primaryKey && type
                && QString::fromUtf8(type).compare(QLatin1String("INTEGER"), Qt::CaseInsensitive)
                == 0;
        }

        // The row as stored: assigned numbers, defaults and the storage's own rounding.
        void reread(const QueryResult& shape, Row& row, qint64 rowId)
        {
            QStringList names;
            std::vector<int> columns;
            for (size_t c = 0; c < shape.columns.size(); ++c) {
                if (!shape.columns[c].baseColumn.isEmpty()) {
                    names << quoteName(shape.columns[c].baseColumn);
                    columns.push_back(int(c));
                }
            }
            if (names.isEmpty())
                return;
            sqlite3_stmt* s = preparedOwn(QStringLiteral("SELECT %1 FROM %2 WHERE rowid=?")
                                              .arg(names.join(u','), quoteName(shape.table)));
            const Run run(s);
            bindAll(m_db, s, { Value(rowId) });
            const int rc = sqlite3_step(s);
            if (rc == SQLITE_ROW) {
                for (size_t i = 0; i < columns.size(); ++i)
                    row[columns[i]] = readValue(s, int(i), shape.columns[columns[i]].kind);
            } else if (rc != SQLITE_DONE) {
                fail(m_db);
            }
        }

        sqlite3* m_db;
        QString m_databaseFile;
        QByteArray m_file;
        std::optional<std::pair<dev_t, ino_t>> m_identity;
        StatementCache m_statements;
    };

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

    QByteArray keyMaterial(const QString& password)
    {
        if (isRawKey(password))
            return "x'" + password.toLatin1() + "'";
        return password.toUtf8();
    }

    // Opened with `flags` and keyed (an empty password keys nothing). The key is checked only when
    // a page is read: one query finds a file with another key, a plain unencrypted file or a file
    // that is no database at all (SQLite's 26) now.
    sqlite3* openProbed(
        const QByteArray& name, int flags, const QString& password, int timeoutSeconds)
    {
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(name.constData(), &db, flags, nullptr);
        if (rc != SQLITE_OK) {
            const VbError error(
                rc, QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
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

    // Without `create` a missing file fails (SQLite's 14) and nothing is made; with it the file
    // must not exist yet. `attachNew` lets an attached database be created while the main one must
    // exist.
    sqlite3* openKeyed(const QString& file, const QString& password, int timeoutSeconds,
        bool create, bool attachNew = false)
    {
        if (create && QFileInfo::exists(file))
            throw VbError(vberr::FileAlreadyExists);
        const bool mayCreate = create || (attachNew && QFileInfo::exists(file));
        const int flags = SQLITE_OPEN_READWRITE | (mayCreate ? SQLITE_OPEN_CREATE : 0);
        sqlite3* db = openProbed(QFile::encodeName(file), flags, password, timeoutSeconds);
        try {
            useRollbackJournal(db);
            registerFunctions(db);
        } catch (...) {
            sqlite3_close_v2(db);
            throw;
        }
        return db;
    }

}

// Checked by hand: the first regular expression of a process costs more than opening the file.
bool isRawKey(QStringView password)
{
    return password.size() == 64 && std::all_of(password.begin(), password.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

std::unique_ptr<Engine> openSqliteEngine(
    const QString& file, const QString& password, int timeoutSeconds, bool create)
{
    const QString path = QFileInfo(file).absoluteFilePath();
    // The lock first: a restore or compaction of another copy of the program may be replacing the
    // file, and the file is opened only once that is done.
    holdDatabaseShared(path, timeoutSeconds);
    sqlite3* db = nullptr;
    try {
        db = openKeyed(file, password, timeoutSeconds, create);
        return std::make_unique<SqliteEngine>(db, path, QFile::encodeName(path));
    } catch (...) {
        sqlite3_close_v2(db);
        releaseDatabaseShared(path);
        throw;
    }
}

void compactSqliteDatabase(
    const QString& source, const QString& destination, const QString& password)
{
    if (QFileInfo::exists(destination))
        throw VbError(vberr::DatabaseExists);
    sqlite3* db = openKeyed(source, password, 30, false, true);
    try {
        {
            Prepared attach(db, QStringLiteral("ATTACH DATABASE ? AS compacted KEY ?"));
            bindAll(db, attach.get(),
                { Value(QFileInfo(destination).absoluteFilePath()),
                    Value(QString::fromUtf8(keyMaterial(password))) });
            runToEnd(db, attach.get());
        }
        // One transaction: the export reads one snapshot of the source, whatever other connections
        // write meanwhile.
        runInOneTransaction(db, { QStringLiteral("SELECT sqlcipher_export('compacted')") });
        Prepared detach(db, QStringLiteral("DETACH DATABASE compacted"));
        runToEnd(db, detach.get());
    } catch (...) {
        sqlite3_close_v2(db);
        QFile::remove(destination);
        throw;
    }
    sqlite3_close_v2(db);
}

void backupSqliteDatabase(
    const QString& source, const QString& destination, const QString& password)
{
    if (QFileInfo::exists(destination))
        throw VbError(vberr::DatabaseExists);
    sqlite3* from = openKeyed(source, password, 30, false);
    try {
        // A read transaction holds the engine's shared lock: no writer can change the file until
        // it ends (a writer left half-done by a crash is rolled back as the lock is taken), so the
        // file's encrypted pages are copied as one consistent state under the same key.
        Prepared begin(from, QStringLiteral("BEGIN"));
        runToEnd(from, begin.get());
        Prepared read(from, QStringLiteral("SELECT count(*) FROM sqlite_master"));
        runToEnd(from, read.get());
        const bool copied = QFile::copy(source, destination);
        sqlite3_exec(from, "COMMIT", nullptr, nullptr, nullptr);
        if (!copied)
            throw VbError(vberr::PathNotFound, QStringLiteral("无法写入文件：") + destination);
    } catch (...) {
        sqlite3_close_v2(from);
        QFile::remove(destination);
        throw;
    }
    sqlite3_close_v2(from);
}

namespace {

    // --- A file's schema judged against the program's own.

    // The engine folds letter case of names and keywords in ASCII only; other letters stay as
    // they are, so no wider folding may make two names equal that the engine keeps apart.
    QByteArray asciiLower(QByteArray text)
    {
        for (char& c : text) {
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        }
        return text;
    }

    QString asciiLower(const QString& text) { return QString::fromUtf8(asciiLower(text.toUtf8())); }

    bool isSqlDigit(unsigned char c) { return c >= '0' && c <= '9'; }

    bool isSqlHexDigit(unsigned char c)
    {
        return isSqlDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    // The engine's identifier characters: ASCII letters and digits, "_", "$" and every byte of a
    // multi-byte character (a full-width blank too is part of a name, never a separator).
    bool isSqlIdChar(unsigned char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isSqlDigit(c) || c == '_'
            || c == '$' || c >= 0x80;
    }

    bool isSqlKeyword(const QByteArray& upper)
    {
        static const QSet<QByteArray> keywords = [] {
            QSet<QByteArray> set;
            for (const char* word : { "ABORT", "ACTION", "ADD", "AFTER", "ALL", "ALTER", "ALWAYS",
                     "ANALYZE", "AND", "AS", "ASC", "ATTACH", "AUTOINCREMENT", "BEFORE", "BEGIN",
                     "BETWEEN", "BY", "CASCADE", "CASE", "CAST", "CHECK", "COLLATE", "COLUMN",
                     "COMMIT", "CONFLICT", "CONSTRAINT", "CREATE", "CROSS", "CURRENT",
                     "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "DATABASE", "DEFAULT",
                     "DEFERRABLE", "DEFERRED", "DELETE", "DESC", "DETACH", "DISTINCT", "DO", "DROP",
                     "EACH", "ELSE", "END", "ESCAPE", "EXCEPT", "EXCLUDE", "EXCLUSIVE", "EXISTS",
                     "EXPLAIN", "FAIL", "FILTER", "FIRST", "FOLLOWING", "FOR", "FOREIGN", "FROM",
                     "FULL", "GENERATED", "GLOB", "GROUP", "GROUPS", "HAVING", "IF", "IGNORE",
                     "IMMEDIATE", "IN", "INDEX", "INDEXED", "INITIALLY", "INNER", "INSERT",
                     "INSTEAD", "INTERSECT", "INTO", "IS", "ISNULL", "JOIN", "KEY", "LAST", "LEFT",
                     "LIKE", "LIMIT", "MATCH", "MATERIALIZED", "NATURAL", "NO", "NOT", "NOTHING",
                     "NOTNULL", "NULL", "NULLS", "OF", "OFFSET", "ON", "OR", "ORDER", "OTHERS",
                     "OUTER", "OVER", "PARTITION", "PLAN", "PRAGMA", "PRECEDING", "PRIMARY",
                     "QUERY", "RAISE", "RANGE", "RECURSIVE", "REFERENCES", "REGEXP", "REINDEX",
                     "RELEASE", "RENAME", "REPLACE", "RESTRICT", "RETURNING", "RIGHT", "ROLLBACK",
                     "ROW", "ROWS", "SAVEPOINT", "SELECT", "SET", "TABLE", "TEMP", "TEMPORARY",
                     "THEN", "TIES", "TO", "TRANSACTION", "TRIGGER", "UNBOUNDED", "UNION", "UNIQUE",
                     "UPDATE", "USING", "VACUUM", "VALUES", "VIEW", "VIRTUAL", "WHEN", "WHERE",
                     "WINDOW", "WITH", "WITHOUT" })
                set.insert(QByteArray(word));
            return set;
        }();
        return keywords.contains(upper);
    }

    // One token of a stored definition, spelled one way whatever way the file spells it: keywords
    // in upper case, names unquoted and in lower case, literals exactly as they stand. The kind
    // leads, so a quoted "COLLATE" stays a name and never reads as the keyword, and a quoted "0" is
    // no number. `begin` and `end` are the token's bytes in the stored text.
    struct DefinitionToken {
        QByteArray canonical;
        qsizetype begin;
        qsizetype end;
        bool operator==(const DefinitionToken& other) const { return canonical == other.canonical; }
    };
    using Definition = std::vector<DefinitionToken>;

    // The stored text of a definition taken apart as the engine's tokenizer takes it apart; blanks
    // and comments go.
    Definition definitionTokens(const QByteArray& sql)
    {
        Definition out;
        const qsizetype n = sql.size();
        const auto at = [&](qsizetype k) { return k < n ? uchar(sql[k]) : uchar(0); };
        qsizetype i = 0;
        while (i < n) {
            const uchar c = at(i);
            const qsizetype start = i;
            QByteArray canonical;
            if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
                ++i;
                continue;
            }
            if (c == '-' && at(i + 1) == '-') {
                while (i < n && at(i) != '\n')
                    ++i;
                continue;
            }
            if (c == '/' && at(i + 1) == '*') {
                const qsizetype close = sql.indexOf("*/", i + 2);
                i = close < 0 ? n : close + 2;
                continue;
            }
            if (c == '\'' || c == '"' || c == '`' || c == '[') {
                const char close = c == '[' ? ']' : char(c);
                QByteArray content;
                bool closed = false;
                for (++i; i < n;) {
                    if (sql[i] != close) {
                        content += sql[i++];
                        continue;
                    }
                    if (c != '[' && at(i + 1) == uchar(close)) {
                        content += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                if (!closed)
                    canonical = 'X' + sql.mid(start, i - start);
                else if (c == '\'')
                    canonical = 'S' + content;
                else
                    canonical = 'I' + asciiLower(content);
            } else if ((c == 'x' || c == 'X') && at(i + 1) == '\'') {
                i += 2;
                while (i < n && at(i) != '\'')
                    ++i;
                canonical = i < n ? 'B' + asciiLower(sql.mid(start + 2, i - start - 2))
                                  : 'X' + sql.mid(start);
                i = std::min(n, i + 1);
            } else if (isSqlDigit(c) || (c == '.' && isSqlDigit(at(i + 1)))) {
                if (c == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X')
                    && isSqlHexDigit(at(i + 2))) {
                    for (i += 2; isSqlHexDigit(at(i));)
                        ++i;
                } else {
                    while (isSqlDigit(at(i)))
                        ++i;
                    if (at(i) == '.') {
                        for (++i; isSqlDigit(at(i));)
                            ++i;
                    }
                    if ((at(i) == 'e' || at(i) == 'E')
                        && (isSqlDigit(at(i + 1))
                            || ((at(i + 1) == '+' || at(i + 1) == '-') && isSqlDigit(at(i + 2))))) {
                        for (i += 2; isSqlDigit(at(i));)
                            ++i;
                    }
                }
                bool illegal = false;
                for (; isSqlIdChar(at(i)); ++i)
                    illegal = true;
                canonical = (illegal ? 'X' : 'N') + asciiLower(sql.mid(start, i - start));
            } else if (isSqlIdChar(c) && c != '$' && !isSqlDigit(c)) {
                while (isSqlIdChar(at(i)))
                    ++i;
                const QByteArray word = sql.mid(start, i - start);
                const QByteArray upper = word.toUpper();
                canonical = isSqlKeyword(upper) ? 'K' + upper : 'I' + asciiLower(word);
            } else if (c == '?' || c == ':' || c == '@' || c == '#' || c == '$') {
                for (++i; c == '?' ? isSqlDigit(at(i)) : isSqlIdChar(at(i));)
                    ++i;
                canonical = 'V' + sql.mid(start, i - start);
            } else {
                static const char* const pairs[]
                    = { "||", "<=", ">=", "<>", "!=", "==", "<<", ">>" };
                qsizetype length = 1;
                for (const char* pair : pairs) {
                    if (c == uchar(pair[0]) && at(i + 1) == uchar(pair[1]))
                        length = 2;
                }
                i += length;
                canonical = 'P' + sql.mid(start, length);
            }
            out.push_back({ canonical, start, i });
        }
        return out;
    }

    bool isSymbol(const DefinitionToken& t, char symbol)
    {
        return t.canonical.size() == 2 && t.canonical[0] == 'P' && t.canonical[1] == symbol;
    }

    // A table's definition in parts: what precedes its list, each column and constraint of the
    // list, and what follows the list (WITHOUT ROWID). An index's is one part.
    std::vector<Definition> definitionParts(const Definition& tokens)
    {
        std::vector<Definition> parts(1);
        int depth = 0;
        for (const DefinitionToken& t : tokens) {
            if (isSymbol(t, '(') && depth++ == 0) {
                parts.emplace_back();
                continue;
            }
            if (isSymbol(t, ')') && --depth == 0) {
                parts.emplace_back();
                continue;
            }
            if (isSymbol(t, ',') && depth == 1) {
                parts.emplace_back();
                continue;
            }
            parts.back().push_back(t);
        }
        return parts;
    }

    // A part as the file spells it, blanks made single and cut short enough for a message.
    QString shownPart(const QByteArray& sql, const Definition& part)
    {
        if (part.empty())
            return QString();
        QString text
            = QString::fromUtf8(sql.mid(part.front().begin, part.back().end - part.front().begin))
                  .simplified();
        constexpr qsizetype kShown = 80;
        if (text.size() > kShown)
            text = text.left(kShown) + u'…';
        return text;
    }

    // What a table's definition has that the program's lacks, as the file spells it; failing that,
    // what it lacks of the program's. Any other definition is shown whole.
    QString differences(const QByteArray& sql, const Definition& file,
        const QByteArray& referenceSql, const Definition& reference)
    {
        if (file.empty())
            return QStringLiteral("没有定义文本");
        if (!(file.size() > 1 && file[1].canonical == "KTABLE"))
            return shownPart(sql, file);
        const std::vector<Definition> own = definitionParts(file);
        const std::vector<Definition> program = definitionParts(reference);
        const auto contains = [](const std::vector<Definition>& parts, const Definition& part) {
            return std::find(parts.begin(), parts.end(), part) != parts.end();
        };
        QStringList shown;
        for (const Definition& part : own) {
            if (!part.empty() && !contains(program, part))
                shown << shownPart(sql, part);
        }
        if (shown.isEmpty()) {
            for (const Definition& part : program) {
                if (!part.empty() && !contains(own, part))
                    shown << QStringLiteral("缺少 ") + shownPart(referenceSql, part);
            }
        }
        if (shown.isEmpty())
            return QStringLiteral("次序不同");
        constexpr qsizetype kParts = 3;
        if (shown.size() > kParts)
            shown = shown.mid(0, kParts) << QStringLiteral("……");
        return shown.join(QStringLiteral("；"));
    }

    QStringList pragmaRows(
        sqlite3* db, const QString& pragma, const QString& name, int first, int last)
    {
        Prepared p(db, QStringLiteral("PRAGMA %1(%2)").arg(pragma, quoteName(name)));
        QStringList rows;
        int rc;
        while ((rc = sqlite3_step(p.get())) == SQLITE_ROW) {
            QStringList cells;
            for (int c = first; c <= last; ++c)
                cells << textOf(p.get(), c).toLower();
            rows << cells.join(u' ');
        }
        if (rc != SQLITE_DONE)
            fail(db);
        return rows;
    }

    // One object of the program's schema, as the engine stores it.
    struct SchemaObject {
        QString type;
        QString name;
        QByteArray sql; // empty: the engine's own index of a key, which has no text
        Definition definition;
        QStringList columns; // a table's columns as "name type" lines
        // An index a file may lack: it is made when the file is brought up to date, as start-up
        // does for older files. The planner's statistics may be missing too.
        bool optional = false;
        bool autoincrement = false;
    };

    // The objects of the schema `schemaSql` makes, by name in lower case.
    using SchemaObjects = std::map<QString, SchemaObject>;

    SchemaObjects schemaObjects(sqlite3* db)
    {
        SchemaObjects out;
        Prepared list(db, QStringLiteral("SELECT type, name, sql FROM sqlite_master"));
        int rc;
        while ((rc = sqlite3_step(list.get())) == SQLITE_ROW) {
            SchemaObject o;
            o.type = textOf(list.get(), 0);
            o.name = textOf(list.get(), 1);
            const auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 2));
            o.sql = QByteArray(sql ? sql : "", sqlite3_column_bytes(list.get(), 2));
            o.definition = definitionTokens(o.sql);
            out[asciiLower(o.name)] = std::move(o);
        }
        if (rc != SQLITE_DONE)
            fail(db);
        return out;
    }

    SchemaObjects referenceSchema(const QString& schemaSql)
    {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(db);
            fail(SQLITE_NOMEM, QStringLiteral("out of memory"));
        }
        SchemaObjects out;
        try {
            // The statistics tables as this engine makes them, should a file carry them.
            const QByteArray script = schemaSql.toUtf8() + "\n;ANALYZE;";
            char* message = nullptr;
            if (sqlite3_exec(db, script.constData(), nullptr, nullptr, &message) != SQLITE_OK) {
                const QString text = QString::fromUtf8(message);
                sqlite3_free(message);
                fail(SQLITE_ERROR, text);
            }
            out = schemaObjects(db);
            for (auto& [key, o] : out) {
                if (o.type == u"table")
                    o.columns = pragmaRows(db, QStringLiteral("table_info"), o.name, 1, 2);
                o.optional = (o.type == u"index" && !o.sql.isEmpty())
                    || key.startsWith(QLatin1String("sqlite_stat"));
                o.autoincrement = o.type == u"table"
                    && std::any_of(o.definition.begin(), o.definition.end(),
                        [](const DefinitionToken& t) { return t.canonical == "KAUTOINCREMENT"; });
            }
        } catch (...) {
            sqlite3_close_v2(db);
            throw;
        }
        sqlite3_close_v2(db);
        return out;
    }

    QString kindName(const QString& type)
    {
        if (type == u"table")
            return QStringLiteral("数据表");
        if (type == u"index")
            return QStringLiteral("索引");
        if (type == u"trigger")
            return QStringLiteral("触发器");
        if (type == u"view")
            return QStringLiteral("视图");
        return type;
    }

    // How a file's schema departs from the program's.
    struct SchemaFindings {
        QStringList foreign; // objects the program does not make, or makes otherwise
        QStringList missingTables;
        QStringList missingIndexes; // their statements, to bring the file up to date
    };

    // The whole stored definition of every object is compared, spelled one way, with the one the
    // program makes: columns, types, constraints, collations, defaults, uniqueness, an index's
    // condition, a table without row ids. A definition the program does not make is named with what
    // differs, as the file spells it.
    SchemaFindings compareSchema(sqlite3* db, const SchemaObjects& reference)
    {
        SchemaFindings out;
        const SchemaObjects file = schemaObjects(db);
        for (const auto& [key, o] : file) {
            const auto it = reference.find(key);
            if (it == reference.end() || it->second.type != o.type) {
                out.foreign << kindName(o.type) + u' ' + o.name;
                continue;
            }
            const SchemaObject& own = it->second;
            if (o.definition == own.definition && o.sql.isEmpty() == own.sql.isEmpty())
                continue;
            const QString what = differences(o.sql, o.definition, own.sql, own.definition);
            if (o.type == u"table"
                && pragmaRows(db, QStringLiteral("table_info"), o.name, 1, 2) != own.columns)
                out.foreign << QStringLiteral("列与本软件不同的数据表 %1（%2）").arg(o.name, what);
            else
                out.foreign << QStringLiteral("定义与本软件不同的%1 %2（%3）")
                                   .arg(kindName(o.type), o.name, what);
        }
        for (const auto& [key, o] : reference) {
            if (file.count(key))
                continue;
            if (o.type == u"index" && o.optional)
                out.missingIndexes << QString::fromUtf8(o.sql);
            else if (o.type == u"table" && !o.optional)
                out.missingTables << o.name;
        }
        return out;
    }

    // The program's auto numbers are 32-bit numbers, as they were in the Jet file. A file whose
    // counter (or largest number) leaves less than this many numbers before that limit fails
    // its saves soon after the restore, or at once with "database or disk is full".
    constexpr qint64 kLastAutoNumber = 2147483647;
    constexpr qint64 kAutoNumberRoom = 1000000;

    QStringList exhaustedAutoNumbers(sqlite3* db, const SchemaObjects& reference)
    {
        std::map<QString, QString> found; // lower-case table -> what was found
        const auto judge = [&](const QString& table, sqlite3_stmt* s, int col) {
            const bool integer = sqlite3_column_type(s, col) == SQLITE_INTEGER;
            if (sqlite3_column_type(s, col) == SQLITE_NULL)
                return;
            if (integer && sqlite3_column_int64(s, col) <= kLastAutoNumber - kAutoNumberRoom)
                return;
            found.emplace(asciiLower(table),
                QStringLiteral("自动编号已近上限的数据表 %1（已到 %2）")
                    .arg(table, textOf(s, col).left(40)));
        };
        {
            Prepared counters(db, QStringLiteral("SELECT name, seq FROM sqlite_sequence"));
            int rc;
            while ((rc = sqlite3_step(counters.get())) == SQLITE_ROW)
                judge(textOf(counters.get(), 0), counters.get(), 1);
            if (rc != SQLITE_DONE)
                fail(db);
        }
        for (const auto& [key, o] : reference) {
            if (!o.autoincrement || found.count(key))
                continue;
            Prepared largest(
                db, QStringLiteral("SELECT max(rowid) FROM %1").arg(quoteName(o.name)));
            if (sqlite3_step(largest.get()) != SQLITE_ROW)
                fail(db);
            judge(o.name, largest.get(), 0);
        }
        QStringList out;
        for (const auto& [key, what] : found)
            out << what;
        return out;
    }

    // The engine's full check: every page, every index entry against its row.
    void checkIntegrity(sqlite3* db)
    {
        Prepared check(db, QStringLiteral("PRAGMA integrity_check(20)"));
        QStringList problems;
        int step;
        while ((step = sqlite3_step(check.get())) == SQLITE_ROW) {
            const QString line = textOf(check.get(), 0);
            if (line != u"ok")
                problems << line;
        }
        if (step != SQLITE_DONE)
            fail(db);
        if (!problems.isEmpty())
            throw VbError(
                SQLITE_CORRUPT, QStringLiteral("数据库文件已损坏：") + problems.join(u'；'));
    }

    // A long list of findings is cut short: the user needs to know what the file is, not all of it.
    QString listed(const QStringList& items)
    {
        constexpr qsizetype kListed = 10;
        if (items.size() <= kListed)
            return items.join(u'、');
        return items.mid(0, kListed).join(u'、') + QStringLiteral(" 等 %1 项").arg(items.size());
    }

    void addIndexes(const QString& file, const QString& password, const QStringList& statements)
    {
        sqlite3* db = openKeyed(file, password, 5, false);
        try {
            runInOneTransaction(db, statements);
        } catch (...) {
            sqlite3_close_v2(db);
            throw;
        }
        sqlite3_close_v2(db);
    }

}

void convertToRollbackJournal(const QString& file, const QString& password)
{
    sqlite3_close_v2(openKeyed(file, password, 5, false));
}

int probeSqliteDatabase(const QString& file, const QString& password)
{
    // Immutable: the engine reads the file as it would read a disc, and takes no lock and makes
    // no journal or second file beside it.
    const QByteArray uri
        = "file:" + QFile::encodeName(QFileInfo(file).absoluteFilePath()).toPercentEncoding("/")
        + "?immutable=1";
    sqlite3* db = openProbed(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, password, 0);
    int pageSize = 0;
    try {
        Prepared size(db, QStringLiteral("PRAGMA page_size"));
        if (sqlite3_step(size.get()) != SQLITE_ROW)
            fail(db);
        pageSize = sqlite3_column_int(size.get(), 0);
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    sqlite3_close_v2(db);
    return pageSize;
}

void checkSqliteDatabase(
    const QString& file, const QString& password, const QString& schemaSql, bool addMissingIndexes)
{
    const QFileInfo info(file);
    if (!info.exists())
        throw VbError(vberr::FileNotFound, QStringLiteral("文件不存在：%1").arg(file));
    if (!info.isFile())
        throw VbError(vberr::FileNotFound, QStringLiteral("不是普通文件：%1").arg(file));
    const SchemaObjects reference = referenceSchema(schemaSql);
    sqlite3* db = openProbed(QFile::encodeName(file), SQLITE_OPEN_READONLY, password, 0);
    SchemaFindings findings;
    try {
        // The definitions first: they say what a file is in the program's words, where the
        // integrity check of a foreign definition may fail on it without saying why.
        findings = compareSchema(db, reference);
        if (!findings.missingTables.isEmpty())
            throw VbError(vberr::ItemNotFound,
                QStringLiteral("不是本软件的数据库，缺少数据表：")
                    + listed(findings.missingTables));
        if (!findings.foreign.isEmpty())
            throw VbError(vberr::InvalidProcedureCall,
                QStringLiteral("数据库含有本软件之外的内容：") + listed(findings.foreign));
        const QStringList exhausted = exhaustedAutoNumbers(db, reference);
        if (!exhausted.isEmpty())
            throw VbError(vberr::InvalidProcedureCall,
                QStringLiteral("数据库的自动编号已无余地：") + listed(exhausted));
        checkIntegrity(db);
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    sqlite3_close_v2(db);
    if (addMissingIndexes && !findings.missingIndexes.isEmpty())
        addIndexes(file, password, findings.missingIndexes);
}

}
