/*
 * Builds a one-sheet BIFF8 workbook in memory and saves it inside a version 3 compound file.
 * writeWorkbook checks the limits, then workbookStream runs three passes in a fixed order.
 * cellsPass turns every cell into a framed cell record and collects the shared strings.
 * globalsPass writes the globals substream, with the sheet's stream position left as a
 * placeholder. worksheetPass then appends the sheet, once that position has been patched in.
 * compoundFile wraps the finished stream in FAT, DIFAT and directory sectors, and QSaveFile
 * replaces the target file only if every write succeeds.
 */
#include "platform/xls/XlsWriter.h"

#include "platform/xls/BiffRecords.h"
#include "platform/xls/XlsError.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::xls {

namespace {

    // Growable byte buffer that writes every integer little-endian, low byte first: u16(0x1234)
    // appends 34 12, and u32/u64 are built from two halves of the next smaller size.
    class Bytes {
    public:
        void u8(uint8_t v) { m_data.push_back(char(v)); }
        void u16(uint16_t v)
        {
            u8(uint8_t(v));
            u8(uint8_t(v >> 8));
        }
        void u32(uint32_t v)
        {
            u16(uint16_t(v));
            u16(uint16_t(v >> 16));
        }
        // Writes the IEEE-754 bit pattern of the double, in the same little-endian byte order.
        void f64(double v) { u64(std::bit_cast<uint64_t>(v)); }
        void u64(uint64_t v)
        {
            u32(uint32_t(v));
            u32(uint32_t(v >> 32));
        }
        void raw(const QByteArray& b) { m_data.append(b); }
        void zeros(qsizetype n) { m_data.append(n, '\0'); }
        // Overwrites four bytes already written at `at`; the caller must have written at least
        // at+4 bytes, because nothing is appended here.
        void patch32(qsizetype at, uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
                m_data[at + i] = char(uint8_t(v >> (8 * i)));
        }
        qsizetype size() const { return m_data.size(); }
        const QByteArray& data() const { return m_data; }
        QByteArray& data() { return m_data; }

    private:
        QByteArray m_data;
    };

    using namespace biff;

    // The largest body one BIFF8 record may carry; the shared string table is split into CONTINUE
    // records so that no body goes past it.
    constexpr int MaxRecordData = 8224;
    // Index of the cell format in the XF list that formats() writes: entries 0 to 14 are style
    // formats and entry 15 is the cell format.
    constexpr uint16_t CellXf = 15;

    // Frames a body with its 16-bit type and 16-bit length; because the length is stored in 16
    // bits, callers keep each body within a record's limit.
    void record(Bytes& out, uint16_t type, const QByteArray& body)
    {
        out.u16(type);
        out.u16(uint16_t(body.size()));
        out.raw(body);
    }

    // BOF body: the BIFF8 version, then the substream kind (globals or worksheet), then fixed
    // build and history fields.
    QByteArray bof(uint16_t kind)
    {
        Bytes b;
        b.u16(Biff8);
        b.u16(kind);
        b.u16(0x0DBB);
        b.u16(0x07CC);
        b.u32(0);
        b.u32(6);
        return b.data();
    }

    // Decides whether a string can be stored in the 8-bit compressed form; an empty string counts
    // as fitting.
    bool fitsLatin1(const QString& s)
    {
        for (QChar c : s)
            if (c.unicode() > 0xFF)
                return false;
        return true;
    }

    // ShortXLUnicodeString: 8-bit length, flags, characters.
    void shortString(Bytes& b, const QString& s)
    {
        // The length is stored as 8 bits, so this form is only used for the sheet name (capped at
        // 31 by writeWorkbook) and the font name; flag 0 means 8-bit characters and flag 1 means
        // UTF-16.
        const bool narrow = fitsLatin1(s);
        b.u8(uint8_t(s.size()));
        b.u8(narrow ? 0 : 1);
        for (QChar c : s) {
            if (narrow)
                b.u8(uint8_t(c.unicode()));
            else
                b.u16(c.unicode());
        }
    }

    // The shared string table, split over CONTINUE records. A string's header never straddles two
    // records; the characters of a long string may, and each continuation of characters restarts
    // with the flags byte.
    class SstBuilder {
    public:
        void add(const QString& s)
        {
            // Every string gets a 3-byte header: a 16-bit character count and the flags byte.
            const bool narrow = fitsLatin1(s);
            const int charSize = narrow ? 1 : 2;
            // Strings that fit a record of their own are not split, which spares readers the
            // continuation path.
            const qsizetype whole = 3 + s.size() * charSize;
            // A non-empty string needs its header plus at least one character in the current
            // record. Example: 10 narrow characters give whole = 13 and needed = 4. With 10 bytes
            // of room, 10 < 13 ≤ 8224, so a fresh record is started. A 20000-character narrow
            // string (whole = 20003) only moves when fewer than 4 bytes remain, and then spills
            // over.
            const int needed = 3 + (s.isEmpty() ? 0 : charSize);
            if (room() < needed || (room() < whole && whole <= MaxRecordData))
                startRecord();
            current().u16(uint16_t(s.size()));
            current().u8(narrow ? 0 : 1);
            qsizetype i = 0;
            while (i < s.size()) {
                // A wide string with one byte left cannot fit its next 2-byte character, so it
                // continues in a new record; the repeated flags byte takes one byte of that
                // record's room.
                if (room() < charSize) {
                    startRecord();
                    current().u8(narrow ? 0 : 1);
                }
                const qsizetype fit = std::min<qsizetype>(room() / charSize, s.size() - i);
                for (qsizetype k = 0; k < fit; ++k, ++i) {
                    if (narrow)
                        current().u8(uint8_t(s[i].unicode()));
                    else
                        current().u16(s[i].unicode());
                }
            }
        }
        // total counts every text cell and unique counts distinct strings. Only the first piece
        // gets these 8 bytes and the SST type; the rest go out as CONTINUE. When no text was
        // added, m_records is empty and no SST record is written.
        void write(Bytes& out, uint32_t total, uint32_t unique)
        {
            for (size_t k = 0; k < m_records.size(); ++k) {
                Bytes body;
                if (k == 0) {
                    body.u32(total);
                    body.u32(unique);
                }
                body.raw(m_records[k].data());
                record(out, k == 0 ? rtSst : rtContinue, body.data());
            }
        }

    private:
        Bytes& current()
        {
            if (m_records.empty())
                startRecord();
            return m_records.back();
        }
        int room()
        {
            // Keeps 8 bytes free in the first record for the two counts that write() puts in
            // front. head is taken before current() may create that first record, so it still
            // counts as the first.
            const int head = m_records.size() <= 1 ? 8 : 0;
            return MaxRecordData - head - int(current().size());
        }
        void startRecord() { m_records.emplace_back(); }
        std::vector<Bytes> m_records;
    };

    // The sheet's cell records and the shared strings they refer to.
    struct SheetCells {
        // Cell records already framed with their headers, in row-major order, ready to be copied
        // into the worksheet.
        Bytes records;
        SstBuilder sst;
        // Maps each distinct text to its position in the SST. Example: cells "a", "b", "a" give
        // {a:0, b:1} with total 3 and unique 2.
        QHash<QString, uint32_t> index;
        uint32_t total = 0;
    };

    // Row, column and cell format: how every cell record starts.
    Bytes cellHead(int r, int c)
    {
        Bytes b;
        // Row and column are truncated to 16 bits; the MaxRows and MaxColumns checks keep them
        // within 0..65535 and 0..255.
        b.u16(uint16_t(r));
        b.u16(uint16_t(c));
        b.u16(CellXf);
        return b;
    }

    void numberCell(SheetCells& sheet, int r, int c, double number)
    {
        Bytes b = cellHead(r, c);
        b.f64(number);
        record(sheet.records, rtNumber, b.data());
    }

    void textCell(SheetCells& sheet, int r, int c, const QString& text)
    {
        // The record holds the length in 16 bits; longer texts would wrap.
        if (text.size() > MaxTextLength)
            throw XlsError(XlsError::FileAccess,
                QStringLiteral("第%1行第%2列的文字有%3个字符，Excel 97-2003 "
                               "单元格最多%4个字符")
                    .arg(r + 1)
                    .arg(c + 1)
                    .arg(text.size())
                    .arg(MaxTextLength));
        // New texts get the map's size before insertion as their id, so ids run 0, 1, 2… in the
        // same order as sst.add, which is what lets a LABELSST index find its string.
        auto it = sheet.index.constFind(text);
        if (it == sheet.index.constEnd()) {
            it = sheet.index.insert(text, uint32_t(sheet.index.size()));
            sheet.sst.add(text);
        }
        ++sheet.total;
        Bytes b = cellHead(r, c);
        b.u32(*it);
        record(sheet.records, rtLabelSst, b.data());
    }

    // Calls cell exactly once per position, row by row. Empty cells and empty texts write no
    // record and so stay blank.
    SheetCells cellsPass(int rows, int columns, const std::function<OutCell(int, int)>& cell)
    {
        SheetCells sheet;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                const OutCell v = cell(r, c);
                if (v.kind == OutCell::Kind::Number)
                    numberCell(sheet, r, c, v.number);
                else if (v.kind == OutCell::Kind::Text && !v.text.isEmpty())
                    textCell(sheet, r, c, v.text);
            }
        }
        return sheet;
    }

    // Code page, the workbook window and the date system.
    void workbookSettings(Bytes& out)
    {
        {
            Bytes b;
            // Code page 1200 declares UTF-16 text; the WINDOW1 and DATEMODE bodies below are fixed
            // constants.
            b.u16(1200); // UTF-16
            record(out, rtCodepage, b.data());
        }
        {
            Bytes b;
            b.u16(0);
            b.u16(0);
            b.u16(0x3000);
            b.u16(0x2000);
            b.u16(0x0038);
            b.u16(0);
            b.u16(0);
            b.u16(1);
            b.u16(0x0258);
            record(out, rtWindow1, b.data());
        }
        {
            Bytes b;
            b.u16(0); // 1900 date system
            record(out, rtDateMode, b.data());
        }
    }

    // Fonts, cell formats and the one style.
    void formats(Bytes& out)
    {
        // Four fonts; index 4 does not exist in BIFF, so these are all a reader may refer to.
        for (int i = 0; i < 4; ++i) {
            Bytes b;
            b.u16(220);
            b.u16(0);
            b.u16(0x7FFF);
            b.u16(400);
            b.u16(0);
            b.u8(0);
            b.u8(0);
            b.u8(0x86); // GB2312
            b.u8(0);
            shortString(b, QStringLiteral("宋体"));
            record(out, rtFont, b.data());
        }
        // Fifteen style formats and the one cell format every cell uses.
        static const uint8_t styleXf0[20]
            = { 0, 0, 0, 0, 0xF5, 0xFF, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20 };
        static const uint8_t styleXf[20]
            = { 1, 0, 0, 0, 0xF5, 0xFF, 0x20, 0, 0, 0xF4, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20 };
        static const uint8_t cellXf[20]
            = { 0, 0, 0, 0, 0x01, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20 };
        // Writes 16 XF records: index 0 is styleXf0, indexes 1 to 14 are styleXf, and index 15 is
        // the cell format that CellXf names.
        for (int i = 0; i < 16; ++i) {
            const uint8_t* xf = i == 0 ? styleXf0 : i < 15 ? styleXf : cellXf;
            record(out, rtXf, QByteArray(reinterpret_cast<const char*>(xf), 20));
        }
        // The single STYLE record that follows the XF list.
        Bytes b;
        b.u16(0x8000);
        b.u8(0);
        b.u8(0xFF);
        record(out, rtStyle, b.data());
    }

    // The globals substream. Returns where the sheet's stream offset lies in `out`, to be patched
    // once the worksheet's place is known.
    qsizetype globalsPass(Bytes& out, const QString& sheetName, SheetCells& sheet)
    {
        record(out, rtBof, bof(GlobalsKind));
        workbookSettings(out);
        formats(out);
        // BOUNDSHEET body: the 32-bit stream position written as 0 for now, two option bytes, and
        // the sheet name.
        Bytes b;
        b.u32(0);
        b.u8(0);
        b.u8(0);
        shortString(b, sheetName);
        // The record header takes 4 bytes (type and length), so the position field starts 4 bytes
        // after the current end.
        const qsizetype sheetOffsetAt = out.size() + 4;
        record(out, rtBoundSheet, b.data());
        // The SST comes after BOUNDSHEET. Its length moves the worksheet's start, which is why the
        // cells pass has to run before this one.
        sheet.sst.write(out, sheet.total, uint32_t(sheet.index.size()));
        record(out, rtEof, {});
        return sheetOffsetAt;
    }

    void worksheetPass(Bytes& out, int rows, int columns, const SheetCells& sheet)
    {
        record(out, rtBof, bof(WorksheetKind));
        {
            Bytes b;
            // DIMENSIONS: first row 0, last row plus one = rows, first column 0, last column plus
            // one = columns.
            b.u32(0);
            b.u32(uint32_t(rows));
            b.u16(0);
            b.u16(uint16_t(columns));
            b.u16(0);
            record(out, rtDimensions, b.data());
        }
        {
            Bytes b;
            b.u16(0x06B6);
            b.u16(0);
            b.u16(0);
            b.u16(0x40);
            b.u16(0);
            b.u16(0);
            b.u16(0);
            b.u32(0);
            record(out, rtWindow2, b.data());
        }
        // The cell records are copied as they are, because cellsPass already framed each of them.
        out.raw(sheet.records.data());
        record(out, rtEof, {});
    }

    QByteArray workbookStream(const QString& sheetName, int rows, int columns,
        const std::function<OutCell(int, int)>& cell)
    {
        // Cells first, so the shared strings are known before the globals are laid out.
        SheetCells sheet = cellsPass(rows, columns, cell);
        Bytes out;
        const qsizetype sheetOffsetAt = globalsPass(out, sheetName, sheet);
        // After the globals EOF, out.size() is exactly where the worksheet BOF will start, so that
        // value goes into BOUNDSHEET.
        out.patch32(sheetOffsetAt, uint32_t(out.size()));
        worksheetPass(out, rows, columns, sheet);
        // A stream below the compound file's 4096-byte cutoff would belong in the mini stream,
        // which some readers do not follow; zero bytes after the last EOF are ignored by readers.
        if (out.size() < 4096)
            out.zeros(4096 - out.size());
        return out.data();
    }

    // Compound-file sector markers: free, end of chain, FAT sector, DIFAT sector, plus the null
    // directory link.
    constexpr uint32_t FreeSect = 0xFFFFFFFF;
    constexpr uint32_t EndOfChain = 0xFFFFFFFE;
    constexpr uint32_t FatSect = 0xFFFFFFFD;
    constexpr uint32_t DifSect = 0xFFFFFFFC;
    constexpr uint32_t NoStream = 0xFFFFFFFF;
    constexpr int SectorSize = 512;
    constexpr int HeaderDifat = 109;
    // Each 512-byte FAT sector holds 128 four-byte sector numbers; the header itself lists the
    // first 109 FAT sectors.
    constexpr int FatPerSector = SectorSize / 4;

    // Writes one 128-byte directory entry: a 64-byte UTF-16 name, its byte length including the
    // terminator ("Workbook" gives (8+1)*2 = 18), type, colour, three links, 36 zero bytes for
    // class id, state and times, start sector, size and a reserved word.
    void directoryEntry(
        Bytes& b, const QString& name, uint8_t type, uint32_t child, uint32_t start, uint32_t size)
    {
        const qsizetype at = b.size();
        for (QChar c : name)
            b.u16(c.unicode());
        b.zeros(64 - (b.size() - at));
        b.u16(name.isEmpty() ? 0 : uint16_t((name.size() + 1) * 2));
        b.u8(type);
        b.u8(1); // black
        b.u32(NoStream);
        b.u32(NoStream);
        b.u32(child);
        b.zeros(16 + 4 + 8 + 8);
        b.u32(start);
        b.u32(size);
        b.u32(0);
    }

    // Compound file version 3 with 512-byte sectors: FAT sectors, DIFAT sectors, the directory,
    // then the workbook stream in regular sectors.
    QByteArray compoundFile(const QByteArray& stream)
    {
        // Fixed-point loop: the FAT must also map its own sectors and the DIFAT sectors, so the
        // counts are recomputed until they stop changing. Example: a 4096-byte stream needs 8
        // sectors. The first round gives total 9, which needs 1 FAT sector; the second gives total
        // 10, still 1 FAT sector, so the loop stops.
        const uint32_t streamSectors = uint32_t((stream.size() + SectorSize - 1) / SectorSize);
        uint32_t fat = 0;
        uint32_t difat = 0;
        for (;;) {
            const uint32_t total = streamSectors + 1 + fat + difat;
            const uint32_t needFat = (total + FatPerSector - 1) / FatPerSector;
            // Each DIFAT sector lists 127 FAT sectors and keeps its last slot for the next link,
            // so this is the ceiling of (needFat − 109) / 127.
            const uint32_t needDifat = needFat > HeaderDifat
                ? (needFat - HeaderDifat + FatPerSector - 2) / (FatPerSector - 1)
                : 0;
            if (needFat == fat && needDifat == difat)
                break;
            fat = needFat;
            difat = needDifat;
        }
        // Sector order: FAT sectors from 0, then DIFAT, then one directory sector, then the stream
        // in consecutive sectors chained one to the next.
        const uint32_t firstDifat = fat;
        const uint32_t dirSector = fat + difat;
        const uint32_t firstStream = dirSector + 1;

        // The table has a slot for every entry of every FAT sector; slots past the last used
        // sector stay FreeSect.
        std::vector<uint32_t> table(size_t(fat) * FatPerSector, FreeSect);
        for (uint32_t i = 0; i < fat; ++i)
            table[i] = FatSect;
        for (uint32_t i = 0; i < difat; ++i)
            table[firstDifat + i] = DifSect;
        table[dirSector] = EndOfChain;
        for (uint32_t i = 0; i < streamSectors; ++i)
            table[firstStream + i] = i + 1 < streamSectors ? firstStream + i + 1 : EndOfChain;

        Bytes out;
        // The header fills the 512 bytes ahead of sector 0: signature, version 3 fields, FAT
        // count, directory sector, the 0x1000 (4096) cutoff, an empty mini FAT, and the DIFAT
        // start and count.
        static const uint8_t signature[8] = { 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1 };
        out.raw(QByteArray(reinterpret_cast<const char*>(signature), 8));
        out.zeros(16);
        out.u16(0x003E);
        out.u16(0x0003);
        out.u16(0xFFFE);
        out.u16(9);
        out.u16(6);
        out.zeros(6);
        out.u32(0);
        out.u32(fat);
        out.u32(dirSector);
        out.u32(0);
        out.u32(0x1000);
        out.u32(EndOfChain);
        out.u32(0);
        out.u32(difat ? firstDifat : EndOfChain);
        out.u32(difat);
        // The header DIFAT names FAT sectors 0..fat−1 directly, because the FAT sectors come
        // first.
        for (uint32_t i = 0; i < HeaderDifat; ++i)
            out.u32(i < fat ? i : FreeSect);

        for (uint32_t v : table)
            out.u32(v);
        // DIFAT sectors list FAT sectors from 109 onward, and each one ends with the next DIFAT
        // sector or EndOfChain.
        uint32_t nextFat = HeaderDifat;
        for (uint32_t d = 0; d < difat; ++d) {
            for (int k = 0; k < FatPerSector - 1; ++k, ++nextFat)
                out.u32(nextFat < fat ? nextFat : FreeSect);
            out.u32(d + 1 < difat ? firstDifat + d + 1 : EndOfChain);
        }

        // Four 128-byte entries fill the one directory sector exactly. The root's child 1 is the
        // Workbook entry, and since the root has no mini stream its start is EndOfChain with size
        // 0.
        directoryEntry(out, QStringLiteral("Root Entry"), 5, 1, EndOfChain, 0);
        directoryEntry(
            out, QStringLiteral("Workbook"), 2, NoStream, firstStream, uint32_t(stream.size()));
        directoryEntry(out, {}, 0, NoStream, 0, 0);
        directoryEntry(out, {}, 0, NoStream, 0, 0);

        out.raw(stream);
        // The stream is padded to at least 4096 bytes but not to a whole sector, so the last
        // sector is filled out here.
        const qsizetype tail = out.size() % SectorSize;
        if (tail)
            out.zeros(SectorSize - tail);
        return std::move(out.data());
    }

} // namespace

void writeWorkbook(const QString& path, const QString& sheetName, int rows, int columns,
    const std::function<OutCell(int, int)>& cell)
{
    // Every limit is checked before cell is called and before any file is opened.
    if (sheetName.isEmpty() || sheetName.size() > MaxSheetName)
        throw XlsError(XlsError::FileAccess,
            QStringLiteral("工作表名“%1”无效：Excel 97-2003 工作表名有 1 到 %2 个字符")
                .arg(sheetName)
                .arg(MaxSheetName));
    if (rows > MaxRows || columns > MaxColumns)
        throw XlsError(XlsError::FileAccess,
            QStringLiteral("表格有%1行%2列，Excel 97-2003 工作表最多%3行%4列")
                .arg(rows)
                .arg(columns)
                .arg(MaxRows)
                .arg(MaxColumns));
    // The folder must already exist, because it is never created.
    const QFileInfo info(path);
    if (!info.absoluteDir().exists())
        throw XlsError(
            XlsError::PathNotFound, QStringLiteral("路径未找到：%1").arg(info.absolutePath()));

    // A text that is too long throws while the stream is being built, before the file is opened,
    // so the existing file is left as it was.
    const QByteArray file = compoundFile(workbookStream(sheetName, rows, columns, cell));
    QSaveFile out(path);
    // QSaveFile writes to a temporary file and only replaces the target on commit, so any failed
    // step leaves the old file in place.
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size() || !out.commit())
        throw XlsError(XlsError::FileAccess,
            QStringLiteral("路径/文件访问错误：%1（%2）").arg(path, out.errorString()));
}

} // namespace platform::xls
