#include "platform/ado/Connection.h"
#include "platform/ado/ConnectionOptions.h"
#include "platform/ado/Recordset.h"
#include "platform/xls/ExcelProvider.h"
#include "platform/xls/XlsError.h"
#include "platform/xls/XlsReader.h"
#include "platform/xls/XlsWriter.h"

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

    const SheetTable h = readSheet(path, QStringLiteral("sheet1"), { .header = true });
    EXPECT_EQ(h.columnNames,
        (QStringList { QStringLiteral("学名"), QStringLiteral("售价"), QStringLiteral("F3") }));
    ASSERT_EQ(h.rows.size(), 3u);
    EXPECT_EQ(h.rows[0][0].kind, InCell::Kind::Text);
    EXPECT_EQ(h.rows[1][0].kind, InCell::Kind::Text);
    EXPECT_EQ(h.rows[1][0].text, QStringLiteral("13800138000"));
    EXPECT_EQ(h.rows[0][1].kind, InCell::Kind::Number);
    EXPECT_EQ(h.rows[0][1].number, 12.5);
    EXPECT_TRUE(h.rows[2][0].isNull());

    const SheetTable n = readSheet(path, QStringLiteral("Sheet1"), { .header = false });
    EXPECT_EQ(n.columnNames,
        (QStringList { QStringLiteral("F1"), QStringLiteral("F2"), QStringLiteral("F3") }));
    ASSERT_EQ(n.rows.size(), 4u);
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

namespace {

quint32 le32(const QByteArray& b, qsizetype at)
{
    return quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8 | quint32(uchar(b[at + 2])) << 16
        | quint32(uchar(b[at + 3])) << 24;
}

void put32(QByteArray& b, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

// The same small workbook as another writer might store it: its stream in the compound file's mini
// stream (under 4096 bytes, in 64-byte mini sectors).
QByteArray inMiniStream(const QByteArray& ours)
{
    const qsizetype dir = (le32(ours, 0x30) + 1) * 512;
    const qsizetype start = (le32(ours, dir + 128 + 116) + 1) * 512;
    QByteArray stream = ours.mid(start, le32(ours, dir + 128 + 120));
    // Cut our padding: the stream ends with the sheet's EOF record.
    qsizetype at = 0;
    int eofs = 0;
    while (eofs < 2) {
        const int type = uchar(stream[at]) | uchar(stream[at + 1]) << 8;
        at += 4 + (uchar(stream[at + 2]) | uchar(stream[at + 3]) << 8);
        eofs += type == 0x000A;
    }
    stream.truncate(at);
    const int mini = int((stream.size() + 63) / 64);
    const int container = (mini * 64 + 511) / 512;

    QByteArray file(512 * (4 + container), '\0');
    file.replace(0, 8, QByteArray::fromHex("D0CF11E0A1B11AE1"));
    put32(file, 0x18, 0x0003003E);
    put32(file, 0x1C, 0x0009FFFE);
    put32(file, 0x20, 6);
    put32(file, 0x2C, 1); // FAT sectors
    put32(file, 0x30, 1); // directory
    put32(file, 0x38, 0x1000);
    put32(file, 0x3C, 2); // mini FAT
    put32(file, 0x40, 1);
    put32(file, 0x44, 0xFFFFFFFE);
    for (int i = 0; i < 109; ++i)
        put32(file, 0x4C + 4 * i, i == 0 ? 0 : 0xFFFFFFFF);
    const qsizetype fat = 512;
    for (int i = 0; i < 128; ++i)
        put32(file, fat + 4 * i, 0xFFFFFFFF);
    put32(file, fat, 0xFFFFFFFD);
    put32(file, fat + 4, 0xFFFFFFFE);
    put32(file, fat + 8, 0xFFFFFFFE);
    for (int i = 0; i < container; ++i)
        put32(file, fat + 4 * (3 + i), i + 1 < container ? 3 + i + 1 : 0xFFFFFFFE);
    auto entry = [&](int index, const QString& name, int type, quint32 child, quint32 first,
                     quint32 size) {
        const qsizetype e
            = 2 * 512 + index * 128; // sector n starts at (n + 1) * 512; directory is 1
        for (int i = 0; i < name.size(); ++i) {
            file[e + 2 * i] = char(name[i].unicode());
            file[e + 2 * i + 1] = char(name[i].unicode() >> 8);
        }
        file[e + 64] = char((name.size() + 1) * 2);
        file[e + 66] = char(type);
        file[e + 67] = 1;
        put32(file, e + 68, 0xFFFFFFFF);
        put32(file, e + 72, 0xFFFFFFFF);
        put32(file, e + 76, child);
        put32(file, e + 116, first);
        put32(file, e + 120, size);
    };
    entry(0, QStringLiteral("Root Entry"), 5, 1, 3, quint32(mini * 64));
    entry(1, QStringLiteral("Workbook"), 2, 0xFFFFFFFF, 0, quint32(stream.size()));
    for (int e = 2; e < 4; ++e)
        for (int k : { 68, 72, 76 })
            put32(file, 2 * 512 + e * 128 + k, 0xFFFFFFFF);
    const qsizetype miniFat = 3 * 512;
    for (int i = 0; i < 128; ++i)
        put32(file, miniFat + 4 * i, i < mini ? (i + 1 < mini ? i + 1 : 0xFFFFFFFE) : 0xFFFFFFFF);
    file.replace(4 * 512, stream.size(), stream);
    return file;
}

} // namespace

TEST(XlsReader, WorkbooksInTheMiniStream)
{
    // Small workbooks of other writers keep their stream in the mini stream: they read like ours,
    // and when freexl cannot read one the failure names the mini stream, not freexl's own error.
    QTemporaryDir dir;
    auto miniCopy = [&](int rows, bool damaged) {
        const QString ours = dir.filePath(QStringLiteral("ours%1.xls").arg(rows));
        writeWorkbook(ours, QStringLiteral("Sheet1"), rows, 2, sample);
        QFile in(ours);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray bytes = inMiniStream(in.readAll());
        if (damaged)
            bytes[4 * 512] = 0; // the workbook's first record is no longer its BOF
        const QString path = dir.filePath(QStringLiteral("mini%1%2.xls").arg(rows).arg(damaged));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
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
    try {
        readSheet(miniCopy(2, true), QStringLiteral("Sheet1"), {});
        ADD_FAILURE() << "no error";
    } catch (const XlsError& e) {
        EXPECT_EQ(e.number(), XlsError::InvalidFormat);
        EXPECT_TRUE(e.description().contains(QStringLiteral("小流")))
            << e.description().toStdString();
    }
}
