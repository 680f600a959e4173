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
                } catch (const VbError&) {
                    // No identity in the table: the statement as written, and never asked again.
                    m_withoutIdentity.insert(table);
                }
                if (result && result->hasRows && !result->columns.empty())
                    return withoutHiddenKey(std::move(*result));
            }
            QueryResult result = m_server->query(statement);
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
            std::vector<Value>& values = update.params;
            QStringList conditions;
            const bool byKey = !shape.identity.isEmpty() && !shape.rowIds.empty();
            if (byKey) {
                conditions << quoteName(shape.identity) + QStringLiteral("=?");
                values.push_back(rowId);
            } else {
                // No key in the rows: the row is the one that still holds every value as read.
                for (size_t c = 0; c < shape.columns.size(); ++c) {
                    const QString name = quoteName(shape.columns[c].baseColumn);
                    if (original[c].isNull()) {
                        conditions << name + QStringLiteral(" IS NULL");
                    } else {
                        conditions << name + QStringLiteral("=?");
                        values.push_back(original[c]);
                    }
                }
            }
            update.text += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
            // Any count but one row is undone, unless the caller's own transaction decides.
            const bool own = !m_inTransaction;
            if (own)
                beginTrans();
            qint64 changed = 0;
            try {
                changed = execute(update);
            } catch (...) {
                if (own)
                    rollbackTrans();
                throw;
            }
            if (changed != 1) {
                if (own)
                    rollbackTrans();
                throw VbError(vberr::RowNotLocated);
            }
            if (own)
                commitTrans();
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
            for (const Column& c : shape.columns)
                names << quoteName(c.baseColumn);
            const QueryResult stored = m_server->query(
                Statement(QStringLiteral("SELECT %1 FROM %2 WHERE %3=?")
                              .arg(names.join(u','), shape.table, quoteName(shape.identity)),
                    { Value(rowId) }));
            if (!stored.rows.empty() && stored.rows[0].size() == row.size())
                row = stored.rows[0];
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
