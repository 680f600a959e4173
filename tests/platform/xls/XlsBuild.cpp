/*
 * Hand-builds BIFF8 workbook streams and compound-document files for the xls reader's tests, plus
 * helpers for fixtures and comparisons. Body appends little-endian values and returns itself, so
 * fields chain in file order; record wraps a body in a type and length header. StreamBuilder
 * collects XF, global and cell records, and stream() lays them out as a globals substream, whose
 * sheet offset is patched in once known, followed by one worksheet substream. compoundFile wraps
 * such a stream in a compound file, in ordinary sectors, 4096-byte sectors or the mini stream,
 * forward or in reversed mini-sector order. everyRecordStream exercises many cell and string
 * record forms, including strings split across CONTINUE records.
 */
#include "XlsBuild.h"

#include "platform/xls/CompoundFile.h"

#include <QDir>
#include <QFile>

#include <bit>
#include <stdexcept>

namespace xlstest {

Body& Body::u8(int v)
{
    // char(v) keeps only the low 8 bits, so callers may pass wider ints.
    m_data.append(char(v));
    return *this;
}

// Low byte first: 0x0809 becomes the bytes 09 08.
Body& Body::u16(int v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }

Body& Body::u32(quint32 v) { return u16(int(v & 0xFFFF)).u16(int(v >> 16)); }

Body& Body::f64(double v)
{
    // The IEEE bit pattern, written low 32 bits first, gives the double's eight little-endian
    // bytes.
    const quint64 bits = std::bit_cast<quint64>(v);
    return u32(quint32(bits)).u32(quint32(bits >> 32));
}

Body& Body::latin1(const QString& s)
{
    // Writes the low byte of each UTF-16 unit, the compressed string form a BIFF8 flags byte of 0
    // announces.
    for (QChar c : s)
        u8(c.unicode());
    return *this;
}

Body& Body::utf16(const QString& s)
{
    // Two bytes per UTF-16 unit with no terminator, the form a flags byte of 1 announces.
    for (QChar c : s)
        u16(c.unicode());
    return *this;
}

Body& Body::raw(const QByteArray& b)
{
    m_data.append(b);
    return *this;
}

QByteArray record(quint16 type, const QByteArray& body)
{
    // Header is the type then the body length, each as two little-endian bytes.
    return Body().u16(type).u16(int(body.size())).raw(body);
}

int StreamBuilder::addXf(int format)
{
    // Returns the new XF's index, its position among the XF records stream() writes.
    m_xfFormats.push_back(format);
    return int(m_xfFormats.size()) - 1;
}

void StreamBuilder::global(quint16 type, const QByteArray& body)
{
    m_globals += record(type, body);
}

void StreamBuilder::globalRaw(const QByteArray& records) { m_globals += records; }

void StreamBuilder::cell(quint16 type, const QByteArray& body) { m_cells += record(type, body); }

void StreamBuilder::cellRaw(const QByteArray& records) { m_cells += records; }

QByteArray StreamBuilder::stream(const QString& sheetName) const
{
    auto bof = [](int kind) {
        // BIFF8 BOF: version 0x0600 then the substream kind, 0x0005 for workbook globals and
        // 0x0010 for a worksheet.
        return record(0x0809, Body().u16(0x0600).u16(kind).u16(0x0DBB).u16(0x07CC).u32(0).u32(6));
    };
    QByteArray out = bof(0x0005);
    for (int f : m_xfFormats)
        out += record(0x00E0, Body().u16(0).u16(f).raw(QByteArray(16, '\0')));
    out += m_globals;
    // Where the BOUNDSHEET body begins, after its 4-byte header; its first field is the sheet's
    // stream offset.
    const qsizetype offsetAt = out.size() + 4;
    // The offset is written as 0 for now; then hidden state, sheet type, name length, flags 1 for
    // UTF-16, and the name.
    out += record(
        0x0085, Body().u32(0).u8(0).u8(0).u8(int(sheetName.size())).u8(1).utf16(sheetName));
    out += record(0x000A, {});
    // The sheet's BOF offset is known only once the globals EOF is written, so it is patched in
    // afterwards, low byte first: offset 0x1234 gives 34 12 00 00.
    const quint32 sheetAt = quint32(out.size());
    for (int i = 0; i < 4; ++i)
        out[offsetAt + i] = char(sheetAt >> (8 * i));
    out += bof(0x0010);
    out += m_cells;
    out += record(0x000A, {});
    return out;
}

QByteArray compoundFile(const QByteArray& workbookStream, Layout layout)
{
    // FAT entry values for a free sector, the end of a chain and a sector holding the FAT itself.
    constexpr quint32 Free = 0xFFFFFFFF;
    constexpr quint32 End = 0xFFFFFFFE;
    constexpr quint32 FatMark = 0xFFFFFFFD;
    const bool v4 = layout == Layout::Sector4096;
    const bool backwards = layout == Layout::MiniBackwards;
    const bool mini = layout == Layout::Mini || backwards;
    const int shift = v4 ? 12 : 9;
    const qsizetype sector = qsizetype(1) << shift;
    const qsizetype per = sector / 4;
    QByteArray stream = workbookStream;
    // Streams under the 4096-byte cutoff written in the header go to the mini stream, so a larger
    // one cannot.
    if (mini && stream.size() >= 4096)
        throw std::invalid_argument("a stream of 4096 bytes or more cannot be in the mini stream");
    // Padding to the cutoff keeps a reader from looking for the stream in the mini stream; the
    // padded size is what the directory records, which withoutPadding undoes.
    if (!mini && stream.size() < 4096)
        stream.append(4096 - stream.size(), '\0');

    auto sectorsFor = [&](qsizetype bytes) { return (bytes + sector - 1) / sector; };
    // Mini sectors are 64 bytes: a 1000-byte stream takes 16 of them, a 1-sector mini FAT and a
    // 1024-byte container, two 512-byte sectors.
    const qsizetype miniSectors = mini ? (stream.size() + 63) / 64 : 0;
    const qsizetype miniFatSectors = sectorsFor(miniSectors * 4);
    const qsizetype containerSectors = sectorsFor(miniSectors * 64);
    const qsizetype streamSectors = mini ? 0 : sectorsFor(stream.size());
    const qsizetype data = 1 + miniFatSectors + containerSectors + streamSectors;
    qsizetype fat = 1;
    // The FAT must also cover its own sectors: with 512-byte sectors (128 entries) and a padded
    // 4096-byte stream, data is 1 + 8 = 9, and one FAT sector covers 9 + 1.
    while (fat * per < data + fat)
        ++fat;
    // Only the 109 FAT locations in the header are written, with no further DIFAT sectors.
    if (fat > 109)
        throw std::invalid_argument("stream too large for this builder");
    // Sector order: FAT, one directory sector, mini FAT, mini stream container, then the stream.
    const qsizetype dir = fat;
    const qsizetype firstMiniFat = dir + 1;
    const qsizetype firstContainer = firstMiniFat + miniFatSectors;
    const qsizetype firstStream = firstContainer + containerSectors;

    Body out;
    out.raw(QByteArray::fromHex("D0CF11E0A1B11AE1")).raw(QByteArray(16, '\0'));
    // Minor version, major version 3 or 4, byte order mark, sector shift, mini sector shift 6 for
    // 64 bytes, reserved bytes.
    out.u16(0x3E).u16(v4 ? 4 : 3).u16(0xFFFE).u16(shift).u16(6).raw(QByteArray(6, '\0'));
    // Directory sector count, 0 in version 3; FAT sector count; first directory sector;
    // transaction signature; mini stream cutoff.
    out.u32(v4 ? 1 : 0).u32(quint32(fat)).u32(quint32(dir)).u32(0).u32(4096);
    out.u32(mini ? quint32(firstMiniFat) : End).u32(quint32(miniFatSectors)).u32(End).u32(0);
    for (int i = 0; i < 109; ++i)
        out.u32(i < fat ? quint32(i) : Free);
    // The 512-byte header fills a whole sector, so with 4096-byte sectors the rest is zeroed and
    // sector n starts at (n + 1) × sector size.
    out.raw(QByteArray(sector - out.data().size(), '\0'));

    std::vector<quint32> table(size_t(fat * per), Free);
    for (qsizetype i = 0; i < fat; ++i)
        table[size_t(i)] = FatMark;
    // Links count consecutive sectors and ends the last one; a count of 0 writes nothing.
    auto chain = [&](qsizetype first, qsizetype count) {
        for (qsizetype i = 0; i < count; ++i)
            table[size_t(first + i)] = i + 1 < count ? quint32(first + i + 1) : End;
    };
    chain(dir, 1);
    chain(firstMiniFat, miniFatSectors);
    chain(firstContainer, containerSectors);
    chain(firstStream, streamSectors);
    // Written straight after the header, so the table fills sectors 0 to fat − 1, as the header's
    // list says.
    for (quint32 v : table)
        out.u32(v);

    auto entry = [&](const QString& name, int type, quint32 child, quint32 start, quint64 size) {
        Body e;
        // 128-byte entry: name padded to 64 bytes, name length in bytes with its terminator (0 for
        // empty), type, colour, no siblings, the child, 36 zero bytes, start sector and 64-bit
        // size.
        e.utf16(name).raw(QByteArray(64 - name.size() * 2, '\0'));
        e.u16(name.isEmpty() ? 0 : int(name.size() + 1) * 2).u8(type).u8(1);
        e.u32(Free).u32(Free).u32(child).raw(QByteArray(16 + 4 + 16, '\0'));
        e.u32(start).u32(quint32(size)).u32(quint32(size >> 32));
        out.raw(e);
    };
    // The root's stream is the mini stream container; entry 1 is its only child.
    entry(QStringLiteral("Root Entry"), 5, 1, mini ? quint32(firstContainer) : End,
        quint64(miniSectors * 64));
    entry(QStringLiteral("Workbook"), 2, Free,
        backwards  ? quint32(miniSectors - 1)
            : mini ? 0
                   : quint32(firstStream),
        quint64(stream.size()));
    // Fills the directory sector with empty entries, 4 in 512 bytes or 32 in 4096.
    for (qsizetype i = 2; i < sector / 128; ++i)
        entry({}, 0, Free, 0, 0);

    if (mini) {
        Body miniFat;
        for (qsizetype i = 0; i < miniFatSectors * per; ++i) {
            if (i >= miniSectors)
                miniFat.u32(Free);
            else if (backwards)
                miniFat.u32(i > 0 ? quint32(i - 1) : End);
            else
                miniFat.u32(i + 1 < miniSectors ? quint32(i + 1) : End);
        }
        out.raw(miniFat);
    }
    QByteArray payload = stream;
    if (backwards) {
        // Padding to whole mini sectors first makes every reversed slice a full 64 bytes.
        payload.append(miniSectors * 64 - payload.size(), '\0');
        QByteArray reversed;
        for (qsizetype k = miniSectors - 1; k >= 0; --k)
            reversed += payload.mid(k * 64, 64);
        payload = reversed;
    }
    payload.append(sectorsFor(payload.size()) * sector - payload.size(), '\0');
    out.raw(payload);
    return out;
}

QByteArray workbookStreamOf(const QByteArray& file)
{
    return platform::xls::CompoundFile(file).rootStream(QStringLiteral("Workbook")).value();
}

QByteArray withoutPadding(const QByteArray& stream)
{
    qsizetype at = 0;
    qsizetype end = 0;
    int depth = 0;
    // Walks records by their headers, counting BOF and EOF nesting; a zero type, as padding reads,
    // or a record running past the end stops the walk.
    while (stream.size() - at >= 4) {
        const int type = uchar(stream[at]) | uchar(stream[at + 1]) << 8;
        const int size = uchar(stream[at + 2]) | uchar(stream[at + 3]) << 8;
        if (type == 0 || at + 4 + size > stream.size())
            break;
        at += 4 + size;
        depth += type == 0x0809 ? 1 : type == 0x000A ? -1 : 0;
        // end moves only when nesting is back to 0, so the result ends with the last whole
        // substream.
        if (depth == 0)
            end = at;
    }
    return stream.left(end);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A short write fails as well as a failed open.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QString fixturePath(const QString& name)
{
    // The environment variable overrides the path compiled in.
    return QDir(qEnvironmentVariable("PELLORA_SOURCE_DIR", QStringLiteral(PELLORA_SOURCE_DIR)))
        .filePath(QStringLiteral("tests/data/xls/") + name);
}

std::vector<platform::xls::SheetTable> allSheets(const platform::xls::Workbook& book)
{
    std::vector<platform::xls::SheetTable> out;
    for (qsizetype i = 0; i < book.sheetNames().size(); ++i)
        out.push_back(book.sheet(i, { .header = false, .mixedAsText = false }));
    return out;
}

bool sameCells(const platform::xls::SheetTable& a, const platform::xls::SheetTable& b)
{
    if (a.columnNames != b.columnNames || a.rows.size() != b.rows.size())
        return false;
    for (size_t r = 0; r < a.rows.size(); ++r) {
        if (a.rows[r].size() != b.rows[r].size())
            return false;
        for (size_t c = 0; c < a.rows[r].size(); ++c) {
            const auto& x = a.rows[r][c];
            const auto& y = b.rows[r][c];
            // Numbers compare by bit pattern, so 0.0 and −0.0 differ and identical NaNs match,
            // unlike with ==.
            if (x.kind != y.kind || x.text != y.text || x.dateTime != y.dateTime
                || std::bit_cast<quint64>(x.number) != std::bit_cast<quint64>(y.number))
                return false;
        }
    }
    return true;
}

QString longText(int length, int seed)
{
    static const QString cjk = QStringLiteral("诊所药品维生素阿司匹林布洛芬感冒灵颗粒板蓝根甘草片");
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i) {
        // Odd seeds put Latin letters in the even thousands (0–999, 2000–2999) and CJK elsewhere;
        // even seeds give only CJK.
        if (seed % 2 && (i / 1000) % 2 == 0)
            out.append(QChar(u'a' + (i + seed) % 26));
        else
            out.append(cjk[(i * 7 + seed) % cjk.size()]);
    }
    return out;
}

const std::vector<LongCase> LongCases
    = { { 8200, 0 }, { 20001, 1 }, { 32767, 2 }, { 32767, 3 }, { 9000, 5 }, { 5, 4 } };

} // namespace xlstest

namespace xlstest {

// 3000 lower-case letters, 3000 wide characters and 2000 capitals, matching the three SST pieces
// whose flags switch narrow, wide, narrow.
QString switchingText()
{
    QString s;
    for (int i = 0; i < 3000; ++i)
        s += QChar(u'a' + i % 26);
    s += QString(3000, QChar(u'药'));
    for (int i = 0; i < 2000; ++i)
        s += QChar(u'A' + i % 26);
    return s;
}

// 9000 units, sent as a STRING record of 4000 wide characters, a wide CONTINUE of 1000 and a
// narrow CONTINUE of the last 4000.
QString formulaText() { return QString(5000, QChar(u'诊')) + QString(4000, QChar(u'z')); }

QByteArray everyRecordStream()
{
    StreamBuilder b;
    const int dateXf = b.addXf(14); // 16
    const int cjkXf = b.addXf(164); // 17: yyyy"年"m"月"d"日"
    const int moneyXf = b.addXf(165); // 18: 0.00_);[Red](0.00)
    const int elapsedXf = b.addXf(166); // 19: [h]:mm:ss
    const int stampXf = b.addXf(22); // 20: m/d/yy h:mm
    const int builtinCjkXf = b.addXf(31); // 21: Chinese Excel's date, no FORMAT record
    // DATEMODE 0: dates count from 1900, not 1904.
    b.global(0x0022, Body().u16(0));
    auto format = [&](int index, const QString& code) {
        b.global(0x041E, Body().u16(index).u16(int(code.size())).u8(1).utf16(code));
    };
    format(164, QStringLiteral("yyyy\"年\"m\"月\"d\"日\""));
    format(165, QStringLiteral("0.00_);[Red](0.00)"));
    format(166, QStringLiteral("[h]:mm:ss"));

    // The shared strings, with the record boundaries placed by hand:
    //  0 "学名"  1 "abc"  2 rich "红色加粗" (2 runs)  3 "東京" with phonetic data
    //  4 switchingText(), over three records whose flags switch narrow, wide, narrow
    //  5 "尾" right after it  6 rich "甲乙丙" whose runs cross a boundary
    //  7 "phonetic" whose phonetic data crosses a boundary
    //  8 "边界" whose header ends a record  9 "开头" starting a record
    const QString sw = switchingText();
    Body sst;
    // Total and unique string counts, both the 10 strings below.
    sst.u32(10).u32(10);
    sst.u16(2).u8(1).utf16(QStringLiteral("学名"));
    sst.u16(3).u8(0).latin1(QStringLiteral("abc"));
    // Flags 9 are wide plus rich text; the run count precedes the characters and each run is a
    // position and a font index.
    sst.u16(4).u8(9).u16(2).utf16(QStringLiteral("红色加粗")).u16(0).u16(1).u16(2).u16(2);
    // Flags 5 are wide plus phonetic; the 8-byte phonetic block size precedes the characters and
    // its bytes follow them.
    sst.u16(2).u8(5).u32(8).utf16(QStringLiteral("東京")).raw(QByteArray(8, '\x11'));
    sst.u16(int(sw.size())).u8(0).latin1(sw.left(3000));
    Body c1;
    c1.u8(1).utf16(sw.mid(3000, 3000));
    Body c2;
    c2.u8(0).latin1(sw.mid(6000));
    c2.u16(1).u8(1).utf16(QStringLiteral("尾"));
    c2.u16(3).u8(9).u16(3).utf16(QStringLiteral("甲乙丙")).u16(0).u16(1);
    Body c3; // the rest of string 6's runs: no flags byte, they are not characters
    c3.u16(1).u16(1).u16(2).u16(1);
    // Flags 4 are narrow plus phonetic: 12 phonetic bytes, 5 here and the other 7 in the next
    // record.
    c3.u16(8).u8(4).u32(12).latin1(QStringLiteral("phonetic")).raw(QByteArray(5, '\x22'));
    Body c4;
    c4.raw(QByteArray(7, '\x22'));
    // String 8's count and flags end this record; its characters start the next one behind a flags
    // byte of their own.
    c4.u16(2).u8(1);
    Body c5;
    c5.u8(1).utf16(QStringLiteral("边界"));
    Body c6;
    c6.u16(2).u8(1).utf16(QStringLiteral("开头"));
    QByteArray records = record(0x00FC, sst);
    for (const Body* c : { &c1, &c2, &c3, &c4, &c5, &c6 })
        records += record(0x003C, *c);
    b.globalRaw(records);

    auto at = [](int row, int column, int xf) { return Body().u16(row).u16(column).u16(xf); };
    auto labelSst = [&](int row, int column, quint32 index) {
        b.cell(0x00FD, at(row, column, 15).u32(index));
    };
    labelSst(0, 0, 0);
    b.cell(0x0204, at(0, 1, 15).u16(2).u8(1).utf16(QStringLiteral("数量")));
    labelSst(1, 0, 4);
    // RK: bit 1 marks an integer and bit 0 a division by 100, so 1234 << 2 | 3 below reads 12.34.
    b.cell(0x027E, at(1, 1, 15).u32(3u << 2 | 2)); // integer 3
    b.cell(0x027E, at(1, 2, 15).u32(1234u << 2 | 3)); // 12.34
    b.cell(0x027E, at(1, 3, 15).u32(0x3FE00000)); // 0.5 as the high half of a double
    b.cell(0x027E, at(1, 4, 15).u32(quint32(-5) << 2 | 2)); // -5
    b.cell(0x0203, at(1, 5, dateXf).f64(29358)); // 1980-05-17
    // MULRK on row 2 from column 0: four XF and RK pairs, then the last column, 3.
    b.cell(0x00BD,
        Body()
            .u16(2)
            .u16(0)
            .u16(cjkXf)
            .u32(quint32(45000) << 2 | 2) // 2023-03-15
            .u16(moneyXf)
            .u32(quint32(-150) << 2 | 3) // -1.5
            .u16(elapsedXf)
            .u32(0x3FF80000) // 1.5: a day and a half of elapsed time
            .u16(15)
            .u32(60u << 2 | 2)
            .u16(3));
    auto formula = [&](int row, int column, const QByteArray& result) {
        // Cell, 8-byte result, options, a 32-bit field, and a formula length of 0, so no tokens
        // follow.
        b.cell(0x0006, at(row, column, 15).raw(result).u16(0).u32(0).u16(0));
    };
    formula(3, 0, Body().f64(37.5));
    // A result ending 0xFFFF with type byte 0 means a string, taken from the following STRING
    // record.
    formula(3, 1, Body().u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u16(0xFFFF));
    b.cell(0x04BC, Body().raw(QByteArray(10, '\0'))); // a shared formula may come between
    const QString ft = formulaText();
    b.cellRaw(record(0x0207, Body().u16(int(ft.size())).u8(1).utf16(ft.left(4000)))
        + record(0x003C, Body().u8(1).utf16(ft.mid(4000, 1000)))
        + record(0x003C, Body().u8(0).latin1(ft.mid(5000))));
    formula(3, 2, Body().u8(1).u8(0).u8(1).u8(0).u8(0).u8(0).u16(0xFFFF)); // TRUE
    formula(3, 3, Body().u8(2).u8(0).u8(0x07).u8(0).u8(0).u8(0).u16(0xFFFF)); // #DIV/0!
    formula(3, 4, Body().u8(3).u8(0).u8(0).u8(0).u8(0).u8(0).u16(0xFFFF)); // ""
    formula(3, 5, Body().u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u16(0xFFFF)); // "" in a STRING
    b.cell(0x0207, Body().u16(0).u8(0));
    // BOOLERR: value then flag, 0 for a boolean and 1 for an error code.
    b.cell(0x0205, at(4, 0, 15).u8(0).u8(0)); // FALSE
    b.cell(0x0205, at(4, 1, 15).u8(0x2A).u8(1)); // #N/A
    b.cell(0x0201, at(4, 2, dateXf));
    b.cell(0x00BE, Body().u16(4).u16(3).u16(15).u16(15).u16(15).u16(5));
    b.cell(0x0203, at(4, 6, builtinCjkXf).f64(45000));
    b.cell(0x0203, at(4, 7, stampXf).f64(45356.37989583333)); // 2024-03-05 09:07:03
    for (int i = 0; i < 7; ++i)
        labelSst(5, i, quint32(i < 2 ? 2 + i : 3 + i));
    // A chart inside the sheet: its records are not the sheet's cells.
    b.cell(0x0809, Body().u16(0x0600).u16(0x0020).u16(0).u16(0).u32(0).u32(6));
    // This number sits inside the chart substream, whose EOF follows, so it must not become cell
    // (6, 6).
    b.cell(0x0203, at(6, 6, 15).f64(99));
    b.cell(0x000A, {});
    b.cell(0x0201, at(7, 0, 15));
    b.cell(0x0203, at(8, 7, 15).f64(1));
    return b.stream();
}

} // namespace xlstest
