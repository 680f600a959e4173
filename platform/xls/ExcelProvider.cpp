/*
 * Adds a read-only Excel workbook reader to the ado providers. openExcel accepts options whose
 * extended properties start with "Excel 8.0", reads HDR and IMEX from them, and builds an
 * ExcelEngine, which opens the workbook at once. Queries must select a whole sheet. The sheet's
 * cells become ado values, and each column's kind is chosen from the kinds of its non-null cells.
 * Every write and transaction call throws a not-updatable VbError.
 */
#include "platform/xls/ExcelProvider.h"

#include "platform/ado/ConnectionOptions.h"
#include "platform/ado/Engine.h"
#include "platform/vb/VbError.h"
#include "platform/xls/XlsError.h"
#include "platform/xls/XlsReader.h"

#include <QRegularExpression>

namespace platform::xls {

namespace {

    using ado::Column;
    using ado::ColumnKind;
    using ado::QueryResult;
    using ado::Value;

    QString unquoted(QString s)
    {
        s = s.trimmed();
        // One pair of matching single or double quotes is stripped, so "'Excel 8.0;HDR=No'"
        // becomes Excel 8.0;HDR=No; a lone or mismatched quote stays.
        if (s.size() >= 2 && (s.front() == u'\'' || s.front() == u'"') && s.back() == s.front())
            s = s.mid(1, s.size() - 2);
        return s;
    }

    Value valueOf(const InCell& c)
    {
        switch (c.kind) {
        case InCell::Kind::Number:
            return Value(c.number);
        case InCell::Kind::Text:
            return Value(c.text);
        case InCell::Kind::DateTime:
            return Value(c.dateTime);
        case InCell::Kind::Boolean:
            // A Boolean cell keeps its value in number, and any nonzero value is true.
            return Value(c.number != 0);
        case InCell::Kind::Null:
            break;
        }
        return Value::null();
    }

    ColumnKind kindOf(const SheetTable& t, int col)
    {
        // Null cells are skipped. The column takes the one kind its other cells share, becomes
        // Variant as soon as two kinds differ, and is Text when every cell is null. For example,
        // 1, null, 2 gives Double, and 1 with "a" gives Variant.
        std::optional<InCell::Kind> kind;
        for (const auto& row : t.rows) {
            if (row[col].isNull())
                continue;
            if (kind && *kind != row[col].kind)
                return ColumnKind::Variant;
            kind = row[col].kind;
        }
        switch (kind.value_or(InCell::Kind::Text)) {
        case InCell::Kind::Number:
            return ColumnKind::Double;
        case InCell::Kind::DateTime:
            return ColumnKind::Date;
        case InCell::Kind::Boolean:
            return ColumnKind::Bool;
        default:
            return ColumnKind::Text;
        }
    }

    class ExcelEngine : public ado::Engine {
    public:
        // Opening the connection reads and checks the workbook, as the Jet provider does; the
        // connection then answers from what it read, as Jet answers from the file it holds open.
        ExcelEngine(const QString& path, SheetOptions options)
            : m_book(Workbook::open(path))
            , m_options(options)
        {
        }

        // Every write or transaction throws error 3251 with the read-only text.
        qint64 execute(const ado::Statement&) override { throw readOnly(); }
        void beginTrans() override { throw readOnly(); }
        void commitTrans() override { throw readOnly(); }
        void rollbackTrans() override { throw readOnly(); }

        QueryResult query(const ado::Statement& statement) override
        {
            // Only "select * from" a sheet name ending in "$" is accepted, with the brackets
            // optional, case ignored and an optional trailing semicolon. The capture leaves out
            // the "$", so "select * from [Sheet1$]" reads sheet "Sheet1".
            static const QRegularExpression selectAll(
                QStringLiteral(R"(^\s*select\s+\*\s+from\s+\[?([^\[\]]+)\$\]?\s*;?\s*$)"),
                QRegularExpression::CaseInsensitiveOption);
            const auto m = selectAll.match(statement.text);
            if (!m.hasMatch())
                throw VbError(vberr::GenericFailure,
                    QStringLiteral("Excel 工作簿只能读取整张工作表（select * from [Sheet1$]）：%1")
                        .arg(statement.text));
            const SheetTable sheet = m_book.sheet(m.captured(1).trimmed(), m_options);
            QueryResult result;
            // hasRows is set even for a sheet with no data rows, so the result is a record set
            // rather than a row count.
            result.hasRows = true;
            for (int c = 0; c < sheet.columnNames.size(); ++c)
                result.columns.push_back(Column { sheet.columnNames[c], kindOf(sheet, c), {}, {} });
            result.rows.reserve(sheet.rows.size());
            for (const auto& cells : sheet.rows) {
                ado::Row row;
                row.reserve(cells.size());
                for (const InCell& c : cells)
                    row.push_back(valueOf(c));
                result.rows.push_back(std::move(row));
            }
            return result;
        }

    private:
        static VbError readOnly()
        {
            return VbError(vberr::NotUpdatable, QStringLiteral("Excel 工作簿以只读方式打开"));
        }

        Workbook m_book;
        SheetOptions m_options;
    };

    std::unique_ptr<ado::Engine> openExcel(const ado::ConnectionOptions& options, int)
    {
        const QString extended = unquoted(options.value(QStringLiteral("extended properties")));
        const QStringList parts = extended.split(u';', Qt::SkipEmptyParts);
        // Options without "Excel 8.0" as their first part get no engine here; the int argument is
        // not used.
        if (parts.isEmpty()
            || !parts.front().trimmed().startsWith(QLatin1String("excel 8.0"), Qt::CaseInsensitive))
            return nullptr;
        SheetOptions sheet;
        // IMEX defaults to off, and HDR keeps SheetOptions' default unless the options name it.
        sheet.mixedAsText = false;
        for (const QString& part : parts.mid(1)) {
            // Keys and values are compared in lower case, and the value is everything after the
            // first "=". HDR=No turns the header off and any other HDR value turns it on; only
            // IMEX=1 reads mixed columns as text.
            const QString key = part.section(u'=', 0, 0).trimmed().toLower();
            const QString value = part.section(u'=', 1).trimmed().toLower();
            if (key == u"hdr")
                sheet.header = value != u"no";
            else if (key == u"imex")
                sheet.mixedAsText = value == u"1";
        }
        QString path = options.value(QStringLiteral("data source"));
        // Backslashes in the data source become forward slashes before Workbook::open sees the
        // path.
        path.replace(u'\\', u'/');
        return std::make_unique<ExcelEngine>(path, sheet);
    }

} // namespace

void registerExcelProvider()
{
    // The static's initializer runs only once, so calling registerExcelProvider again does not add
    // the provider a second time.
    static const bool registered = [] {
        ado::addProvider(openExcel);
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace platform::xls
