/*
 * Reads an Excel 97-2003 (BIFF8) workbook, from a file or from bytes, into tables of cells.
 * `Workbook::open` and `fromBytes` check the compound-file signature, take out the Workbook
 * stream, and read its global records once: the date system, the number formats, the XFs, the list
 * of worksheets and the shared strings. A sheet is read only when asked for. `SheetCells` walks
 * that sheet's records from its BOF offset and turns each cell record into a `Placed` cell; a
 * number becomes a date when its XF's format shows dates. `Workbook::sheet` then lays these cells
 * into a dense rows-by-columns table, rejects a cell given twice, can take the first row as the
 * column names, and can turn the non-text cells of a mixed column into text. Any `Malformed`
 * thrown while parsing reaches callers as an `XlsError` through `fail`.
 */
#include "platform/xls/XlsReader.h"

#include "platform/xls/BiffRecords.h"
#include "platform/xls/CompoundFile.h"
#include "platform/xls/XlsError.h"
#include "platform/xls/XlsWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QtEndian>

#include <bit>
#include <cmath>
#include <optional>

namespace platform::xls {

namespace {

    using namespace biff;

    // Marks bytes that break the format. `fail` reports these as a damaged workbook, with this
    // reason shown in parentheses.
    [[noreturn]] void damaged(const QString& reason)
    {
        throw Malformed(Malformed::Kind::Damaged, reason);
    }

    // Marks a workbook that is well formed but cannot be read here, such as an older format, a
    // password, or a size over a limit. `fail` shows the sentence as it stands, followed by the
    // file name.
    [[noreturn]] void refused(const QString& sentence)
    {
        throw Malformed(Malformed::Kind::Refused, sentence);
    }

    // These little-endian reads check no bounds. Each caller first makes sure the bytes exist,
    // through the record's size, `need()` or `Pieces`.
    quint16 le16(const char* p) { return qFromLittleEndian<quint16>(p); }
    quint32 le32(const char* p) { return qFromLittleEndian<quint32>(p); }
    quint64 le64(const char* p) { return qFromLittleEndian<quint64>(p); }

    // Keeps an offset instead of a pointer, and `data()` derives the pointer from the stream each
    // time it is needed.
    struct Record {
        quint16 type = 0;
        qsizetype at = 0; // first byte of the record's data in the stream
        qsizetype size = 0;
        const char* data(const QByteArray& stream) const { return stream.constData() + at; }
    };

    // The records of a workbook stream from a given offset; a record that runs past the stream's
    // end is damage.
    class Records {
    public:
        Records(const QByteArray& stream, qsizetype from)
            : m_stream(stream)
            , m_pos(from)
        {
        }
        bool atEnd() const { return m_pos >= m_stream.size(); }
        // Reads the 4-byte header (type, then size) and steps past the data. For example, at
        // position 100 the header fills bytes 100-103, the data starts at 104, and a size of 20
        // leaves the cursor at 124.
        Record next()
        {
            if (m_stream.size() - m_pos < 4)
                damaged(QStringLiteral("记录不完整"));
            Record r;
            r.type = le16(m_stream.constData() + m_pos);
            r.size = le16(m_stream.constData() + m_pos + 2);
            r.at = m_pos + 4;
            // The check is written as a subtraction, so that adding a large size to the offset
            // cannot overflow. `r.at` is at most the stream size, because 4 header bytes were
            // found above.
            if (r.size > m_stream.size() - r.at)
                damaged(QStringLiteral("记录超出工作簿数据"));
            m_pos = r.at + r.size;
            return r;
        }
        // The record and the CONTINUE records right after it, as pieces of one logical record.
        std::vector<Record> continued(const Record& first)
        {
            std::vector<Record> pieces { first };
            // Only looks at the next header's type and does not consume it. It stops at the first
            // record that is not CONTINUE, or when fewer than 4 bytes remain; `next()` still
            // treats a CONTINUE that runs past the end as damage.
            while (m_stream.size() - m_pos >= 4 && le16(m_stream.constData() + m_pos) == rtContinue)
                pieces.push_back(next());
            return pieces;
        }

    private:
        // A reference to the stream, so a `Records` must not outlive the `QByteArray` it walks.
        const QByteArray& m_stream;
        qsizetype m_pos;
    };

    // Reads a logical record that may continue over CONTINUE records. Only characters of a text
    // are treated specially across a boundary: each continuation of characters starts with its own
    // flags byte, which may switch between one-byte and two-byte characters.
    class Pieces {
    public:
        Pieces(const QByteArray& stream, std::vector<Record> pieces)
            : m_stream(stream)
            , m_pieces(std::move(pieces))
        {
        }
        // Not const, because it moves past finished pieces, empty CONTINUE records included. A
        // read that starts exactly on a boundary therefore takes its byte from the next piece.
        bool atEnd()
        {
            while (m_off == m_pieces[m_piece].size && m_piece + 1 < m_pieces.size()) {
                ++m_piece;
                m_off = 0;
            }
            return m_off == m_pieces[m_piece].size;
        }
        quint8 u8()
        {
            if (atEnd())
                damaged(QStringLiteral("记录内容不完整"));
            return quint8(m_pieces[m_piece].data(m_stream)[m_off++]);
        }
        quint16 u16()
        {
            // Builds the value byte by byte through `u8()`, so a number split over two pieces is
            // still read in order, low byte first.
            const quint16 lo = u8();
            return quint16(lo | u8() << 8);
        }
        quint32 u32()
        {
            const quint32 lo = u16();
            return lo | quint32(u16()) << 16;
        }
        void skip(quint64 n)
        {
            while (n > 0) {
                if (atEnd())
                    damaged(QStringLiteral("记录内容不完整"));
                // Takes at most what is left of the current piece. A skip that crosses a boundary
                // goes on in the next piece, and one that runs past the last piece is damage.
                const quint64 take = std::min<quint64>(n, quint64(m_pieces[m_piece].size - m_off));
                m_off += qsizetype(take);
                n -= take;
            }
        }
        // The caller has read the flags byte for the first piece. Each later piece starts with its
        // own flags byte. For example, 10 one-byte characters with 4 bytes left in the piece give
        // 4 characters; if the next piece's flags byte has bit 0 set, the other 6 are read as 12
        // bytes.
        QString chars(qsizetype count, bool wide)
        {
            QString out;
            out.reserve(count);
            while (out.size() < count) {
                if (m_off == m_pieces[m_piece].size) {
                    if (m_piece + 1 == m_pieces.size())
                        damaged(QStringLiteral("文字不完整"));
                    ++m_piece;
                    m_off = 0;
                    // This `u8()` reads the new piece's flags byte and moves `m_off` past it
                    // before any characters are read.
                    wide = (u8() & 1) != 0;
                }
                const qsizetype width = wide ? 2 : 1;
                const qsizetype fit = std::min<qsizetype>(
                    (m_pieces[m_piece].size - m_off) / width, count - out.size());
                // This happens when a two-byte character would be split by a record boundary,
                // because only 1 byte is left in the piece.
                if (fit == 0)
                    damaged(QStringLiteral("文字在记录边界处被截断"));
                const char* p = m_pieces[m_piece].data(m_stream) + m_off;
                if (wide) {
                    const qsizetype had = out.size();
                    out.resize(had + fit);
                    // Converts `fit` 16-bit units straight into the `QString`'s storage, which was
                    // grown by `resize` above.
                    qFromLittleEndian<quint16>(p, fit, out.data() + had);
                } else {
                    // A one-byte character is taken as the code point 0-255 that its byte holds.
                    out.append(QLatin1StringView(p, fit));
                }
                m_off += fit * width;
            }
            return out;
        }
        // XLUnicodeString: 16-bit length, flags, characters.
        QString unicodeString()
        {
            const quint16 count = u16();
            const bool wide = (u8() & 1) != 0;
            return chars(count, wide);
        }

    private:
        const QByteArray& m_stream;
        std::vector<Record> m_pieces;
        // The piece being read and the offset within it. `atEnd()`, `skip()` and `chars()` move
        // these two forward together.
        size_t m_piece = 0;
        qsizetype m_off = 0;
    };

    // How a number format shows a number: as it is, as a date (with or without a time), or as a
    // time of day alone.
    enum class Shown { Number, Date, Time };

    // Used only for a format index that no FORMAT record in the workbook defines (see
    // `readGlobals`).
    Shown builtInFormat(quint16 index)
    {
        // 14-17 and 22 are dates, 18-21 and 45-47 times; 27-36 and 50-58 are the dates and times
        // Chinese (and other East Asian) Excel shows without writing their format records.
        if ((index >= 14 && index <= 17) || index == 22 || (index >= 27 && index <= 31)
            || index == 36 || (index >= 50 && index <= 54) || index == 57 || index == 58)
            return Shown::Date;
        if ((index >= 18 && index <= 21) || (index >= 45 && index <= 47)
            || (index >= 32 && index <= 35) || index == 55 || index == 56)
            return Shown::Time;
        // Every other index, General (0) included, shows the number as it is.
        return Shown::Number;
    }

    // A format code shows dates when, outside quoted texts, escaped characters, fills and
    // bracketed conditions, colours and locales, it uses y, m, d, h or s ([h] [m] [s] elapsed
    // times count as times). One pass over the code, every character looked at once.
    Shown customFormat(const QString& code)
    {
        // Changes only ASCII capitals, which is all the letters below are compared with.
        const auto lower = [](QChar c) {
            return c >= u'A' && c <= u'Z' ? QChar(c.unicode() + (u'a' - u'A')) : c;
        };
        bool y = false, m = false, d = false, h = false, s = false;
        const qsizetype size = code.size();
        for (qsizetype i = 0; i < size; ++i) {
            const QChar c = lower(code[i]);
            if (c == u'"') {
                // A quoted text shows literally. The scan jumps to the closing quote, or to the
                // end when there is none.
                const qsizetype close = code.indexOf(u'"', i + 1);
                i = close < 0 ? size : close;
            } else if (c == u'\\' || c == u'_' || c == u'*') {
                // A backslash, an underscore or an asterisk takes the character after it as a
                // literal, a space width or a fill, so that character is skipped.
                ++i;
            } else if (c == u'[') {
                // [h], [mm], [sss]: one letter repeated is an elapsed time; anything else in
                // brackets (a colour, a condition, a locale) shows nothing.
                qsizetype j = i + 1;
                const QChar first = j < size ? lower(code[j]) : QChar();
                while (j < size && code[j] != u']' && lower(code[j]) == first)
                    ++j;
                // Needs at least one letter, all of them the same, and then the closing bracket.
                // `[h]` and `[ss]` count; `[Red]` stops at its second letter and sets nothing.
                if (j < size && code[j] == u']' && j > i + 1
                    && (first == u'h' || first == u'm' || first == u's')) {
                    h = h || first == u'h';
                    m = m || first == u'm';
                    s = s || first == u's';
                }
                const qsizetype close = code.indexOf(u']', j);
                // Whether or not the bracket named an elapsed time, the scan goes on after its
                // closing bracket.
                i = close < 0 ? size : close;
            } else {
                y = y || c == u'y';
                m = m || c == u'm';
                d = d || c == u'd';
                h = h || c == u'h';
                s = s || c == u's';
            }
        }
        // y or d means a date. Otherwise h or s means a time, so the m in `mm:ss` counts as
        // minutes. An m alone means a month: `mmm` gives Date, `0.00` gives Number.
        if (y || d)
            return Shown::Date;
        if (h || s)
            return Shown::Time;
        return m ? Shown::Date : Shown::Number;
    }

    // A serial number of the workbook's date system as a date and time; nothing when the number
    // lies outside Excel's calendar (before its zero day or after 9999-12-31) or is the 29 February
    // 1900 that Excel's 1900 system counts and no calendar has.
    std::optional<vb::DateTime> dateOf(double serial, bool date1904, Shown shown)
    {
        constexpr qint64 MsPerDay = 86'400'000;
        constexpr double LastSerial1900 = 2958466; // 10000-01-01
        // The 1904 system counts 1462 fewer days to the same day, so its last serial is 1462
        // lower.
        const double last = date1904 ? LastSerial1900 - 1462 : LastSerial1900;
        // Written as `!(serial >= 0)`, so a NaN is also rejected.
        if (!(serial >= 0) || serial >= last)
            return std::nullopt;
        // Rounds to the millisecond before splitting into days and time. A serial of 0.9999999999
        // becomes 86,400,000 ms, which is day 1 at 00:00 and not a time past midnight.
        const qint64 ms = std::llround(serial * double(MsPerDay));
        const qint64 days = ms / MsPerDay;
        const QTime time = QTime::fromMSecsSinceStartOfDay(int(ms % MsPerDay));
        // A time alone, and day 0 of the 1900 system, lie on the zero date of the VB date type.
        if (days == 0 && (!date1904 || shown == Shown::Time))
            return vb::DateTime(vb::DateTime::zeroDay(), time);
        // A 1904 date shown as a date goes here even on day 0, which is the system's first day.
        if (date1904)
            return vb::DateTime(QDate(1904, 1, 1).addDays(days), time);
        // Day 60 is the fictitious 29 February 1900. Returning nothing keeps such a cell a plain
        // number.
        if (days == 60)
            return std::nullopt;
        // Day 1 is 1900-01-01; from 1 March 1900 on the fictitious 29 February shifts the count.
        const QDate base = days < 60 ? QDate(1899, 12, 31) : QDate(1899, 12, 30);
        return vb::DateTime(base.addDays(days), time);
    }

    double rkNumber(quint32 rk)
    {
        // With bit 1 set, the top 30 bits are a signed integer, so the shift keeps the sign.
        // Otherwise they are the top 30 bits of a double whose lower 34 bits are zero. Bit 0
        // divides by 100, so for example `(123 << 2) | 3` gives 1.23.
        const double v = (rk & 2) ? double(qint32(rk) >> 2)
                                  : std::bit_cast<double>(quint64(rk & 0xFFFFFFFCu) << 32);
        return (rk & 1) ? v / 100 : v;
    }

    struct SheetEntry {
        QString name;
        // The position in the Workbook stream of the sheet's BOF record, as given by its
        // BOUNDSHEET record.
        quint32 offset = 0;
    };

    // A cell and where it stands, before the sheet's table is laid out.
    struct Placed {
        quint16 row = 0;
        quint16 column = 0;
        InCell cell;
    };

} // namespace

// Filled once in `fromBytes` and then shared as `const` by every copy of the `Workbook`. Sheets
// are parsed from `stream` each time one is asked for.
struct Workbook::Data {
    QString fileName;
    QByteArray stream;
    bool date1904 = false;
    // The shared strings in SST order, indexed by the LABELSST records.
    std::vector<QString> strings;
    // One entry per XF record in file order, so a cell's XF number indexes it directly.
    std::vector<Shown> xfShown;
    std::vector<SheetEntry> sheets;
    // Holds the same sheets in the same order as `sheets`, so an index into one is an index into
    // the other.
    QStringList names;

    void readGlobals();
    std::vector<Placed> cellsOf(const SheetEntry& sheet) const;
    InCell numberCell(double v, quint16 xf) const;
};

namespace {

    QString sheetText(const SheetEntry& s) { return QStringLiteral("工作表“%1”").arg(s.name); }

    QString olderFormat()
    {
        return QStringLiteral(
            "工作簿是 Excel 95 或更早的格式，请在 Excel 中另存为 97-2003 工作簿(.xls)后再试");
    }

    QString passwordSet()
    {
        return QStringLiteral("工作簿设有打开密码，请在 Excel 中取消密码后再试");
    }

    // All three kinds become error 321 and differ only in their text. A Refused reason, or a kind
    // not listed, reaches the last throw as "reason: file name".
    [[noreturn]] void fail(const QString& fileName, const Malformed& m)
    {
        switch (m.kind()) {
        case Malformed::Kind::NotCompoundFile:
            throw XlsError(XlsError::InvalidFormat,
                QStringLiteral("不是 Excel 97-2003 工作簿(.xls)：%1").arg(fileName));
        case Malformed::Kind::Damaged:
            throw XlsError(XlsError::InvalidFormat,
                QStringLiteral("工作簿已损坏（%1）：%2").arg(m.reason(), fileName));
        case Malformed::Kind::Refused:
            break;
        }
        throw XlsError(XlsError::InvalidFormat, QStringLiteral("%1：%2").arg(m.reason(), fileName));
    }

    // 512 bytes is the least a compound file can hold. Without the compound-file signature the
    // bytes are checked for a zip start (.xlsx) or a bare BIFF stream, and otherwise reported as
    // not a workbook. Inside a compound file only a "Workbook" stream is read: "Book" means an
    // older format and "EncryptedPackage" is refused with the password message.
    QByteArray workbookStream(const QByteArray& bytes)
    {
        const QString older = olderFormat();
        if (bytes.size() < 512 || !bytes.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1"))) {
            if (bytes.startsWith("PK\x03\x04"))
                refused(QStringLiteral("这是 Excel 2007 及以后的工作簿(.xlsx)，请在 Excel "
                                       "中另存为 97-2003 工作簿(.xls)后再试"));
            // Excel 2 to 4 wrote a bare record stream, starting with its BOF record.
            const quint16 first = bytes.size() >= 2 ? le16(bytes.constData()) : 0;
            if (first == 0x0009 || first == 0x0209 || first == 0x0409 || first == 0x0809)
                refused(older);
            throw Malformed(Malformed::Kind::NotCompoundFile, {});
        }
        const CompoundFile file(bytes);
        if (auto stream = file.rootStream(QStringLiteral("Workbook")))
            return *stream;
        if (file.rootStream(QStringLiteral("Book")))
            refused(older);
        if (file.rootStream(QStringLiteral("EncryptedPackage")))
            refused(passwordSet());
        refused(QStringLiteral("文件中找不到 Excel 工作簿数据"));
    }

} // namespace

// Reads the global records up to the first EOF at top level. FORMAT and XF records may come in any
// order, because an XF's format is looked up only after the loop.
void Workbook::Data::readGlobals()
{
    Records records(stream, 0);
    const Record bof = records.next();
    if (bof.type != rtBof || bof.size < 4)
        damaged(QStringLiteral("工作簿数据不以 BOF 记录开始"));
    const quint16 version = le16(bof.data(stream));
    // A version below BIFF8 is refused as older. Any other version that is not BIFF8, or a BOF
    // that is not of the globals kind, is damage.
    if (version < Biff8)
        refused(olderFormat());
    if (version != Biff8 || le16(bof.data(stream) + 2) != GlobalsKind)
        damaged(QStringLiteral("工作簿的 BOF 记录无效"));

    // Each format is worked out once, as its record is read; the XFs only look it up.
    QHash<quint16, Shown> formats;
    std::vector<quint16> xfFormats;
    qint64 formatRecords = 0;
    for (;;) {
        if (records.atEnd())
            damaged(QStringLiteral("工作簿全局数据不完整"));
        const Record r = records.next();
        const char* p = r.data(stream);
        switch (r.type) {
        case rtEof:
            // EOF is the only case that leaves the switch by `break`. The `break` after the switch
            // then ends the loop; the other cases go on with `continue` or throw.
            break;
        case rtBof:
            damaged(QStringLiteral("工作簿全局数据中有多余的 BOF 记录"));
        case rtFilePass:
            refused(passwordSet());
        case rtDateMode:
            if (r.size < 2)
                damaged(QStringLiteral("DATEMODE 记录不完整"));
            date1904 = le16(p) != 0;
            continue;
        case rtFormat: {
            if (++formatRecords > MaxFormatRecords)
                refused(
                    QStringLiteral("工作簿的数字格式超过 %1 个，无法读取").arg(MaxFormatRecords));
            // A format code may go on into CONTINUE records, and `chars()` reads each piece's own
            // flags byte.
            Pieces in(stream, records.continued(r));
            const quint16 index = in.u16();
            const quint16 length = in.u16();
            if (length > MaxFormatLength)
                refused(QStringLiteral("工作簿的数字格式长 %1 个字符，超出 Excel 的 %2 个")
                            .arg(length)
                            .arg(MaxFormatLength));
            const bool wide = (in.u8() & 1) != 0;
            formats.insert(index, customFormat(in.chars(length, wide)));
            continue;
        }
        case rtXf:
            if (r.size < 4)
                damaged(QStringLiteral("XF 记录不完整"));
            // Cells name their XF by a 16-bit index: more could never be used.
            if (qint64(xfFormats.size()) >= MaxXfRecords)
                refused(
                    QStringLiteral("工作簿的单元格格式(XF)超过 %1 个，无法读取").arg(MaxXfRecords));
            // Keeps the format index at offset 2. Its place in the vector is the XF number that
            // the cells use.
            xfFormats.push_back(le16(p + 2));
            continue;
        case rtBoundSheet: {
            if (r.size < 8)
                damaged(QStringLiteral("BOUNDSHEET 记录不完整"));
            // Only this record and no CONTINUE: a name that runs past its 8-byte head and the
            // record's end is damage.
            Pieces in(stream, { r });
            SheetEntry sheet;
            sheet.offset = in.u32();
            in.u8(); // visibility: hidden sheets are read like the others
            const quint8 type = in.u8();
            const quint8 count = in.u8();
            const bool wide = (in.u8() & 1) != 0;
            sheet.name = in.chars(count, wide);
            // Only entries of type 0 are kept, and the others are left out of both `sheets` and
            // `names`.
            if (type == 0) {
                names << sheet.name;
                sheets.push_back(std::move(sheet));
            }
            continue;
        }
        case rtSst: {
            Pieces in(stream, records.continued(r));
            in.u32(); // references, not needed
            const quint32 unique = in.u32();
            // The reservation is capped by the record's size, so a huge count in a bad file cannot
            // force a huge allocation.
            strings.reserve(std::min<size_t>(unique, size_t(r.size)));
            // XLUnicodeRichExtendedString: length, flags, formatting runs and phonetic data
            // (skipped), characters.
            for (quint32 i = 0; i < unique && !in.atEnd(); ++i) {
                const quint16 count = in.u16();
                const quint8 flags = in.u8();
                // Layout: count, flags, run count if flag 0x08, phonetic size if flag 0x04, the
                // characters, 4-byte runs, then the phonetic bytes. The sizes are read first and
                // the bytes skipped last to follow that order.
                const quint16 runs = (flags & 0x08) ? in.u16() : 0;
                const quint32 phonetic = (flags & 0x04) ? in.u32() : 0;
                strings.push_back(in.chars(count, (flags & 1) != 0));
                in.skip(quint64(runs) * 4);
                in.skip(phonetic);
            }
            continue;
        }
        default:
            continue;
        }
        break;
    }
    // A format defined in the workbook wins; otherwise the built-in table decides. For example, an
    // XF with format 14 and no FORMAT record for 14 gives Date.
    xfShown.reserve(xfFormats.size());
    for (quint16 f : xfFormats) {
        const auto custom = formats.constFind(f);
        xfShown.push_back(custom != formats.constEnd() ? *custom : builtInFormat(f));
    }
}

InCell Workbook::Data::numberCell(double v, quint16 xf) const
{
    // Excel stores no infinities or NaNs; one in a file is damage, not a value.
    if (!std::isfinite(v))
        damaged(QStringLiteral("单元格数值无效"));
    InCell c;
    // An XF number past the table shows as a plain number and is not treated as damage.
    const Shown shown = xf < xfShown.size() ? xfShown[xf] : Shown::Number;
    if (shown != Shown::Number) {
        // When `dateOf` gives nothing (outside the calendar, or day 60 of 1900), the value stays a
        // number even under a date format.
        if (const auto dt = dateOf(v, date1904, shown)) {
            c.kind = InCell::Kind::DateTime;
            c.dateTime = *dt;
            return c;
        }
    }
    c.kind = InCell::Kind::Number;
    c.number = v;
    return c;
}

namespace {

    // The cell records of one worksheet, read by a handler for each kind of record. The records
    // run from the sheet's BOF to its EOF; charts inside a sheet come as nested BOF ... EOF blocks
    // and are passed over.
    class SheetCells {
    public:
        SheetCells(const Workbook::Data& book, const SheetEntry& sheet)
            : m_book(book)
            , m_sheet(sheet)
            , m_records(book.stream, qsizetype(sheet.offset))
        {
        }

        // `depth` counts BOF against EOF. Only records at depth 1 belong to the sheet, and the
        // loop ends at the EOF that matches the sheet's own BOF.
        std::vector<Placed> read()
        {
            checkBof();
            int depth = 1;
            while (depth > 0) {
                if (m_records.atEnd())
                    damaged(QStringLiteral("%1的数据不完整").arg(sheetText(m_sheet)));
                const Record r = m_records.next();
                if (r.type == rtBof) {
                    ++depth;
                    continue;
                }
                if (r.type == rtEof) {
                    --depth;
                    continue;
                }
                if (depth == 1)
                    cellRecord(r);
            }
            if (m_awaitingText)
                damaged(QStringLiteral("%1的公式缺少文字结果").arg(sheetText(m_sheet)));
            return std::move(m_cells);
        }

    private:
        void checkBof()
        {
            const Record bof = m_records.next();
            if (bof.type != rtBof || bof.size < 4 || le16(bof.data(m_book.stream)) != Biff8)
                damaged(QStringLiteral("%1不以 BOF 记录开始").arg(sheetText(m_sheet)));
            // A BIFF8 BOF of another kind is refused as not a data sheet, not reported as damage.
            if (le16(bof.data(m_book.stream) + 2) != WorksheetKind)
                refused(QStringLiteral("%1不是数据工作表").arg(sheetText(m_sheet)));
        }

        void cellRecord(const Record& r)
        {
            // After a FORMULA whose result is text, only STRING, or the SHRFMLA, ARRAY or TABLE
            // records that may sit between the formula and its STRING, can come next.
            if (m_awaitingText && r.type != rtString && r.type != rtShrFmla && r.type != rtArray
                && r.type != rtTable)
                damaged(QStringLiteral("%1的公式缺少文字结果").arg(sheetText(m_sheet)));
            const char* p = r.data(m_book.stream);
            switch (r.type) {
            case rtNumber:
                // Layout: row, column, XF, then an 8-byte double at offset 6, 14 bytes in all.
                need(r, 14, "NUMBER");
                place(le16(p), le16(p + 2),
                    m_book.numberCell(std::bit_cast<double>(le64(p + 6)), le16(p + 4)));
                break;
            case rtRk:
                // Layout: row, column, XF, then a 32-bit RK value, 10 bytes in all.
                need(r, 10, "RK");
                place(le16(p), le16(p + 2), m_book.numberCell(rkNumber(le32(p + 6)), le16(p + 4)));
                break;
            case rtMulRk:
                mulRk(r, p);
                break;
            case rtLabelSst:
                labelSst(r, p);
                break;
            case rtLabel:
            case rtRString:
                label(r);
                break;
            case rtBoolErr:
                boolErr(r, p);
                break;
            case rtFormula:
                formula(r, p);
                break;
            case rtString:
                formulaText(r);
                break;
            case rtBlank:
                // A blank cell is only range-checked and not placed. It stays a default `InCell`
                // in the laid-out table.
                need(r, 6, "BLANK");
                checkColumns(le16(p + 2), le16(p + 2));
                break;
            case rtMulBlank:
                mulBlank(r, p);
                break;
            default:
                break;
            }
        }

        void mulRk(const Record& r, const char* p)
        {
            need(r, 12, "MULRK");
            // Layout: row, first column, 6-byte (XF, RK) pairs, last column. For example, size 24
            // gives 3 pairs, so with first column 2 the last column must read 4.
            const qsizetype count = (r.size - 6) / 6;
            const quint16 first = le16(p + 2);
            if ((r.size - 6) % 6 != 0 || le16(p + r.size - 2) != first + count - 1)
                damaged(QStringLiteral("%1的 MULRK 记录无效").arg(sheetText(m_sheet)));
            checkColumns(first, quint16(first + count - 1));
            for (qsizetype k = 0; k < count; ++k)
                place(le16(p), quint16(first + k),
                    m_book.numberCell(rkNumber(le32(p + 6 + 6 * k)), le16(p + 4 + 6 * k)));
        }

        void labelSst(const Record& r, const char* p)
        {
            need(r, 10, "LABELSST");
            // Layout: row, column, XF, then a 32-bit index into the shared strings, 10 bytes in
            // all.
            const quint32 index = le32(p + 6);
            if (index >= m_book.strings.size())
                damaged(QStringLiteral("%1引用的共享字符串不存在").arg(sheetText(m_sheet)));
            InCell c;
            c.kind = InCell::Kind::Text;
            c.text = m_book.strings[index];
            place(le16(p), le16(p + 2), std::move(c));
        }

        void label(const Record& r)
        {
            need(r, 6, "LABEL");
            Pieces in(m_book.stream, m_records.continued(r));
            const quint16 row = in.u16();
            const quint16 column = in.u16();
            // Skips the XF. RSTRING also comes here; only its text is read, and the formatting
            // after the text is left unread.
            in.u16();
            InCell c;
            c.kind = InCell::Kind::Text;
            c.text = in.unicodeString();
            place(row, column, std::move(c));
        }

        void boolErr(const Record& r, const char* p)
        {
            need(r, 8, "BOOLERR");
            InCell c;
            // Byte 7 is 0 for a truth value, with the value in byte 6. An error value leaves a
            // default-constructed `InCell`.
            if (p[7] == 0) {
                c.kind = InCell::Kind::Boolean;
                c.number = p[6] != 0 ? 1 : 0;
            }
            place(le16(p), le16(p + 2), std::move(c));
        }

        // A formula whose result is a text has it in the STRING record that follows it.
        void formula(const Record& r, const char* p)
        {
            need(r, 20, "FORMULA");
            const quint16 row = le16(p);
            const quint16 column = le16(p + 2);
            // 0xFFFF in bytes 12-13 marks a result that is not a number. Otherwise bytes 6-13 are
            // the number, and it goes through the XF like a NUMBER record.
            if (le16(p + 12) != 0xFFFF) {
                place(row, column,
                    m_book.numberCell(std::bit_cast<double>(le64(p + 6)), le16(p + 4)));
                return;
            }
            InCell c;
            // Result types: 0 is text and waits for the STRING record; 1 is a truth value in byte
            // 8; 2 (an error) and 3 (an empty text) leave a default cell.
            switch (quint8(p[6])) {
            case 0:
                m_awaitingText = Placed { row, column, {} };
                break;
            case 1:
                c.kind = InCell::Kind::Boolean;
                c.number = p[8] != 0 ? 1 : 0;
                break;
            case 2: // an error value
            case 3: // an empty text
                break;
            default:
                damaged(QStringLiteral("%1的公式结果类型无效").arg(sheetText(m_sheet)));
            }
            if (!m_awaitingText)
                place(row, column, std::move(c));
        }

        void formulaText(const Record& r)
        {
            // A STRING with no text formula waiting is ignored.
            if (!m_awaitingText)
                return;
            Pieces in(m_book.stream, m_records.continued(r));
            Placed cell = *m_awaitingText;
            m_awaitingText.reset();
            cell.cell.kind = InCell::Kind::Text;
            cell.cell.text = in.unicodeString();
            place(cell.row, cell.column, std::move(cell.cell));
        }

        void mulBlank(const Record& r, const char* p)
        {
            need(r, 8, "MULBLANK");
            // Nothing is placed. The size must fit one 2-byte XF per column, so columns 3 to 5
            // need 6 + 3 × 2 = 12 bytes.
            checkColumns(le16(p + 2), le16(p + r.size - 2));
            if ((r.size - 6) % 2 != 0 || le16(p + r.size - 2) - le16(p + 2) + 1 != (r.size - 6) / 2)
                damaged(QStringLiteral("%1的 MULBLANK 记录无效").arg(sheetText(m_sheet)));
        }

        void place(quint16 row, quint16 column, InCell cell)
        {
            // Only the column is checked. The row is a 16-bit value and the table's size limit in
            // `sheet()` covers it.
            if (column >= MaxColumns)
                damaged(QStringLiteral("%1的单元格超出第 %2 列")
                            .arg(sheetText(m_sheet))
                            .arg(MaxColumns));
            // An empty text (a formula giving "", an empty shared string) shows as nothing.
            if (cell.kind == InCell::Kind::Text && cell.text.isEmpty())
                cell.kind = InCell::Kind::Null;
            // Distinct cells can be no more than the sheet may have; more records are duplicates.
            if (qint64(m_cells.size()) >= MaxSheetCells)
                refused(QStringLiteral("%1超过 %2 个单元格，无法读取")
                            .arg(sheetText(m_sheet))
                            .arg(MaxSheetCells));
            m_cells.push_back({ row, column, std::move(cell) });
        }

        void checkColumns(quint16 first, quint16 last)
        {
            if (first > last || last >= MaxColumns)
                damaged(QStringLiteral("%1的单元格超出第 %2 列")
                            .arg(sheetText(m_sheet))
                            .arg(MaxColumns));
        }

        void need(const Record& r, qsizetype size, const char* name)
        {
            if (r.size < size)
                damaged(QStringLiteral("%1的 %2 记录不完整")
                            .arg(sheetText(m_sheet), QLatin1String(name)));
        }

        const Workbook::Data& m_book;
        const SheetEntry& m_sheet;
        // A cursor of its own from the sheet's offset, apart from the one that read the globals.
        Records m_records;
        std::vector<Placed> m_cells;
        // Holds the position of a FORMULA whose text result is still to come from its STRING
        // record.
        std::optional<Placed> m_awaitingText;
    };

} // namespace

std::vector<Placed> Workbook::Data::cellsOf(const SheetEntry& sheet) const
{
    // `Records::next()` catches anything else past the end. This check covers only a start offset
    // that is already outside the stream.
    if (sheet.offset >= quint64(stream.size()))
        damaged(QStringLiteral("%1的位置超出工作簿数据").arg(sheetText(sheet)));
    return SheetCells(*this, sheet).read();
}

Workbook::Workbook(std::shared_ptr<const Data> d)
    : m_d(std::move(d))
{
}

// Maps plain file problems to VB numbers before any parsing: 53 if missing, 75 if not a regular
// file or not readable, and 321 if larger than the limit.
Workbook Workbook::open(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw XlsError(XlsError::FileNotFound, QStringLiteral("文件未找到：%1").arg(path));
    if (!info.isFile())
        throw XlsError(XlsError::FileAccess, QStringLiteral("路径/文件访问错误：%1").arg(path));
    if (info.size() > MaxWorkbookBytes)
        throw XlsError(XlsError::InvalidFormat,
            QStringLiteral("工作簿超过 %1 MB，无法读取：%2").arg(MaxWorkbookBytes >> 20).arg(path));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw XlsError(XlsError::FileAccess,
            QStringLiteral("路径/文件访问错误：%1（%2）").arg(path, f.errorString()));
    // The file may have grown since it was measured; no more than the bound is read.
    const QByteArray bytes = f.read(MaxWorkbookBytes + 1);
    if (bytes.size() > MaxWorkbookBytes)
        throw XlsError(XlsError::InvalidFormat,
            QStringLiteral("工作簿超过 %1 MB，无法读取：%2").arg(MaxWorkbookBytes >> 20).arg(path));
    if (f.error() != QFileDevice::NoError)
        throw XlsError(XlsError::FileAccess,
            QStringLiteral("路径/文件访问错误：%1（%2）").arg(path, f.errorString()));
    return fromBytes(bytes, path);
}

// The size is checked again because callers can pass bytes here without going through `open`. Only
// the globals are parsed; sheets wait for `sheet()`.
Workbook Workbook::fromBytes(const QByteArray& bytes, const QString& fileName)
{
    auto d = std::make_shared<Data>();
    d->fileName = fileName;
    try {
        if (bytes.size() > MaxWorkbookBytes)
            refused(QStringLiteral("工作簿超过 %1 MB，无法读取").arg(MaxWorkbookBytes >> 20));
        d->stream = workbookStream(bytes);
        d->readGlobals();
    } catch (const Malformed& m) {
        fail(fileName, m);
    }
    return Workbook(std::move(d));
}

const QString& Workbook::fileName() const { return m_d->fileName; }

const QStringList& Workbook::sheetNames() const { return m_d->names; }

// Compared without regard to case, and the first match wins. The same index works in `sheets`
// because both lists are filled together.
SheetTable Workbook::sheet(const QString& name, const SheetOptions& options) const
{
    for (qsizetype i = 0; i < m_d->names.size(); ++i)
        if (m_d->names[i].compare(name, Qt::CaseInsensitive) == 0)
            return sheet(i, options);
    throw XlsError(XlsError::InvalidFormat,
        QStringLiteral("工作簿中找不到工作表“%1”：%2").arg(name, m_d->fileName));
}

namespace {

    // The text a number, date or truth value shows as in a text column.
    QString textOf(const InCell& c)
    {
        switch (c.kind) {
        case InCell::Kind::Number:
            // Uses 15 significant digits: 0.1 gives "0.1" and 1e20 gives "1e+20".
            return QString::number(c.number, 'g', 15);
        case InCell::Kind::DateTime:
            // A date at midnight shows with no time part.
            return c.dateTime.time() == QTime(0, 0)
                ? c.dateTime.toString(QStringLiteral("yyyy-MM-dd"))
                : c.dateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        case InCell::Kind::Boolean:
            return c.number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        case InCell::Kind::Text:
        case InCell::Kind::Null:
            break;
        }
        return c.text;
    }

} // namespace

SheetTable Workbook::sheet(qsizetype index, const SheetOptions& options) const
{
    if (index < 0 || index >= qsizetype(m_d->sheets.size()))
        throw XlsError(XlsError::InvalidFormat,
            QStringLiteral("工作簿中没有第 %1 张工作表：%2").arg(index + 1).arg(m_d->fileName));
    const SheetEntry& entry = m_d->sheets[size_t(index)];
    std::vector<Placed> placed;
    qint64 rows = 0;
    qint64 columns = 0;
    try {
        placed = m_d->cellsOf(entry);
        for (const Placed& p : placed) {
            // The size comes from the furthest cell in each direction. Cells at R0C0 and R9C2 give
            // 10 rows by 3 columns; a sheet with no cells gives 0 by 0.
            rows = std::max<qint64>(rows, p.row + 1);
            columns = std::max<qint64>(columns, p.column + 1);
        }
        // Bounds the dense table before it is allocated. Rows fit in 16 bits and columns are below
        // `MaxColumns`, so the product cannot overflow a `qint64`.
        if (rows * columns > MaxSheetCells)
            refused(QStringLiteral("%1有 %2 行 %3 列，超出可读取的 %4 个单元格")
                        .arg(sheetText(entry))
                        .arg(rows)
                        .arg(columns)
                        .arg(MaxSheetCells));
    } catch (const Malformed& m) {
        fail(m_d->fileName, m);
    }

    std::vector<std::vector<InCell>> cells(
        static_cast<size_t>(rows), std::vector<InCell>(static_cast<size_t>(columns)));
    // Marks each cell as it is filled. A second record for the same cell is reported as damage
    // through `fail`, outside the `try` block above.
    std::vector<bool> taken(size_t(rows * columns), false);
    for (Placed& p : placed) {
        const size_t at = size_t(p.row) * size_t(columns) + p.column;
        if (taken[at])
            fail(m_d->fileName,
                Malformed(Malformed::Kind::Damaged,
                    QStringLiteral("%1的单元格 R%2C%3 出现两次")
                        .arg(sheetText(entry))
                        .arg(p.row + 1)
                        .arg(p.column + 1)));
        taken[at] = true;
        cells[p.row][p.column] = std::move(p.cell);
    }
    placed.clear();

    SheetTable table;
    // The header is sheet row 0, even when that row is empty. A blank or empty name becomes F and
    // the column's 1-based number, e.g. F3.
    const bool header = options.header && rows > 0;
    for (qint64 c = 0; c < columns; ++c) {
        const QString name = header ? textOf(cells[0][size_t(c)]).trimmed() : QString();
        table.columnNames << (name.isEmpty() ? QStringLiteral("F%1").arg(c + 1) : name);
    }
    table.rows.assign(std::make_move_iterator(cells.begin() + (header ? 1 : 0)),
        std::make_move_iterator(cells.end()));

    // Works only on the data rows, not the header. A column is converted only when it has both a
    // text cell and a non-null cell that is not text; then, for example, 12 and "abc" become "12"
    // and "abc".
    if (options.mixedAsText) {
        for (qint64 c = 0; c < columns; ++c) {
            bool text = false;
            bool other = false;
            for (const auto& row : table.rows) {
                text = text || row[size_t(c)].kind == InCell::Kind::Text;
                other = other
                    || (row[size_t(c)].kind != InCell::Kind::Text && !row[size_t(c)].isNull());
            }
            if (!(text && other))
                continue;
            for (auto& row : table.rows) {
                InCell& cell = row[size_t(c)];
                if (!cell.isNull() && cell.kind != InCell::Kind::Text) {
                    cell.text = textOf(cell);
                    cell.kind = InCell::Kind::Text;
                }
            }
        }
    }
    return table;
}

// Each call opens and parses the file again and keeps no `Workbook`.
QStringList sheetNames(const QString& path) { return Workbook::open(path).sheetNames(); }

SheetTable readSheet(const QString& path, const QString& sheetName, const SheetOptions& options)
{
    return Workbook::open(path).sheet(sheetName, options);
}

} // namespace platform::xls
