/*
 * Runs the program's SQL statements against SQL Server through the unixODBC driver manager. The
 * manager is opened with dlopen on first use and reached only through a table of resolved entry
 * points. openOdbcEngine checks the connection string, builds an OdbcEngine that allocates an
 * environment and connection handle and connects, and wraps it with sqlServerEngine. Each execute
 * or query allocates a fresh statement handle, prepares the text after translateTruthLiterals,
 * binds every parameter into Parameter buffers that live until execution ends, and runs it; query
 * then describes the columns, maps them to ColumnKind and reads every row into Values. Any failing
 * ODBC call becomes a VbError built by fail from the driver's diagnostics.
 */
#include "platform/ado/OdbcEngine.h"

#include "platform/ado/ConnectionOptions.h"
#include "platform/ado/JetSql.h"
#include "platform/ado/SqlServerEngine.h"
#include "platform/vb/VbError.h"

#include <QStringList>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <dlfcn.h>

#include <optional>
#include <string>
#include <type_traits>

namespace platform::ado {

namespace {

    // wide and fromWide reinterpret QString's UTF-16 storage as SQLWCHAR and back, which only
    // works when the two element sizes match, so a build where SQLWCHAR is four bytes stops here.
    static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's wide characters are UTF-16");

    // The driver manager, loaded when the first SQL Server connection opens: a clinic that keeps
    // its books in the database file does not load it at all.
    struct DriverManager {
        // Each member has the exact type of the sql.h function of the same name, so calls through
        // odbc() are checked like ordinary ODBC calls.
        decltype(&::SQLAllocHandle) SQLAllocHandle;
        decltype(&::SQLBindParameter) SQLBindParameter;
        decltype(&::SQLColAttributeW) SQLColAttributeW;
        decltype(&::SQLDescribeColW) SQLDescribeColW;
        decltype(&::SQLDisconnect) SQLDisconnect;
        decltype(&::SQLDriverConnectW) SQLDriverConnectW;
        decltype(&::SQLEndTran) SQLEndTran;
        decltype(&::SQLExecute) SQLExecute;
        decltype(&::SQLFetch) SQLFetch;
        decltype(&::SQLFreeHandle) SQLFreeHandle;
        decltype(&::SQLGetData) SQLGetData;
        decltype(&::SQLGetDiagRecW) SQLGetDiagRecW;
        decltype(&::SQLNumParams) SQLNumParams;
        decltype(&::SQLNumResultCols) SQLNumResultCols;
        decltype(&::SQLPrepareW) SQLPrepareW;
        decltype(&::SQLRowCount) SQLRowCount;
        decltype(&::SQLSetConnectAttr) SQLSetConnectAttr;
        decltype(&::SQLSetEnvAttr) SQLSetEnvAttr;
        decltype(&::SQLSetStmtAttr) SQLSetStmtAttr;
    };

    // The function-local static resolves the table once per process; the language serialises
    // concurrent first calls, and every later call returns the same table. Once every symbol is
    // found, the library handle stays open for the rest of the process.
    const DriverManager& odbc()
    {
        // A failed load throws out of the initialisation, and the next connection tries again.
        static const DriverManager manager = [] {
            // RTLD_NOW resolves the library's own dependencies before dlopen returns, so a broken
            // install fails here rather than mid-query. RTLD_LOCAL keeps its symbols out of the
            // global namespace, leaving the dlsym lookups below as the only way in.
            void* library = dlopen("libodbc.so.2", RTLD_NOW | RTLD_LOCAL);
            if (!library)
                throw VbError(vberr::ProviderNotFound,
                    QStringLiteral(
                        "找不到 ODBC 驱动程序管理器（libodbc.so.2），无法连接 SQL Server：%1")
                        .arg(QString::fromLocal8Bit(dlerror())));
            DriverManager dm {};
            // The deduced reference gives the member's own pointer type for the cast. A name that
            // dlsym cannot find throws ProviderNotFound naming that function.
            const auto load = [library](auto& function, const char* name) {
                function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                    dlsym(library, name));
                if (!function)
                    throw VbError(vberr::ProviderNotFound,
                        QStringLiteral("ODBC 驱动程序管理器缺少函数 %1。")
                            .arg(QLatin1String(name)));
            };
            // A missing function leaves the library loaded but unusable, so it is closed before
            // the error propagates; the static stays uninitialised and the next odbc() call
            // repeats dlopen.
            try {
                load(dm.SQLAllocHandle, "SQLAllocHandle");
                load(dm.SQLBindParameter, "SQLBindParameter");
                load(dm.SQLColAttributeW, "SQLColAttributeW");
                load(dm.SQLDescribeColW, "SQLDescribeColW");
                load(dm.SQLDisconnect, "SQLDisconnect");
                load(dm.SQLDriverConnectW, "SQLDriverConnectW");
                load(dm.SQLEndTran, "SQLEndTran");
                load(dm.SQLExecute, "SQLExecute");
                load(dm.SQLFetch, "SQLFetch");
                load(dm.SQLFreeHandle, "SQLFreeHandle");
                load(dm.SQLGetData, "SQLGetData");
                load(dm.SQLGetDiagRecW, "SQLGetDiagRecW");
                load(dm.SQLNumParams, "SQLNumParams");
                load(dm.SQLNumResultCols, "SQLNumResultCols");
                load(dm.SQLPrepareW, "SQLPrepareW");
                load(dm.SQLRowCount, "SQLRowCount");
                load(dm.SQLSetConnectAttr, "SQLSetConnectAttr");
                load(dm.SQLSetEnvAttr, "SQLSetEnvAttr");
                load(dm.SQLSetStmtAttr, "SQLSetStmtAttr");
            } catch (...) {
                dlclose(library);
                throw;
            }
            return dm;
        }();
        return manager;
    }

    // Borrows the string's own buffer without copying. The pointer is valid only while that
    // QString lives unmodified, so callers pass it straight into a single ODBC call. utf16() is
    // null-terminated, which is what lets callers pass SQL_NTS as the length.
    SQLWCHAR* wide(const QString& text)
    {
        return const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(text.utf16()));
    }

    // length counts UTF-16 code units, not bytes. Callers clamp it to their buffer because drivers
    // report the full length even when they truncated the text.
    QString fromWide(const SQLWCHAR* text, qsizetype length)
    {
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), length);
    }

    // The driver's diagnostics as one failure: its first native error number (or ADO's E_FAIL when
    // it gives none) and its messages, one a line.
    [[noreturn]] void fail(SQLSMALLINT handleType, SQLHANDLE handle)
    {
        // number keeps the first non-zero native code across all records, so a zero on an earlier
        // record does not hide a later one: records with native 0 then 2627 give 2627.
        long number = 0;
        QStringList messages;
        // Diagnostic records are numbered from 1, and SQLGetDiagRecW stops succeeding past the
        // last one, which ends the loop.
        for (SQLSMALLINT i = 1;; ++i) {
            SQLWCHAR state[6] = {};
            SQLINTEGER native = 0;
            // The buffer length of 1024 passed below is in characters. A longer message is
            // truncated while length still reports the full size, hence the clamp to 1023, which
            // leaves the slot for the terminator.
            SQLWCHAR message[1024] = {};
            SQLSMALLINT length = 0;
            const SQLRETURN rc = odbc().SQLGetDiagRecW(
                handleType, handle, i, state, &native, message, 1024, &length);
            if (!SQL_SUCCEEDED(rc))
                break;
            if (number == 0 && native != 0)
                number = native;
            const QString text = fromWide(message, qMin<qsizetype>(length, 1023));
            // Drivers often repeat the same text across records, so duplicates are dropped and
            // each message appears once in the joined description.
            if (!messages.contains(text))
                messages << text;
        }
        // A failure that left no diagnostics still gets a fixed generic description.
        if (messages.isEmpty())
            messages << QStringLiteral("ODBC 驱动程序出现未指明的错误。");
        // A zero native code is replaced by GenericFailure, so callers get a number even when the
        // driver gave none.
        throw VbError(number != 0 ? number : vberr::GenericFailure, messages.join(u'\n'));
    }

    // SQL_SUCCEEDED also accepts SQL_SUCCESS_WITH_INFO. SQL_NO_DATA passes too, so a searched
    // statement that touches no rows does not throw; any other code raises the diagnostics of the
    // given handle.
    void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle)
    {
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
            fail(handleType, handle);
    }

    // The declared type name is consulted only for DECIMAL and NUMERIC, so a money type described
    // as decimal can be told apart. A column described as SQL_DECIMAL with type name MONEY becomes
    // Money, while one named DECIMAL becomes Double. Unlisted types become Variant, which readRow
    // reads as text.
    ColumnKind kindOf(SQLSMALLINT type, const QString& typeName)
    {
        switch (type) {
        case SQL_BIT:
            return ColumnKind::Bool;
        case SQL_TINYINT:
        case SQL_SMALLINT:
            return ColumnKind::Integer16;
        case SQL_INTEGER:
            return ColumnKind::Integer32;
        case SQL_BIGINT:
            return ColumnKind::Integer64;
        case SQL_REAL:
            return ColumnKind::Single;
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return ColumnKind::Double;
        case SQL_DECIMAL:
        case SQL_NUMERIC:
            return typeName.contains(QLatin1String("money"), Qt::CaseInsensitive)
                ? ColumnKind::Money
                : ColumnKind::Double;
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME:
        case SQL_TYPE_TIMESTAMP:
        case SQL_DATETIME:
            return ColumnKind::Date;
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_LONGVARCHAR:
        case SQL_WCHAR:
        case SQL_WVARCHAR:
        case SQL_WLONGVARCHAR:
            return ColumnKind::Text;
        default:
            return ColumnKind::Variant;
        }
    }

    // Buffers of bound parameters; they must stay put until the statement has run.
    struct Parameter {
        // Only the member matching the bound value's type is used. text and ascii must not change
        // after binding, because ODBC keeps pointers into their data.
        std::u16string text;
        std::string ascii;
        qint64 integer = 0;
        double real = 0;
        unsigned char bit = 0;
        SQL_TIMESTAMP_STRUCT timestamp = {};
        // Holds the byte length for text and money, SQL_NULL_DATA for nulls, and stays 0 for
        // fixed-size C types, where ODBC reads only the data buffer.
        SQLLEN indicator = 0;
    };

    // Money columns arrive as text. A string Money::parse rejects (VbError 13 or 6) is kept as the
    // raw text rather than failing the whole row.
    Value moneyOrText(const QString& text)
    {
        try {
            return Money::parse(text);
        } catch (const VbError&) {
            return text;
        }
    }

    // Owns one ODBC handle and frees it on destruction; copying is deleted so each handle is freed
    // once. A failed allocation is reported as out of memory, because there is no handle yet to
    // read diagnostics from.
    class Handle {
    public:
        Handle(SQLSMALLINT type, SQLHANDLE parent)
            : m_type(type)
        {
            if (!SQL_SUCCEEDED(odbc().SQLAllocHandle(type, parent, &m_handle)))
                throw VbError(vberr::OutOfMemory);
        }
        ~Handle() { odbc().SQLFreeHandle(m_type, m_handle); }
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        SQLHANDLE get() const { return m_handle; }

    private:
        SQLSMALLINT m_type;
        SQLHANDLE m_handle = SQL_NULL_HANDLE;
    };

    class OdbcEngine : public Engine {
    public:
        // The order of steps matters. ODBC 3 behaviour must be set on the environment before a
        // connection handle is allocated, and the login timeout must be set before connecting; a
        // non-positive timeout becomes 0, which ODBC treats as none. If connecting throws, the
        // destructor below does not run, but the member destructors free both handles.
        OdbcEngine(const QString& connectionString, int loginTimeout, int commandTimeout)
            : m_env(SQL_HANDLE_ENV, SQL_NULL_HANDLE)
            , m_commandTimeout(commandTimeout)
        {
            odbc().SQLSetEnvAttr(
                m_env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
            m_dbc = std::make_unique<Handle>(SQL_HANDLE_DBC, m_env.get());
            odbc().SQLSetConnectAttr(m_dbc->get(), SQL_ATTR_LOGIN_TIMEOUT,
                reinterpret_cast<SQLPOINTER>(
                    static_cast<SQLULEN>(loginTimeout > 0 ? loginTimeout : 0)),
                0);
            SQLWCHAR out[1024];
            SQLSMALLINT outLength = 0;
            // With SQL_DRIVER_NOPROMPT and a null window handle, a string lacking required
            // keywords fails instead of asking the user.
            const SQLRETURN rc = odbc().SQLDriverConnectW(m_dbc->get(), nullptr,
                wide(connectionString), SQL_NTS, out, 1024, &outLength, SQL_DRIVER_NOPROMPT);
            if (!SQL_SUCCEEDED(rc))
                fail(SQL_HANDLE_DBC, m_dbc->get());
        }

        // A pending manual-commit transaction is rolled back first, since ODBC refuses to
        // disconnect while one is open. Return codes are ignored because a destructor must not
        // throw.
        ~OdbcEngine() override
        {
            if (m_inTransaction)
                odbc().SQLEndTran(SQL_HANDLE_DBC, m_dbc->get(), SQL_ROLLBACK);
            odbc().SQLDisconnect(m_dbc->get());
        }

        // The statement handle and the parameter buffers are locals, so both are released when the
        // call returns. SQLRowCount gives the rows affected; a driver that cannot tell reports -1,
        // which is returned as it is.
        qint64 execute(const Statement& statement) override
        {
            Handle stmt(SQL_HANDLE_STMT, m_dbc->get());
            std::vector<Parameter> buffers;
            run(stmt, statement, buffers);
            SQLLEN count = 0;
            odbc().SQLRowCount(stmt.get(), &count);
            return count;
        }

        // A statement with no result columns yields a result with hasRows false, which
        // Recordset::Open treats as nothing to open. Otherwise the column metadata is read once
        // and every row is fetched into memory before the statement is freed.
        QueryResult query(const Statement& statement) override
        {
            Handle stmt(SQL_HANDLE_STMT, m_dbc->get());
            std::vector<Parameter> buffers;
            run(stmt, statement, buffers);
            QueryResult result;
            SQLSMALLINT count = 0;
            check(odbc().SQLNumResultCols(stmt.get(), &count), SQL_HANDLE_STMT, stmt.get());
            if (count == 0)
                return result;
            result.hasRows = true;
            // Writing rows back needs a single source table. analyseSelect finds it in the
            // statement text, and when it finds none the base-column and identity lookups below
            // are skipped.
            const TranslatedSql shape = analyseSelect(statement.text);
            result.table = shape.singleTable;
            for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(count); ++c) {
                SQLWCHAR name[256] = {};
                SQLSMALLINT nameLength = 0, type = 0, decimals = 0, nullable = 0;
                SQLULEN size = 0;
                check(odbc().SQLDescribeColW(stmt.get(), c, name, 256, &nameLength, &type, &size,
                          &decimals, &nullable),
                    SQL_HANDLE_STMT, stmt.get());
                Column column;
                column.name = fromWide(name, qMin<qsizetype>(nameLength, 255));
                // Stored upper-cased, so a type name reported as money is kept as MONEY.
                column.declaredType = attributeText(stmt.get(), c, SQL_DESC_TYPE_NAME).toUpper();
                column.kind = kindOf(type, column.declaredType);
                if (!result.table.isEmpty()) {
                    const QString base = attributeText(stmt.get(), c, SQL_DESC_BASE_COLUMN_NAME);
                    // An expression column has no base column name, so its result name stands in
                    // for it.
                    column.baseColumn = base.isEmpty() ? column.name : base;
                    SQLLEN autoUnique = SQL_FALSE;
                    odbc().SQLColAttributeW(stmt.get(), c, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0,
                        nullptr, &autoUnique);
                    // The first identity column becomes the key that identifies rows for
                    // write-back, and later ones are ignored. ODBC numbers columns from 1, so c -
                    // 1 is the index into columns.
                    if (autoUnique == SQL_TRUE && result.keyColumn < 0)
                        result.keyColumn = c - 1;
                }
                result.columns.push_back(std::move(column));
            }
            for (;;) {
                const SQLRETURN rc = odbc().SQLFetch(stmt.get());
                // SQL_NO_DATA must be tested before check. check also accepts it, so without this
                // test the loop would read a row that is not there and never end.
                if (rc == SQL_NO_DATA)
                    break;
                check(rc, SQL_HANDLE_STMT, stmt.get());
                result.rows.push_back(readRow(stmt.get(), result.columns));
            }
            // rowIds runs parallel to rows, one id per row, with 0 for a null key. It stays empty
            // without an identity column, and Recordset tests for that before using it.
            if (result.keyColumn >= 0) {
                for (const Row& row : result.rows)
                    result.rowIds.push_back(
                        row[result.keyColumn].isNull() ? 0 : row[result.keyColumn].toInt64());
            }
            return result;
        }

        void beginTrans() override
        {
            // With autocommit off, the next statement implicitly opens a transaction.
            // m_inTransaction is set only after the attribute change succeeds, so the destructor
            // rolls back only a real transaction.
            check(odbc().SQLSetConnectAttr(m_dbc->get(), SQL_ATTR_AUTOCOMMIT,
                      reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                SQL_HANDLE_DBC, m_dbc->get());
            m_inTransaction = true;
        }

        void commitTrans() override { endTransaction(SQL_COMMIT); }
        void rollbackTrans() override { endTransaction(SQL_ROLLBACK); }

    private:
        void endTransaction(SQLSMALLINT completion)
        {
            // check throws before the flag clears, so a failed commit leaves the transaction
            // marked and the destructor still rolls it back. On success, autocommit is restored so
            // later statements commit one by one.
            check(odbc().SQLEndTran(SQL_HANDLE_DBC, m_dbc->get(), completion), SQL_HANDLE_DBC,
                m_dbc->get());
            m_inTransaction = false;
            odbc().SQLSetConnectAttr(m_dbc->get(), SQL_ATTR_AUTOCOMMIT,
                reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        }

        // SQLColAttributeW measures this buffer in bytes both ways: sizeof(text) goes in, and the
        // returned length is divided by sizeof(SQLWCHAR), then clamped to 255 characters. A failed
        // call yields an empty string, which callers take as no value.
        static QString attributeText(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field)
        {
            SQLWCHAR text[256] = {};
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(odbc().SQLColAttributeW(
                    stmt, column, field, text, sizeof(text), &length, nullptr)))
                return {};
            return fromWide(text, qMin<qsizetype>(length / qsizetype(sizeof(SQLWCHAR)), 255));
        }

        void run(const Handle& stmt, const Statement& statement, std::vector<Parameter>& buffers)
        {
            // The query timeout has to be set before execution, and 0 means none. Parameters bind
            // by position: params[i] goes to the marker i + 1.
            odbc().SQLSetStmtAttr(stmt.get(), SQL_ATTR_QUERY_TIMEOUT,
                reinterpret_cast<SQLPOINTER>(
                    static_cast<SQLULEN>(m_commandTimeout > 0 ? m_commandTimeout : 0)),
                0);
            // SQL Server takes the program's statements as they stand but for the truth literals.
            check(odbc().SQLPrepareW(
                      stmt.get(), wide(translateTruthLiterals(statement.text).text), SQL_NTS),
                SQL_HANDLE_STMT, stmt.get());
            SQLSMALLINT expected = 0;
            // The count is compared only when the driver can report its marker count; otherwise a
            // mismatch is left to SQLExecute.
            if (SQL_SUCCEEDED(odbc().SQLNumParams(stmt.get(), &expected))
                && expected != SQLSMALLINT(statement.params.size()))
                throw VbError(vberr::ParameterCountMismatch);
            // buffers is sized once before any binding; growing it later could move the Parameter
            // objects and leave ODBC pointing at freed memory.
            buffers.resize(statement.params.size());
            for (size_t i = 0; i < statement.params.size(); ++i)
                bind(stmt.get(), SQLUSMALLINT(i + 1), statement.params[i], buffers[i]);
            check(odbc().SQLExecute(stmt.get()), SQL_HANDLE_STMT, stmt.get());
        }

        static void bind(SQLHSTMT stmt, SQLUSMALLINT index, const Value& v, Parameter& p)
        {
            // The defaults describe a wide-text parameter. Empty and Null keep them and only set
            // the indicator to SQL_NULL_DATA.
            SQLSMALLINT cType = SQL_C_WCHAR, sqlType = SQL_WVARCHAR, digits = 0;
            SQLULEN size = 1;
            SQLPOINTER data = nullptr;
            SQLLEN bufferLength = 0;
            switch (v.type()) {
            case ValueType::Empty:
            case ValueType::Null:
                p.indicator = SQL_NULL_DATA;
                break;
            case ValueType::Integer:
                p.integer = v.toInt64();
                cType = SQL_C_SBIGINT;
                sqlType = SQL_BIGINT;
                size = 19;
                data = &p.integer;
                break;
            case ValueType::Float:
                p.real = v.toDouble();
                cType = SQL_C_DOUBLE;
                sqlType = SQL_DOUBLE;
                size = 15;
                data = &p.real;
                break;
            case ValueType::Money: {
                const Money m = v.toMoney();
                const qint64 units = m.units();
                // The magnitude is taken in unsigned arithmetic so the most negative unit count
                // still converts. For example, units -25000 give magnitude 25000 and the text
                // -2.5000, and 1234500 gives 123.4500.
                const quint64 magnitude = units < 0 ? quint64(0) - quint64(units) : quint64(units);
                p.ascii = QStringLiteral("%1%2.%3")
                              .arg(units < 0 ? QStringLiteral("-") : QString())
                              .arg(magnitude / 10000)
                              .arg(magnitude % 10000, 4, 10, QChar(u'0'))
                              .toStdString();
                // Sent as exact decimal text rather than a double, so no ten-thousandth is lost.
                // Precision 19 with scale 4 leaves 15 whole digits, enough for any qint64 unit
                // count.
                cType = SQL_C_CHAR;
                sqlType = SQL_DECIMAL;
                size = 19;
                digits = 4;
                data = p.ascii.data();
                bufferLength = SQLLEN(p.ascii.size());
                p.indicator = bufferLength;
                break;
            }
            case ValueType::Bool:
                p.bit = v.toBool() ? 1 : 0;
                cType = SQL_C_BIT;
                sqlType = SQL_BIT;
                data = &p.bit;
                break;
            case ValueType::Date: {
                const vb::DateTime d = v.toDate();
                // Only whole seconds are bound; fraction stays 0 from the struct's zero
                // initialisation.
                p.timestamp.year = SQLSMALLINT(d.date().year());
                p.timestamp.month = SQLUSMALLINT(d.date().month());
                p.timestamp.day = SQLUSMALLINT(d.date().day());
                p.timestamp.hour = SQLUSMALLINT(d.time().hour());
                p.timestamp.minute = SQLUSMALLINT(d.time().minute());
                p.timestamp.second = SQLUSMALLINT(d.time().second());
                cType = SQL_C_TYPE_TIMESTAMP;
                sqlType = SQL_TYPE_TIMESTAMP;
                size = 19;
                data = &p.timestamp;
                break;
            }
            case ValueType::Text: {
                p.text = v.toString().toStdU16String();
                const SQLULEN chars = SQLULEN(p.text.size());
                // Over 4000 characters, SQL Server's nvarchar limit, the text is declared as long
                // text. An empty string still declares size 1, and its zero-byte indicator keeps
                // it an empty string rather than null.
                sqlType = chars > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
                size = chars > 0 ? chars : 1;
                data = p.text.data();
                bufferLength = SQLLEN(chars * sizeof(char16_t));
                p.indicator = bufferLength;
                break;
            }
            }
            // Passing &p.indicator ties ODBC to p for the whole execution, which is why every
            // Parameter must outlive SQLExecute.
            check(odbc().SQLBindParameter(stmt, index, SQL_PARAM_INPUT, cType, sqlType, size,
                      digits, data, bufferLength, &p.indicator),
                SQL_HANDLE_STMT, stmt);
        }

        // Columns are read with SQLGetData in ascending order, which ODBC requires for unbound
        // columns unless the driver allows otherwise. The C type requested follows the column
        // kind, and SQL_NULL_DATA in the indicator becomes a Null value.
        static Row readRow(SQLHSTMT stmt, const std::vector<Column>& columns)
        {
            Row row;
            row.reserve(columns.size());
            for (size_t i = 0; i < columns.size(); ++i) {
                const SQLUSMALLINT c = SQLUSMALLINT(i + 1);
                SQLLEN indicator = 0;
                switch (columns[i].kind) {
                case ColumnKind::Bool: {
                    unsigned char bit = 0;
                    check(odbc().SQLGetData(stmt, c, SQL_C_BIT, &bit, 0, &indicator),
                        SQL_HANDLE_STMT, stmt);
                    row.push_back(indicator == SQL_NULL_DATA ? Value::null() : Value(bit != 0));
                    break;
                }
                // Every integer width is fetched into one 64-bit buffer, and the driver widens the
                // smaller types.
                case ColumnKind::Integer16:
                case ColumnKind::Integer32:
                case ColumnKind::Integer64: {
                    qint64 n = 0;
                    check(odbc().SQLGetData(stmt, c, SQL_C_SBIGINT, &n, 0, &indicator),
                        SQL_HANDLE_STMT, stmt);
                    row.push_back(indicator == SQL_NULL_DATA ? Value::null() : Value(n));
                    break;
                }
                // REAL is fetched as a double and then narrowed to float; this is exact because
                // the value began in single precision.
                case ColumnKind::Single:
                case ColumnKind::Double: {
                    double x = 0;
                    check(odbc().SQLGetData(stmt, c, SQL_C_DOUBLE, &x, 0, &indicator),
                        SQL_HANDLE_STMT, stmt);
                    if (indicator == SQL_NULL_DATA)
                        row.push_back(Value::null());
                    else if (columns[i].kind == ColumnKind::Single)
                        row.push_back(float(x));
                    else
                        row.push_back(x);
                    break;
                }
                case ColumnKind::Date: {
                    SQL_TIMESTAMP_STRUCT t = {};
                    check(
                        odbc().SQLGetData(stmt, c, SQL_C_TYPE_TIMESTAMP, &t, sizeof(t), &indicator),
                        SQL_HANDLE_STMT, stmt);
                    row.push_back(indicator == SQL_NULL_DATA
                            ? Value::null()
                            : Value(vb::DateTime(
                                QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second))));
                    break;
                }
                // Money, text and every unmapped type are read as wide text; money then goes
                // through moneyOrText.
                case ColumnKind::Money:
                case ColumnKind::Text:
                case ColumnKind::Variant: {
                    const std::optional<QString> text = readText(stmt, c);
                    if (!text)
                        row.push_back(Value::null());
                    else if (columns[i].kind == ColumnKind::Money)
                        row.push_back(moneyOrText(*text));
                    else
                        row.push_back(*text);
                    break;
                }
                }
            }
            return row;
        }

        // Reads a value longer than the buffer in pieces: SQL_SUCCESS_WITH_INFO means more
        // remains, SQL_SUCCESS marks the last piece, and SQL_NO_DATA means nothing is left. A null
        // returns nullopt, and an empty value returns an empty QString.
        static std::optional<QString> readText(SQLHSTMT stmt, SQLUSMALLINT c)
        {
            QString text;
            SQLWCHAR buffer[2048];
            for (;;) {
                SQLLEN indicator = 0;
                const SQLRETURN rc
                    = odbc().SQLGetData(stmt, c, SQL_C_WCHAR, buffer, sizeof(buffer), &indicator);
                if (rc == SQL_NO_DATA)
                    break;
                check(rc, SQL_HANDLE_STMT, stmt);
                if (indicator == SQL_NULL_DATA)
                    return std::nullopt;
                // One slot is left for the terminator the driver writes, so a full piece holds
                // 2047 characters. The indicator gives the bytes still remaining, or SQL_NO_TOTAL,
                // so anything over capacity counts as a full piece: 5000 characters arrive as
                // 2047, 2047 and 906.
                const qsizetype capacity = qsizetype(sizeof(buffer) / sizeof(SQLWCHAR)) - 1;
                const qsizetype got = indicator == SQL_NO_TOTAL
                        || indicator / qsizetype(sizeof(SQLWCHAR)) > capacity
                    ? capacity
                    : indicator / qsizetype(sizeof(SQLWCHAR));
                text += fromWide(buffer, got);
                if (rc == SQL_SUCCESS)
                    break;
            }
            return text;
        }

        Handle m_env;
        std::unique_ptr<Handle> m_dbc;
        int m_commandTimeout;
        bool m_inTransaction = false;
    };

}

std::unique_ptr<Engine> openOdbcEngine(
    const QString& connectionString, int loginTimeoutSeconds, int commandTimeoutSeconds)
{
    // The string is checked before odbc() is first reached, so a rejected string never loads the
    // driver manager. The raw engine is then wrapped by sqlServerEngine, and that wrapper is what
    // callers receive.
    requireDriverManagerSafe(connectionString);
    return sqlServerEngine(
        std::make_unique<OdbcEngine>(connectionString, loginTimeoutSeconds, commandTimeoutSeconds));
}

}
