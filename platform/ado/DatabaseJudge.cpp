#include "platform/ado/DatabaseJudge.h"

#include "platform/ado/SqliteCalls.h"
#include "platform/vb/VbError.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <map>
#include <vector>

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

namespace platform::ado {

namespace {

    using sqlite::fail;
    using sqlite::openKeyed;
    using sqlite::openProbed;
    using sqlite::Prepared;
    using sqlite::quoteName;
    using sqlite::runInOneTransaction;
    using sqlite::textOf;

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

DatabaseSize probeSqliteDatabase(const QString& file, const QString& password)
{
    // Immutable: the engine reads the file as it would read a disc, and takes no lock and makes
    // no journal or second file beside it.
    const QByteArray uri
        = "file:" + QFile::encodeName(QFileInfo(file).absoluteFilePath()).toPercentEncoding("/")
        + "?immutable=1";
    sqlite3* db = openProbed(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, password, 0);
    DatabaseSize size;
    try {
        const auto number = [db](const char* pragma) {
            Prepared p(db, QString::fromLatin1(pragma));
            if (sqlite3_step(p.get()) != SQLITE_ROW)
                fail(db);
            return qint64(sqlite3_column_int64(p.get(), 0));
        };
        size.pageSize = int(number("PRAGMA page_size"));
        // The header's own count where it holds one: the pages past it are none of the database.
        size.pageCount = number("PRAGMA page_count");
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    sqlite3_close_v2(db);
    return size;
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
