#include "platform/ado/SqliteEngine.h"

#include "platform/ado/JetSql.h"
#include "platform/ado/SqliteCalls.h"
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
#include <cstring>
#include <list>
#include <optional>
#include <utility>
#include <vector>

#include <sys/stat.h>

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

namespace platform::ado {

namespace {

    const QString isoFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

    using sqlite::fail;
    using sqlite::keyMaterial;
    using sqlite::openKeyed;
    using sqlite::Prepared;
    using sqlite::quoteName;
    using sqlite::runInOneTransaction;
    using sqlite::runToEnd;
    using sqlite::textOf;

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

}

bool isRawKey(QStringView password) { return sqlite::isRawKey(password); }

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
        registerFunctions(db);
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

namespace {

    // Copies the whole file of `from` into the empty file `to`, reading at offsets only: `from`
    // is shared with the rest of the process and keeps its position.
    bool copyWholeFile(int from, int to)
    {
        loff_t offset = 0;
        for (;;) {
            const ssize_t n = ::copy_file_range(from, &offset, to, nullptr, size_t(1) << 30, 0);
            if (n == 0)
                return true;
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                // Not offered between these two files: the plain way.
                if (offset == 0
                    && (errno == EXDEV || errno == EINVAL || errno == ENOSYS
                        || errno == EOPNOTSUPP))
                    break;
                return false;
            }
        }
        std::vector<char> buffer(size_t(1) << 20);
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(from, buffer.data(), buffer.size(), at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n == 0;
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(to, buffer.data() + done, size_t(n - done));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w < 0)
                    return false;
                done += w;
            }
            at += n;
        }
    }

}

void backupSqliteDatabase(
    const QString& source, const QString& destination, const QString& password)
{
    if (QFileInfo::exists(destination))
        throw VbError(vberr::DatabaseExists);
    sqlite3* from = openKeyed(source, password, 30, false);
    int to = -1;
    try {
        // A read transaction holds the engine's shared lock: no writer can change the file until
        // it ends (a writer left half-done by a crash is rolled back as the lock is taken), so the
        // file's encrypted pages are copied as one consistent state under the same key.
        Prepared begin(from, QStringLiteral("BEGIN"));
        runToEnd(from, begin.get());
        Prepared read(from, QStringLiteral("SELECT count(*) FROM sqlite_master"));
        runToEnd(from, read.get());
        // Read through the descriptor of this process's own hold, which stays open as long as the
        // hold: a descriptor of the database file opened and closed here would take every lock
        // of the process on the file with it, this transaction's and other connections' alike.
        const int held = heldDatabaseDescriptor(source);
        if (held < 0)
            throw VbError(vberr::PathNotFound,
                QStringLiteral("数据库文件在备份开始时已被替换或移走：") + source);
        struct stat st { };
        to = ::open(QFile::encodeName(destination).constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // The copy may be read by whoever may read the database.
        if (to < 0 || ::fstat(held, &st) != 0 || ::fchmod(to, st.st_mode & 0666) != 0
            || !copyWholeFile(held, to))
            throw VbError(vberr::PathNotFound,
                QStringLiteral("无法写入文件：%1（%2）")
                    .arg(destination, QString::fromLocal8Bit(std::strerror(errno))));
        const int closed = ::close(std::exchange(to, -1));
        sqlite3_exec(from, "COMMIT", nullptr, nullptr, nullptr);
        if (closed != 0)
            throw VbError(vberr::PathNotFound, QStringLiteral("无法写入文件：") + destination);
    } catch (...) {
        if (to >= 0)
            ::close(to);
        sqlite3_close_v2(from);
        QFile::remove(destination);
        throw;
    }
    sqlite3_close_v2(from);
}

void convertToRollbackJournal(const QString& file, const QString& password)
{
    sqlite3_close_v2(openKeyed(file, password, 5, false));
}

}
