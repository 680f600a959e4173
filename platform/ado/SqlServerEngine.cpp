#include "platform/ado/SqlServerEngine.h"

#include "platform/ado/JetSql.h"
#include "platform/vb/VbError.h"

#include <QSet>
#include <QStringList>

#include <optional>

namespace platform::ado {

namespace {

    QString quoteName(const QString& name)
    {
        QString n = name;
        n.replace(u']', QStringLiteral("]]"));
        return u'[' + n + u']';
    }

    // Whether the select list names columns only ("*", names, "top N", aliases), so that the rows
    // can carry one more column; an aggregate or an expression would make the server refuse it.
    bool namesColumnsOnly(const QString& selectList)
    {
        bool afterSelect = false;
        for (const SqlToken& t : tokenizeSql(selectList)) {
            if (!afterSelect) {
                afterSelect = t.kind == SqlToken::Word
                    && t.text.compare(QLatin1String("select"), Qt::CaseInsensitive) == 0;
                continue;
            }
            switch (t.kind) {
            case SqlToken::Space:
            case SqlToken::Comment:
            case SqlToken::Word:
            case SqlToken::QuotedName:
            case SqlToken::Number:
                break;
            case SqlToken::Symbol:
                if (t.text != QLatin1String(",") && t.text != QLatin1String("*")
                    && t.text != QLatin1String("."))
                    return false;
                break;
            default:
                return false;
            }
        }
        return afterSelect;
    }

    // The items of a select list at its top level, each as its tokens without blanks; none when
    // an item is "*" or "t.*" (the columns cannot be told apart by position then).
    std::vector<std::vector<SqlToken>> selectItems(const QString& selectList)
    {
        std::vector<std::vector<SqlToken>> items(1);
        bool afterSelect = false;
        int depth = 0;
        for (const SqlToken& t : tokenizeSql(selectList)) {
            if (t.kind == SqlToken::Space || t.kind == SqlToken::Comment)
                continue;
            if (!afterSelect) {
                afterSelect = t.kind == SqlToken::Word
                    && t.text.compare(QLatin1String("select"), Qt::CaseInsensitive) == 0;
                continue;
            }
            if (t.kind == SqlToken::Symbol && t.text == u"(")
                ++depth;
            else if (t.kind == SqlToken::Symbol && t.text == u")")
                --depth;
            if (depth == 0 && t.kind == SqlToken::Symbol && t.text == u",") {
                items.emplace_back();
                continue;
            }
            items.back().push_back(t);
        }
        // "top N" belongs to the select, not to its first item.
        auto& first = items.front();
        if (first.size() > 2 && first[0].kind == SqlToken::Word
            && first[0].text.compare(QLatin1String("top"), Qt::CaseInsensitive) == 0
            && first[1].kind == SqlToken::Number)
            first.erase(first.begin(), first.begin() + 2);
        for (const auto& item : items) {
            if (!item.empty() && item.back().kind == SqlToken::Symbol && item.back().text == u"*"
                && (item.size() == 1 || item[item.size() - 2].text == u"."))
                return {};
        }
        return items;
    }

    bool isName(const SqlToken& t)
    {
        return t.kind == SqlToken::Word || t.kind == SqlToken::QuotedName;
    }

    QString nameOf(const SqlToken& t)
    {
        if (t.kind != SqlToken::QuotedName || t.text.size() < 2)
            return t.text;
        QString inner = t.text.mid(1, t.text.size() - 2);
        if (t.text.startsWith(u'['))
            inner.replace(QStringLiteral("]]"), QStringLiteral("]"));
        else
            inner.replace(QStringLiteral("\"\""), QStringLiteral("\""));
        return inner;
    }

    // The table column a select-list item reads ("名称", "t.名称", "名称 as 姓名", "名称 姓名"), or
    // nothing when the item computes its value.
    QString baseColumnOf(const std::vector<SqlToken>& item)
    {
        qsizetype n = qsizetype(item.size());
        if (n >= 3 && isName(item[n - 1]) && item[n - 2].kind == SqlToken::Word
            && item[n - 2].text.compare(QLatin1String("as"), Qt::CaseInsensitive) == 0)
            n -= 2;
        else if (n >= 2 && isName(item[n - 1]) && isName(item[n - 2]))
            n -= 1;
        // name, or qualifier.name
        if (n == 1 && isName(item[0]))
            return nameOf(item[0]);
        if (n == 3 && isName(item[0]) && item[1].text == u"." && isName(item[2]))
            return nameOf(item[2]);
        return {};
    }

    // The driver names every result column after its label when the server sends no base column
    // (it does so only for server cursors and browse mode), so an expression would pass for a
    // column of its alias's name, or of none. The select list says which columns are the table's.
    void markComputedColumns(QueryResult& result, const QString& selectList)
    {
        const auto items = selectItems(selectList);
        if (items.size() != result.columns.size())
            return;
        for (size_t c = 0; c < items.size(); ++c)
            result.columns[c].baseColumn = baseColumnOf(items[c]);
    }

    // A row's column still holds what was read: Null as Null, a text by its exact characters (the
    // server's collation may ignore letter case), a date to the second, as it reads.
    void addOriginalCondition(QStringList& conditions, std::vector<Value>& values,
        const Column& column, const Value& original)
    {
        const QString name = quoteName(column.baseColumn);
        QString stored = name;
        QString collate;
        if (column.kind == ColumnKind::Date)
            stored = QStringLiteral("DATEADD(ms,-DATEPART(ms,%1),%1)").arg(name);
        else if (column.kind == ColumnKind::Text)
            collate = QStringLiteral(" COLLATE Latin1_General_BIN2");
        conditions
            << QStringLiteral("(%1=?%2 or (%3 is null and ? is null))").arg(stored, collate, name);
        values.push_back(original);
        values.push_back(original);
    }

    // The server's "Invalid column name" (207): the table has no identity column. Any other
    // failure of the probe (a time-out, a deadlock victim, a lost connection) says nothing of
    // the table.
    constexpr long kInvalidColumnName = 207;

    class SqlServerEngine final : public Engine {
    public:
        explicit SqlServerEngine(std::unique_ptr<Engine> transport)
            : m_server(std::move(transport))
        {
        }

        qint64 execute(const Statement& statement) override { return m_server->execute(statement); }

        QueryResult query(const Statement& statement) override
        {
            const TranslatedSql shape = analyseSelect(statement.text);
            const QString table = shape.singleTable.toLower();
            if (!table.isEmpty() && shape.selectListEnd >= 0 && !m_withoutIdentity.contains(table)
                && namesColumnsOnly(statement.text.left(shape.selectListEnd))) {
                Statement keyed = statement;
                keyed.text = statement.text.left(shape.selectListEnd)
                    + QStringLiteral(", $IDENTITY ") + statement.text.mid(shape.selectListEnd);
                std::optional<QueryResult> result;
                try {
                    result = m_server->query(keyed);
                } catch (const VbError& e) {
                    // No identity in the table: the statement as written, and never asked again.
                    // A passing failure asks again with the next query.
                    if (e.number() == kInvalidColumnName)
                        m_withoutIdentity.insert(table);
                }
                if (result && result->hasRows && !result->columns.empty()) {
                    QueryResult rows = withoutHiddenKey(std::move(*result));
                    markComputedColumns(rows, statement.text.left(shape.selectListEnd));
                    return rows;
                }
            }
            QueryResult result = m_server->query(statement);
            if (result.hasRows && shape.selectListEnd >= 0)
                markComputedColumns(result, statement.text.left(shape.selectListEnd));
            if (result.keyColumn >= 0)
                result.identity = result.columns[size_t(result.keyColumn)].baseColumn;
            return result;
        }

        void beginTrans() override
        {
            m_server->beginTrans();
            m_inTransaction = true;
        }
        void commitTrans() override
        {
            m_server->commitTrans();
            m_inTransaction = false;
        }
        void rollbackTrans() override
        {
            m_inTransaction = false;
            m_server->rollbackTrans();
        }

        void insertRow(const QueryResult& shape, Row& row, const std::vector<bool>& assigned,
            qint64& rowId) override
        {
            requireTable(shape);
            execute(insertStatement(shape.table, shape, row, assigned, quoteName));
            if (shape.identity.isEmpty())
                return;
            const QueryResult id
                = m_server->query(Statement(QStringLiteral("SELECT CAST(@@IDENTITY AS BIGINT)")));
            if (id.rows.empty() || id.rows[0][0].isNull())
                return;
            rowId = id.rows[0][0].toInt64();
            reread(shape, row, rowId);
        }

        void updateRow(const QueryResult& shape, const Row& original, Row& row,
            const std::vector<bool>& assigned, qint64 rowId) override
        {
            requireTable(shape);
            Statement update = updateStatement(shape.table, shape, row, assigned, quoteName);
            if (update.isEmpty())
                return;
            // Optimistic locking: the row with its identity that still holds what was read in the
            // columns being changed; without an identity, the one that still holds every value as
            // read. Another station's change since then leaves no row to write.
            std::vector<Value>& values = update.params;
            QStringList conditions;
            const bool byKey = !shape.identity.isEmpty() && !shape.rowIds.empty();
            for (size_t c = 0; c < shape.columns.size(); ++c) {
                if (shape.columns[c].baseColumn.isEmpty() || (byKey && !assigned[c]))
                    continue;
                addOriginalCondition(conditions, values, shape.columns[c], original[c]);
            }
            if (byKey) {
                conditions << quoteName(shape.identity) + QStringLiteral("=?");
                values.push_back(rowId);
            }
            update.text += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
            // Any count but one row is undone, unless the caller's own transaction decides. A
            // transaction begun here never outlives the write: a failing commit rolls it back.
            const bool own = !m_inTransaction;
            if (own)
                beginTrans();
            try {
                if (execute(update) != 1)
                    throw VbError(vberr::RowNotLocated);
                if (own)
                    commitTrans();
            } catch (...) {
                if (own && m_inTransaction) {
                    try {
                        rollbackTrans();
                    } catch (...) {
                        // The failure that ended the write is the one the caller hears of.
                    }
                }
                throw;
            }
            if (byKey)
                reread(shape, row, rowId);
        }

        bool park() noexcept override { return m_server->park(); }
        bool resume() noexcept override { return m_server->resume(); }

    private:
        static void requireTable(const QueryResult& shape)
        {
            if (shape.table.isEmpty())
                throw VbError(vberr::NotUpdatable);
        }

        // The identity asked for as the last column becomes the rows' identities.
        static QueryResult withoutHiddenKey(QueryResult keyed)
        {
            const int count = int(keyed.columns.size()) - 1;
            QueryResult result;
            result.hasRows = true;
            result.table = keyed.table;
            const Column& hidden = keyed.columns.back();
            result.identity = hidden.baseColumn.isEmpty() ? hidden.name : hidden.baseColumn;
            result.columns.assign(keyed.columns.begin(), keyed.columns.end() - 1);
            result.keyColumn = keyed.keyColumn < count ? keyed.keyColumn : -1;
            result.rows = Rows(count);
            result.rows.reserve(keyed.rows.size());
            result.rowIds.reserve(keyed.rows.size());
            for (int r = 0; r < keyed.rows.rowCount(); ++r) {
                for (int c = 0; c < count; ++c)
                    result.rows.append(keyed.rows.value(r, c));
                const Value id = keyed.rows.value(r, count);
                result.rowIds.push_back(id.isNull() ? 0 : id.toInt64());
            }
            return result;
        }

        // The row as stored: assigned numbers, defaults and the server's own rounding.
        void reread(const QueryResult& shape, Row& row, qint64 rowId)
        {
            QStringList names;
            std::vector<size_t> columns;
            for (size_t c = 0; c < shape.columns.size(); ++c) {
                if (shape.columns[c].baseColumn.isEmpty())
                    continue;
                names << quoteName(shape.columns[c].baseColumn);
                columns.push_back(c);
            }
            if (names.isEmpty())
                return;
            const QueryResult stored = m_server->query(
                Statement(QStringLiteral("SELECT %1 FROM %2 WHERE %3=?")
                              .arg(names.join(u','), shape.table, quoteName(shape.identity)),
                    { Value(rowId) }));
            if (stored.rows.empty() || stored.rows[0].size() != columns.size())
                return;
            const Row found = stored.rows[0];
            for (size_t i = 0; i < columns.size(); ++i)
                row[columns[i]] = found[i];
        }

        std::unique_ptr<Engine> m_server;
        QSet<QString> m_withoutIdentity;
        bool m_inTransaction = false;
    };

}

std::unique_ptr<Engine> sqlServerEngine(std::unique_ptr<Engine> transport)
{
    return std::make_unique<SqlServerEngine>(std::move(transport));
}

}
