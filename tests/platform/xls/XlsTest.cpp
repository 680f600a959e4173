#include "platform/ado/Connection.h"
#include "platform/ado/ConnectionOptions.h"
#include "platform/ado/Recordset.h"
#include "platform/xls/ExcelProvider.h"
#include "platform/xls/XlsError.h"
#include "platform/xls/XlsReader.h"
#include "platform/xls/XlsWriter.h"

#include "XlsBuild.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <freexl.h>
#include <gtest/gtest.h>

using namespace platform::xls;

namespace {

struct Freexl {
    explicit Freexl(const QString& path)
    {
        rc = freexl_open(QFile::encodeName(path).constData(), &h);
    }
    ~Freexl()
    {
        if (h)
            freexl_close(h);
    }
    int rc = 0;
    const void* h = nullptr;
};

// A grid-like sheet: text header, Chinese and long texts, numbers and blanks.
OutCell sample(int r, int c)
{
    if (r == 0)
        return OutCell::ofText(QStringLiteral("列%1").arg(c));
    switch (c) {
    case 0:
        return OutCell::ofText(QStringLiteral("张三%1").arg(r));
    case 1:
        return OutCell::ofNumber(r * 1.25);
    case 2:
        return r % 3 ? OutCell {} : OutCell::ofText(QStringLiteral("abc"));
    default:
        return OutCell::ofNumber(-r);
    }
}

} // namespace

TEST(XlsWriter, FreexlReadsBackCellsTypesAndSheet)
{
    QTemporaryDir dir;
    for (int rows : { 4, 5001 }) {
        SCOPED_TRACE(rows);
        const QString path = dir.filePath(QStringLiteral("t%1.xls").arg(rows));
        writeWorkbook(path, QStringLiteral("Sheet1"), rows, 4, sample);

        Freexl x(path);
        ASSERT_EQ(x.rc, FREEXL_OK);
        ASSERT_NE(x.h, nullptr);
        unsigned int sheets = 0;
        ASSERT_EQ(freexl_get_info(x.h, FREEXL_BIFF_SHEET_COUNT, &sheets), FREEXL_OK);
        EXPECT_EQ(sheets, 1u);
        const char* name = nullptr;
        ASSERT_EQ(freexl_get_worksheet_name(x.h, 0, &name), FREEXL_OK);
        EXPECT_EQ(QString::fromUtf8(name), QStringLiteral("Sheet1"));
        ASSERT_EQ(freexl_select_active_worksheet(x.h, 0), FREEXL_OK);
        unsigned int r = 0;
        unsigned short c = 0;
        ASSERT_EQ(freexl_worksheet_dimensions(x.h, &r, &c), FREEXL_OK);
        EXPECT_EQ(r, unsigned(rows));
        EXPECT_EQ(c, 4);
        for (int row = 0; row < rows; ++row) {
            for (int col = 0; col < 4; ++col) {
                FreeXL_CellValue v;
                ASSERT_EQ(freexl_get_cell_value(x.h, row, col, &v), FREEXL_OK);
                const OutCell want = sample(row, col);
                switch (want.kind) {
                case OutCell::Kind::Empty:
                    EXPECT_EQ(v.type, FREEXL_CELL_NULL);
                    break;
                case OutCell::Kind::Number:
                    ASSERT_EQ(v.type, FREEXL_CELL_DOUBLE) << row << "," << col;
                    EXPECT_EQ(v.value.double_value, want.number);
                    break;
                case OutCell::Kind::Text:
                    ASSERT_EQ(v.type, FREEXL_CELL_SST_TEXT) << row << "," << col;
                    EXPECT_EQ(QString::fromUtf8(v.value.text_value), want.text);
                    break;
                }
            }
        }
    }
}

TEST(XlsWriter, LongTextsCrossRecordBoundaries)
{
    // Shared strings spill over continuation records; strings of both widths and of many lengths
    // must come back whole, also one split between two records.
    QStringList texts;
    for (int i = 0; i < 300; ++i)
        texts << QString(i * 7 % 1000 + 1, QChar(i % 2 ? u'药' : u'x')) + QString::number(i);
    texts << QString(6000, QChar(u'长'));
    // Longer than two continuation blocks, up to the cell's limit, in both widths.
    for (const auto& [length, seed] : xlstest::LongCases)
        texts << xlstest::longText(length, seed);
    texts << QString(MaxTextLength, QChar(u'x'));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.xls"));
    writeWorkbook(path, QStringLiteral("Sheet1"), int(texts.size()), 1,
        [&](int r, int) { return OutCell::ofText(texts[r]); });
    const SheetTable t = readSheet(path, QStringLiteral("Sheet1"), { .header = false });
    ASSERT_EQ(t.rows.size(), size_t(texts.size()));
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(t.rows[i][0].text, texts[i]) << i;
}

TEST(XlsWriter, LargeSheetNeedsMoreThanTheHeaderFatList)
{
    // Over 7 MB of workbook stream: the FAT no longer fits the header's list of FAT sectors.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.xls"));
    const int rows = 40000;
    writeWorkbook(path, QStringLiteral("Sheet1"), rows, 10,
        [](int r, int c) { return OutCell::ofNumber(r * 10 + c); });
    EXPECT_GT(QFileInfo(path).size(), 109 * 128 * 512);
    const SheetTable t = readSheet(path, QStringLiteral("Sheet1"), { .header = false });
    ASSERT_EQ(t.rows.size(), size_t(rows));
    EXPECT_EQ(t.rows[rows - 1][9].number, (rows - 1) * 10 + 9);
    EXPECT_EQ(t.rows[12345][3].number, 123453);
}

TEST(XlsWriter, Failures)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("报表/a.xls"));
    try {
        writeWorkbook(missing, QStringLiteral("Sheet1"), 1, 1, sample);
        ADD_FAILURE() << "no error";
    } catch (const XlsError& e) {
        EXPECT_EQ(e.number(), XlsError::PathNotFound);
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_THROW(writeWorkbook(dir.filePath(QStringLiteral("w.xls")), QStringLiteral("Sheet1"),
                     MaxRows + 1, 1, sample),
        XlsError);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("w.xls"))));
}

TEST(XlsWriter, TextOverTheCellLimitIsRefusedNotWrapped)
{
    // A text's length is a 16-bit field: 65,536 characters once wrote a workbook that opened with
    // an empty text. Over the format's 32,767 the writer refuses, and a file of that name stays as
    // it was.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("长文字.xls"));
    writeWorkbook(path, QStringLiteral("Sheet1"), 1, 1, sample);
    const QByteArray before = xlstest::readFile(path);
    for (const qsizetype length :
        { qsizetype(MaxTextLength) + 1, qsizetype(65536), qsizetype(70000) }) {
        SCOPED_TRACE(length);
        try {
            writeWorkbook(path, QStringLiteral("Sheet1"), 2, 2, [&](int r, int c) {
                return r == 1 && c == 1 ? OutCell::ofText(QString(length, QChar(u'药')))
                                        : OutCell::ofNumber(1);
            });
            ADD_FAILURE() << "no error";
        } catch (const XlsError& e) {
            EXPECT_EQ(e.number(), XlsError::FileAccess);
            EXPECT_TRUE(e.description().contains(QStringLiteral("第2行第2列")))
                << e.description().toStdString();
            EXPECT_TRUE(e.description().contains(QString::number(MaxTextLength)));
        }
        EXPECT_EQ(xlstest::readFile(path), before);
    }
    EXPECT_THROW(
        writeWorkbook(path, QString(MaxSheetName + 1, QChar(u'表')), 1, 1, sample), XlsError);
    EXPECT_EQ(xlstest::readFile(path), before);
}

TEST(XlsReader, HeaderSwitchAndMixedColumns)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.xls"));
    // Column 0 mixes texts and numbers, column 1 is numbers only, column 2 has no header text.
    const std::vector<std::vector<OutCell>> cells = {
        { OutCell::ofText(QStringLiteral("学名")), OutCell::ofText(QStringLiteral("售价")), {} },
        { OutCell::ofText(QStringLiteral("阿司匹林")), OutCell::ofNumber(12.5),
            OutCell::ofText(QStringLiteral("x")) },
        { OutCell::ofNumber(13800138000.0), OutCell::ofNumber(3), {} },
        { {}, {}, {} },
    };
    writeWorkbook(path, QStringLiteral("Sheet1"), 4, 3, [&](int r, int c) { return cells[r][c]; });

    // The last row holds nothing, so it is not part of the sheet.
    const SheetTable h = readSheet(path, QStringLiteral("sheet1"), { .header = true });
    EXPECT_EQ(h.columnNames,
        (QStringList { QStringLiteral("学名"), QStringLiteral("售价"), QStringLiteral("F3") }));
    ASSERT_EQ(h.rows.size(), 2u);
    EXPECT_EQ(h.rows[0][0].kind, InCell::Kind::Text);
    EXPECT_EQ(h.rows[1][0].kind, InCell::Kind::Text);
    EXPECT_EQ(h.rows[1][0].text, QStringLiteral("13800138000"));
    EXPECT_EQ(h.rows[0][1].kind, InCell::Kind::Number);
    EXPECT_EQ(h.rows[0][1].number, 12.5);
    EXPECT_TRUE(h.rows[1][2].isNull());

    const SheetTable n = readSheet(path, QStringLiteral("Sheet1"), { .header = false });
    EXPECT_EQ(n.columnNames,
        (QStringList { QStringLiteral("F1"), QStringLiteral("F2"), QStringLiteral("F3") }));
    ASSERT_EQ(n.rows.size(), 3u);
    EXPECT_EQ(n.rows[0][0].text, QStringLiteral("学名"));
    EXPECT_EQ(n.rows[0][1].text, QStringLiteral("售价"));
    EXPECT_EQ(n.rows[1][1].text, QStringLiteral("12.5")); // the header text makes the column mixed
}

TEST(XlsReader, ClearErrors)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("g.xls"));
    writeWorkbook(good, QStringLiteral("Sheet1"), 1, 1, sample);
    const QString notXls = dir.filePath(QStringLiteral("n.xls"));
    QFile f(notXls);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "this is not a workbook, only some text that is long enough to look like a header......");
    f.close();

    struct Case {
        const char* name;
        QString path;
        QString sheet;
        int number;
    };
    const Case cases[] = {
        { "missing file", dir.filePath(QStringLiteral("none.xls")), QStringLiteral("Sheet1"),
            XlsError::FileNotFound },
        { "not a workbook", notXls, QStringLiteral("Sheet1"), XlsError::InvalidFormat },
        { "no such sheet", good, QStringLiteral("Sheet2"), XlsError::InvalidFormat },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            readSheet(c.path, c.sheet, {});
            ADD_FAILURE() << "no error";
        } catch (const XlsError& e) {
            EXPECT_EQ(e.number(), c.number);
            EXPECT_FALSE(e.description().isEmpty());
        }
    }
}

TEST(XlsWriter, MoreThan65535DistinctTexts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sst.xls"));
    const int rows = 40000;
    writeWorkbook(path, QStringLiteral("Sheet1"), rows, 2,
        [](int r, int c) { return OutCell::ofText(QStringLiteral("门诊%1-%2").arg(r).arg(c)); });
    const SheetTable t = readSheet(path, QStringLiteral("Sheet1"), { .header = false });
    ASSERT_EQ(t.rows.size(), size_t(rows));
    EXPECT_EQ(t.rows[rows - 1][1].text, QStringLiteral("门诊39999-1"));
    EXPECT_EQ(t.rows[33000][0].text, QStringLiteral("门诊33000-0"));
}

TEST(ExcelProvider, WorkbookOpensAsReadOnlyTable)
{
    using namespace platform::ado;
    registerExcelProvider();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("导入 1.xls"));
    const std::vector<std::vector<OutCell>> cells = {
        { OutCell::ofText(QStringLiteral("学名")), OutCell::ofText(QStringLiteral("售价")),
            OutCell::ofText(QStringLiteral("规格")) },
        { OutCell::ofText(QStringLiteral("阿司匹林")), OutCell::ofNumber(12.5),
            OutCell::ofNumber(100) },
        { OutCell::ofText(QStringLiteral("布洛芬")), OutCell::ofNumber(3),
            OutCell::ofText(QStringLiteral("10mg")) },
        { OutCell::ofText(QStringLiteral("维C")), {}, {} },
    };
    writeWorkbook(path, QStringLiteral("Sheet1"), 4, 3, [&](int r, int c) { return cells[r][c]; });

    for (const bool header : { true, false }) {
        SCOPED_TRACE(header);
        auto conn = Connection::create();
        conn->Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + odbcQuote(path)
            + QStringLiteral(";Extended Properties='Excel 8.0;HDR=")
            + QString(header ? QStringLiteral("yes") : QStringLiteral("no"))
            + QStringLiteral(";IMEX=1'"));
        auto rs = Recordset::create();
        rs->setCursorLocation(adUseClient);
        rs->Open(QStringLiteral("select * from [Sheet1$]"), conn, adOpenStatic, adLockReadOnly);
        ASSERT_EQ(rs->RecordCount(), header ? 3 : 4);
        EXPECT_EQ(rs->Fields(0).name(), header ? QStringLiteral("学名") : QStringLiteral("F1"));
        if (header) {
            EXPECT_EQ(rs->Fields(QStringLiteral("学名")).value().str(), QStringLiteral("阿司匹林"));
            EXPECT_EQ(rs->Fields(1).value().type(), ValueType::Float);
            EXPECT_EQ(rs->Fields(1).value().toDouble(), 12.5);
            // IMEX=1: 规格 mixes a number and a text, so it is text throughout.
            EXPECT_EQ(rs->Fields(2).value().type(), ValueType::Text);
            EXPECT_EQ(rs->Fields(2).value().str(), QStringLiteral("100"));
            rs->MoveLast();
            EXPECT_TRUE(rs->Fields(1).value().isNull());
            rs->AddNew();
            rs->Fields(0) = Value(QStringLiteral("新药"));
            EXPECT_THROW(rs->Update(), platform::VbError);
            rs->CancelUpdate();
        } else {
            EXPECT_EQ(rs->Fields(1).value().str(), QStringLiteral("售价"));
        }
        EXPECT_THROW(conn->Execute(QStringLiteral("delete from [Sheet1$]")), platform::VbError);
    }

    auto missing = Connection::create();
    try {
        missing->Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=")
            + dir.filePath(QStringLiteral("no.xls"))
            + QStringLiteral(";Extended Properties='Excel 8.0;HDR=yes;IMEX=1'"));
        ADD_FAILURE() << "no error";
    } catch (const platform::VbError& e) {
        EXPECT_EQ(e.number(), XlsError::FileNotFound);
    }
}

TEST(XlsReader, WorkbooksInTheMiniStream)
{
    // Small workbooks of other writers keep their stream in the compound file's mini stream: they
    // read like ours, and a damaged one is refused naming the file.
    QTemporaryDir dir;
    auto miniCopy = [&](int rows, bool damaged) {
        const QString ours = dir.filePath(QStringLiteral("ours%1.xls").arg(rows));
        writeWorkbook(ours, QStringLiteral("Sheet1"), rows, 2, sample);
        QByteArray stream
            = xlstest::withoutPadding(xlstest::workbookStreamOf(xlstest::readFile(ours)));
        if (damaged)
            stream[0] = 0; // the workbook's first record is no longer its BOF
        const QString path = dir.filePath(QStringLiteral("mini%1%2.xls").arg(rows).arg(damaged));
        xlstest::writeFile(path, xlstest::compoundFile(stream, xlstest::Layout::Mini));
        return path;
    };
    for (const int rows : { 2, 60 }) {
        SCOPED_TRACE(rows);
        const SheetTable t = readSheet(miniCopy(rows, false), QStringLiteral("Sheet1"),
            { .header = true, .mixedAsText = false });
        ASSERT_EQ(t.rows.size(), size_t(rows - 1));
        EXPECT_EQ(t.rows.back()[0].text, sample(rows - 1, 0).text);
        EXPECT_EQ(t.rows.back()[1].number, sample(rows - 1, 1).number);
    }
    const QString damaged = miniCopy(2, true);
    try {
        readSheet(damaged, QStringLiteral("Sheet1"), {});
        ADD_FAILURE() << "no error";
    } catch (const XlsError& e) {
        EXPECT_EQ(e.number(), XlsError::InvalidFormat);
        EXPECT_TRUE(e.description().contains(damaged)) << e.description().toStdString();
    }
}
