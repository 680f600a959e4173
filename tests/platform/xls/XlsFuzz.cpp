/*
 * Fuzz-tests the XLS reader. fuzzSeeds reads fixture and freshly written workbooks in several
 * compound file layouts and keeps the cells each one reads as. makeCase derives a case from one
 * seed with a deterministic generator keyed by the run seed and the case index: a mutated file, a
 * mutated workbook stream wrapped again, a cut file or stream, a new layout, appended bytes, or a
 * generated workbook with large structures. checkCase reads the case and holds it to its
 * expectation: well-formed cells, the seed's cells where required, and refusals only as
 * InvalidFormat errors that name the file. runFuzz runs a range of indices and gathers counts, the
 * slowest case, processor-time hangs and fault lines.
 */
#include "XlsFuzz.h"

#include "XlsBuild.h"

#include "platform/xls/XlsError.h"
#include "platform/xls/XlsWriter.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cmath>
#include <ctime>
#include <optional>
#include <stdexcept>

namespace xlstest {

using platform::xls::InCell;
using platform::xls::MaxFormatRecords;
using platform::xls::SheetTable;
using platform::xls::Workbook;
using platform::xls::XlsError;

namespace {

    // Deterministic 64-bit generator: a case depends only on the state it starts from, so any case
    // can be rebuilt from its run seed and index.
    class Random {
    public:
        explicit Random(quint64 seed)
            : m_state(seed)
        {
        }
        // Adds a fixed odd constant to the state and scrambles the sum with xor-shifts and
        // multiplications (the SplitMix64 steps), so consecutive states give unrelated outputs.
        quint64 next()
        {
            quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            return z ^ (z >> 31);
        }
        // A value in [0, n); n of zero or less gives 0 instead of a modulo by zero.
        qint64 below(qint64 n) { return n <= 0 ? 0 : qint64(next() % quint64(n)); }
        // True with the given percent: chance(70) holds when below(100) gives 0 to 69.
        bool chance(int percent) { return below(100) < percent; }
        // Uniform element of v; v must not be empty, since below(0) still gives index 0.
        template <typename T> const T& pick(const std::vector<T>& v)
        {
            return v[size_t(below(qint64(v.size())))];
        }

    private:
        quint64 m_state;
    };

    // Little-endian write that stops at the array's end, so a field straddling the end is written
    // only in part: put16 at size-1 writes just the low byte.
    void put16(QByteArray& b, qsizetype at, quint32 v)
    {
        for (int i = 0; i < 2 && at + i < b.size(); ++i)
            b[at + i] = char(v >> (8 * i));
    }

    void put32(QByteArray& b, qsizetype at, quint32 v)
    {
        for (int i = 0; i < 4 && at + i < b.size(); ++i)
            b[at + i] = char(v >> (8 * i));
    }

    // Little-endian read where bytes past the end count as zero, so get32 on a 2-byte body at 0
    // gives just those 16 bits.
    quint32 get32(const QByteArray& b, qsizetype at)
    {
        quint32 v = 0;
        for (int i = 0; i < 4 && at + i < b.size(); ++i)
            v |= quint32(uchar(b[at + i])) << (8 * i);
        return v;
    }

    // Boundary values for a 32-bit field: small values, sign and all-ones edges, the values just
    // below 0xFFFFFFFF, the sector count and its neighbours, and the field's own value nudged or
    // doubled with unsigned wraparound (0 - 1 gives 0xFFFFFFFF).
    quint32 interesting32(Random& r, quint32 original, quint32 sectors)
    {
        const std::vector<quint32> values = { 0, 1, 2, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
            0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFC, sectors, sectors - 1, sectors + 1, 0x1000, 0x0FFF,
            0x10000, original + 1, original - 1, original * 2 };
        return r.pick(values);
    }

    // Boundary values for a 16-bit field, among them 8224 and 8225 (Excel's largest record body
    // and one more) and the original nudged or doubled; put16 keeps only the low 16 bits.
    quint32 interesting16(Random& r, quint32 original)
    {
        const std::vector<quint32> values = { 0, 1, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF, 8224, 8225,
            255, 256, original + 1, original - 1, original * 2 };
        return r.pick(values);
    }

    // Changes bytes of the file itself: the compound file's header, FAT and directory get their
    // share, since a uniform pick mostly lands in cell data.
    QByteArray mutateFile(Random& r, QByteArray file, QString& what)
    {
        // Byte 0x1E of the compound file header is the sector shift: 12 means 4096-byte sectors,
        // and any other value is taken as 512.
        const int shift = (uchar(file[0x1E]) == 12) ? 12 : 9;
        const qsizetype sector = qsizetype(1) << shift;
        const quint32 sectors = quint32(file.size() / sector);
        // The header's first FAT sector and first directory sector, turned into byte offsets;
        // sector n starts at (n + 1) * sector because the header takes the first sector's place,
        // so FAT sector 0 with 512-byte sectors is byte 512.
        const qsizetype fat = (qsizetype(get32(file, 0x4C)) + 1) * sector;
        const qsizetype dir = (qsizetype(get32(file, 0x30)) + 1) * sector;
        // One to four edits per case.
        const int count = 1 + int(r.below(4));
        for (int i = 0; i < count; ++i) {
            qsizetype at = 0;
            // A quarter of edits land in the first 512 bytes (the header), a quarter in the first
            // sector of the FAT or directory, and half anywhere.
            switch (r.below(4)) {
            case 0:
                at = r.below(std::min<qsizetype>(512, file.size()));
                break;
            case 1:
                at = (r.chance(50) ? fat : dir) + r.below(sector);
                break;
            default:
                at = r.below(file.size());
            }
            // FAT and directory offsets come from fields that may be large or already corrupted
            // and can lie past the file; such an edit moves to a uniform place.
            if (at >= file.size())
                at = r.below(file.size());
            switch (r.below(6)) {
            case 0:
                file[at] = char(file[at] ^ (1 << r.below(8)));
                what += QStringLiteral(" flip@%1").arg(at);
                break;
            case 1:
                file[at] = char(r.below(256));
                what += QStringLiteral(" byte@%1").arg(at);
                break;
            case 2:
                file[at] = char(r.pick(std::vector<int> { 0, 1, 0x7F, 0x80, 0xFF, 0xFE }));
                what += QStringLiteral(" edge@%1").arg(at);
                break;
            case 3:
                // Integer edits are aligned down to the field size: at 1027 gives 1026 for a
                // 16-bit field and 1024 for a 32-bit one.
                put16(file, at & ~qsizetype(1),
                    interesting16(r, get32(file, at & ~qsizetype(1)) & 0xFFFF));
                what += QStringLiteral(" u16@%1").arg(at & ~qsizetype(1));
                break;
            case 4:
                put32(file, at & ~qsizetype(3),
                    interesting32(r, get32(file, at & ~qsizetype(3)), sectors));
                what += QStringLiteral(" u32@%1").arg(at & ~qsizetype(3));
                break;
            default: {
                // Copies up to 16 bytes from elsewhere over at, with n clipped so neither source
                // nor target runs past the end; the file keeps its size.
                const qsizetype from = r.below(file.size());
                const qsizetype n = std::min<qsizetype>(
                    { 1 + r.below(16), file.size() - from, file.size() - at });
                file.replace(at, n, file.mid(from, n));
                what += QStringLiteral(" copy%1@%2").arg(n).arg(at);
            }
            }
        }
        return file;
    }

    // One BIFF record as the stream mutator sees it.
    struct Rec {
        quint16 type = 0;
        QByteArray body;
        int sheet = -1; // the sheet whose BOF this is, by BOUNDSHEET order
        // When set, streamOf writes this as the header's length but still writes the whole body,
        // so the records after it are read out of step.
        std::optional<int> length; // a length field that lies about the body
    };

    // Splits a stream into records by their 4-byte headers (type, length) and marks each record
    // whose start equals the first 32 bits of a BOUNDSHEET (0x0085) body, the sheet's BOF offset,
    // with that sheet's position.
    std::vector<Rec> recordsOf(const QByteArray& stream)
    {
        std::vector<Rec> out;
        std::vector<qsizetype> starts;
        std::vector<quint32> sheetOffsets;
        qsizetype at = 0;
        // Stops when fewer than 4 bytes remain; a last record whose length runs past the end keeps
        // only the bytes there, and the loop then ends because at passes the size.
        while (stream.size() - at >= 4) {
            Rec rec;
            rec.type = quint16(uchar(stream[at]) | uchar(stream[at + 1]) << 8);
            const int size = uchar(stream[at + 2]) | uchar(stream[at + 3]) << 8;
            rec.body = stream.mid(at + 4, size);
            if (rec.type == 0x0085)
                sheetOffsets.push_back(get32(rec.body, 0));
            starts.push_back(at);
            out.push_back(std::move(rec));
            at += 4 + size;
        }
        // An offset that falls on no record start marks nothing.
        for (size_t s = 0; s < sheetOffsets.size(); ++s)
            for (size_t i = 0; i < starts.size(); ++i)
                if (starts[i] == qsizetype(sheetOffsets[s]))
                    out[i].sheet = int(s);
        return out;
    }

    // Joins records back into a stream. With patchSheets, each BOUNDSHEET's offset field is
    // rewritten to where its sheet's BOF now lies, so inserts and deletes before a sheet still let
    // it be found; without it the old offsets stay and point wherever the bytes have moved.
    QByteArray streamOf(const std::vector<Rec>& records, bool patchSheets)
    {
        QByteArray out;
        std::vector<qsizetype> sheetAt;
        std::vector<qsizetype> boundSheetAt;
        for (const Rec& rec : records) {
            if (rec.sheet >= 0) {
                if (sheetAt.size() <= size_t(rec.sheet))
                    sheetAt.resize(size_t(rec.sheet) + 1, -1);
                sheetAt[size_t(rec.sheet)] = out.size();
            }
            // The offset field is the body's first 4 bytes, 4 bytes after the record's start.
            if (rec.type == 0x0085)
                boundSheetAt.push_back(out.size() + 4);
            out += Body().u16(rec.type).u16(rec.length.value_or(int(rec.body.size())));
            out += rec.body;
        }
        // The n-th BOUNDSHEET gets the n-th sheet's BOF; a sheet whose BOF was deleted (-1) keeps
        // its old offset.
        if (patchSheets)
            for (size_t s = 0; s < boundSheetAt.size() && s < sheetAt.size(); ++s)
                if (sheetAt[s] >= 0)
                    put32(out, boundSheetAt[s], quint32(sheetAt[s]));
        return out;
    }

    // Types that mutateStream swaps in or inserts, among them BOUNDSHEET (0x0085), CONTINUE
    // (0x003C), SST (0x00FC), LABELSST (0x00FD) and FORMAT (0x041E).
    const std::vector<quint16> KnownTypes = { 0x0006, 0x000A, 0x0022, 0x002F, 0x003C, 0x0085,
        0x00BD, 0x00BE, 0x00D6, 0x00E0, 0x00FC, 0x00FD, 0x0201, 0x0203, 0x0204, 0x0205, 0x0207,
        0x0221, 0x027E, 0x041E, 0x04BC, 0x0809 };

    // Changes the workbook stream record by record: fields, lengths, types, order, splits.
    QByteArray mutateStream(Random& r, const QByteArray& stream, QString& what)
    {
        std::vector<Rec> recs = recordsOf(stream);
        const int count = 1 + int(r.below(3));
        // One to three edits, each on a record picked anew; deletes and inserts shift the indices
        // later edits see, and the description records each index as it was at that edit.
        for (int i = 0; i < count && !recs.empty(); ++i) {
            const size_t k = size_t(r.below(qint64(recs.size())));
            Rec& rec = recs[k];
            const qsizetype n = rec.body.size();
            switch (r.below(10)) {
            case 0:
                if (n > 0) {
                    // Seven byte edits in ten hit the body's first 16 bytes.
                    const qsizetype at
                        = r.chance(70) ? r.below(std::min<qsizetype>(n, 16)) : r.below(n);
                    rec.body[at] = char(r.below(256));
                }
                what += QStringLiteral(" body#%1").arg(k);
                break;
            case 1:
                if (n >= 4) {
                    // The offset is even and leaves room for 4 bytes: a 10-byte body gives 0, 2, 4
                    // or 6.
                    const qsizetype at = r.below(n - 3) & ~qsizetype(1);
                    if (r.chance(50))
                        put16(rec.body, at, interesting16(r, get32(rec.body, at) & 0xFFFF));
                    else
                        put32(rec.body, at, interesting32(r, get32(rec.body, at), 0));
                }
                what += QStringLiteral(" field#%1").arg(k);
                break;
            case 2:
                // A length header that differs from the body (zero, one off, two over, the
                // maximum, random or half), masked to the header's 16 bits; n - 1 on an empty body
                // gives -1, which masks to 0xFFFF.
                rec.length = int(r.pick(std::vector<qint64> {
                                 0, n - 1, n + 1, n + 2, 0xFFFF, r.below(0x10000), n / 2 }))
                    & 0xFFFF;
                what += QStringLiteral(" length#%1").arg(k);
                break;
            case 3:
                rec.type = r.pick(KnownTypes);
                what += QStringLiteral(" type#%1").arg(k);
                break;
            case 4:
                recs.erase(recs.begin() + qsizetype(k));
                what += QStringLiteral(" delete#%1").arg(k);
                break;
            case 5: {
                Rec copy = rec;
                // The copy goes before the original and drops the sheet mark, so the BOF offset is
                // still patched to the original record.
                copy.sheet = -1;
                recs.insert(recs.begin() + qsizetype(k), copy);
                what += QStringLiteral(" duplicate#%1").arg(k);
                break;
            }
            case 6:
                if (k + 1 < recs.size())
                    std::swap(recs[k], recs[k + 1]);
                what += QStringLiteral(" swap#%1").arg(k);
                break;
            case 7:
                if (n > 1) {
                    const qsizetype at = 1 + r.below(n - 1);
                    // The cut-off tail becomes a CONTINUE record; a 10-byte body is split after
                    // byte 1 to 9.
                    Rec tail { 0x003C, rec.body.mid(at), -1, {} };
                    rec.body.truncate(at);
                    recs.insert(recs.begin() + qsizetype(k) + 1, tail);
                }
                what += QStringLiteral(" split#%1").arg(k);
                break;
            case 8: {
                Rec extra { r.pick(KnownTypes), {}, -1, {} };
                const qsizetype size = r.below(24);
                for (qsizetype b = 0; b < size; ++b)
                    extra.body.append(char(r.below(4) == 0 ? r.below(256) : 0));
                recs.insert(recs.begin() + qsizetype(k), extra);
                what += QStringLiteral(" insert#%1").arg(k);
                break;
            }
            default:
                // Removes 1 to n bytes, so a body of 10 loses 1 to 10 and may end empty.
                rec.body.chop(1 + r.below(std::max<qsizetype>(1, n)));
                what += QStringLiteral(" shorten#%1").arg(k);
            }
        }
        // 85% of streams get their BOUNDSHEET offsets patched; the rest keep the seed's offsets.
        return streamOf(recs, r.chance(85));
    }

    // Mini is used only for streams under 4096 bytes, half of the time; otherwise 70% regular and
    // 30% 4096-byte sectors. A small stream thus ends up 50% mini, 35% regular, 15% 4096.
    Layout layoutFor(Random& r, qsizetype streamSize)
    {
        if (streamSize < 4096 && r.chance(50))
            return Layout::Mini;
        return r.chance(70) ? Layout::Regular : Layout::Sector4096;
    }

    // What any read must give, whatever the bytes: a table within the reader's row, column and
    // cell limits, every row as wide as the column names, and each cell's values consistent with
    // its kind. Returns the first problem, or an empty string when the table passes.
    QString wellFormed(const SheetTable& t)
    {
        const qsizetype columns = t.columnNames.size();
        if (columns > platform::xls::MaxColumns || qint64(t.rows.size()) > platform::xls::MaxRows
            || qint64(t.rows.size()) * columns > platform::xls::MaxSheetCells)
            return QStringLiteral("table over the sheet's bounds");
        for (const auto& row : t.rows) {
            if (qsizetype(row.size()) != columns)
                return QStringLiteral("row not as wide as the sheet");
            for (const InCell& c : row) {
                switch (c.kind) {
                case InCell::Kind::Null:
                    if (!c.text.isEmpty())
                        return QStringLiteral("empty cell with a text");
                    break;
                case InCell::Kind::Number:
                    if (!std::isfinite(c.number))
                        return QStringLiteral("number not finite");
                    break;
                case InCell::Kind::Boolean:
                    if (c.number != 0 && c.number != 1)
                        return QStringLiteral("truth value neither 0 nor 1");
                    break;
                case InCell::Kind::DateTime:
                    if (!c.dateTime.isValid())
                        return QStringLiteral("invalid date");
                    break;
                case InCell::Kind::Text:
                    if (c.text.size() > 0xFFFF)
                        return QStringLiteral("text longer than its length field allows");
                    break;
                }
            }
        }
        return {};
    }

    // A number format of brackets, letters and quotes, as long as Excel allows or a little more.
    QString formatCode(Random& r)
    {
        static const std::vector<QString> parts { QStringLiteral("["), QStringLiteral("]"),
            QStringLiteral("[h]"), QStringLiteral("[mm]"), QStringLiteral("[Red]"),
            QStringLiteral("[$-804]"), QStringLiteral("[>=100]"), QStringLiteral("yyyy"),
            QStringLiteral("d"), QStringLiteral("0.00"), QStringLiteral("\""), QStringLiteral("\\"),
            QStringLiteral("_"), QStringLiteral("#,##0"), QStringLiteral("年") };
        // One time in ten 250 to 269 characters, otherwise 0 to 255.
        const int length = r.chance(10) ? 250 + int(r.below(20)) : int(r.below(256));
        QString code;
        while (code.size() < length)
            code += r.pick(parts);
        // Parts are added until the length is reached and the last part is cut, which can leave a
        // bracket or quote open: length 2 after "[Red]" gives "[R".
        return code.left(length);
    }

    // FORMAT body: format index, character count in UTF-16 units, flags 1 for two-byte characters,
    // then the characters.
    QByteArray formatRecord(int index, const QString& code)
    {
        return record(0x041E, Body().u16(index).u16(int(code.size())).u8(1).utf16(code));
    }

    // A record's body split into CONTINUE records of `piece` bytes; a piece that starts inside the
    // characters of a text starts with its own flags byte, as Excel writes them.
    QByteArray continued(quint16 type, const QByteArray& head, const QString& text, qsizetype piece)
    {
        // The first record holds only the head, the character count and the flags byte; every
        // character goes into CONTINUE records. 100 characters in pieces of 30 make CONTINUEs of
        // 30, 30, 30 and 10, each opening with flags 1.
        QByteArray out = record(type, head + Body().u16(int(text.size())).u8(1).data());
        for (qsizetype at = 0; at < text.size(); at += piece)
            out += record(0x003C, Body().u8(1).utf16(text.mid(at, piece)));
        return out;
    }

    // Structures mutations seldom build: many formats, many XF records, long shared-string
    // tables, many CONTINUE records, long mini-stream chains. Within the reader's bounds they
    // must read, past them be refused, and either way in time that grows with the file.
    QByteArray generated(Random& r, QString& what)
    {
        // Each branch fills b and sets what; the stream is wrapped in a compound file at the end.
        StreamBuilder b;
        Layout layout = Layout::Regular;
        switch (r.below(5)) {
        case 0: {
            // A few thousand formats of any length, or about as many short ones as are read.
            const bool most = r.chance(10);
            // One case in ten writes between MaxFormatRecords - 5 and MaxFormatRecords + 4
            // formats, either side of the reader's limit; indices 164 to 363 may repeat.
            const qint64 formats = most ? MaxFormatRecords - 5 + r.below(10) : 1 + r.below(3000);
            for (qint64 i = 0; i < formats; ++i)
                b.globalRaw(formatRecord(
                    int(164 + r.below(200)), most ? QStringLiteral("[h]") : formatCode(r)));
            // Cells use XF indices below 216: the 16 default XFs plus the 200 added here.
            for (int i = 0; i < 200; ++i)
                b.addXf(int(164 + r.below(200)));
            for (int row = 0; row < 50; ++row)
                b.cell(0x0203, Body().u16(row).u16(0).u16(int(r.below(216))).f64(r.below(50000)));
            what = QStringLiteral("generated: %1 formats").arg(formats);
            break;
        }
        case 1: {
            const QString code = formatCode(r);
            b.globalRaw(formatRecord(164, code));
            // Up to 65,000 XFs, or one time in ten up to 70,000, nine in ten of them using the
            // generated format.
            const qint64 xfs = 1 + r.below(r.chance(10) ? 70000 : 65000);
            for (qint64 i = 0; i < xfs; ++i)
                b.addXf(r.chance(90) ? 164 : int(r.below(60)));
            // XF indices reach up to four past the last XF, since there are 16 + xfs of them.
            for (int row = 0; row < 200; ++row)
                b.cell(0x0203,
                    Body().u16(row).u16(0).u16(int(r.below(xfs + 20))).f64(r.below(50000) / 7.0));
            what = QStringLiteral("generated: %1 XFs of one %2-character format")
                       .arg(xfs)
                       .arg(code.size());
            break;
        }
        case 2: {
            // A shared-string table split at Excel's 8,224 bytes, or at random places.
            const qint64 strings = 1 + r.below(60000);
            // SST body: total and unique string counts, then each string as character count, flags
            // 1 and UTF-16 characters; "药0" twice is 4 characters and 8 bytes.
            QByteArray body = Body().u32(quint32(strings)).u32(quint32(strings));
            for (qint64 i = 0; i < strings; ++i) {
                const QString text = QStringLiteral("药%1").arg(i).repeated(1 + int(r.below(3)));
                body += Body().u16(int(text.size())).u8(1).utf16(text).data();
            }
            // Unlike continued(), these cuts ignore string boundaries, so a CONTINUE can start
            // inside a character or a string's header without a flags byte of its own.
            const qsizetype piece = r.chance(50) ? 8224 : 16 + r.below(8000);
            QByteArray sst = record(0x00FC, body.left(piece));
            for (qsizetype at = piece; at < body.size(); at += piece)
                sst += record(0x003C, body.mid(at, piece));
            b.globalRaw(sst);
            // LABELSST indices run to strings + 1, one or two past the table; XF 15 is one of the
            // 16 defaults.
            for (int row = 0; row < 300; ++row)
                b.cell(0x00FD, Body().u16(row).u16(0).u16(15).u32(quint32(r.below(strings + 2))));
            what = QStringLiteral("generated: %1 shared strings in pieces of %2 bytes")
                       .arg(strings)
                       .arg(piece);
            break;
        }
        case 3: {
            // Long texts over CONTINUE records of a few characters each.
            const int cells = 1 + int(r.below(8));
            qint64 pieces = 0;
            for (int row = 0; row < cells; ++row) {
                // Texts of 1 to 65,535 characters, one per row, in pieces of 1 to 64 characters;
                // pieces counts CONTINUE records by rounding up, so 65 characters in pieces of 64
                // make 2.
                const QString text = longText(1 + int(r.below(65535)), row);
                const qsizetype piece = 1 + r.below(64);
                pieces += (text.size() + piece - 1) / piece;
                b.cellRaw(continued(0x0204, Body().u16(row).u16(0).u16(15), text, piece));
            }
            what = QStringLiteral("generated: %1 texts over %2 CONTINUE records")
                       .arg(cells)
                       .arg(pieces);
            break;
        }
        default: {
            // As much as the mini stream holds, its chain running backwards through it.
            for (int row = 0; row < 250; ++row)
                b.cell(0x0203, Body().u16(row).u16(0).u16(15).f64(row));
            // Half of these chain the mini sectors backwards; the description counts 64-byte mini
            // sectors by rounding up.
            layout = r.chance(50) ? Layout::MiniBackwards : Layout::Mini;
            what = QStringLiteral("generated: a mini-stream chain of %1 sectors%2")
                       .arg((b.stream().size() + 63) / 64)
                       .arg(layout == Layout::MiniBackwards ? QStringLiteral(" backwards")
                                                            : QString());
            break;
        }
        }
        QByteArray stream = b.stream();
        // Mini layouts hold only streams under 4096 bytes, so a larger generated stream falls back
        // to regular sectors.
        if (layout != Layout::Regular && stream.size() >= 4096)
            layout = Layout::Regular;
        return compoundFile(stream, layout);
    }

} // namespace

// Seeds: five fixtures, two workbooks written by writeWorkbook into a temporary directory, and the
// every-record stream. Each is also rebuilt with 4096-byte sectors and, when under 4096 bytes, in
// the mini stream, and each variant's sheets are read once as the cells later cases compare
// against.
std::vector<FuzzSeed> fuzzSeeds()
{
    std::vector<std::pair<QString, QByteArray>> files;
    for (const char* name :
        { "xlwt_small.xls", "xlwt_long.xls", "lo_small.xls", "lo_1904.xls", "lo_long.xls" })
        files.emplace_back(
            QString::fromLatin1(name), readFile(fixturePath(QString::fromLatin1(name))));

    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours.xls"));
    // 30 rows by 4 columns: a text header row, names in column 0 with one 9000-character text in
    // row 7, empty cells in column 2 on rows not divisible by 3, and numbers elsewhere.
    platform::xls::writeWorkbook(ours, QStringLiteral("Sheet1"), 30, 4, [](int r, int c) {
        using platform::xls::OutCell;
        if (r == 0)
            return OutCell::ofText(QStringLiteral("列%1").arg(c));
        if (c == 0)
            return OutCell::ofText(r == 7 ? longText(9000, 1) : QStringLiteral("张三%1").arg(r));
        if (c == 2 && r % 3)
            return OutCell {};
        return OutCell::ofNumber(r * 1.25 - c);
    });
    files.emplace_back(QStringLiteral("ours.xls"), readFile(ours));
    const QString small = dir.filePath(QStringLiteral("small.xls"));
    platform::xls::writeWorkbook(small, QStringLiteral("Sheet1"), 6, 3, [](int r, int c) {
        return (r + c) % 2 ? platform::xls::OutCell::ofText(QStringLiteral("药%1").arg(r))
                           : platform::xls::OutCell::ofNumber(r - c);
    });
    files.emplace_back(QStringLiteral("ours_small.xls"), readFile(small));
    files.emplace_back(
        QStringLiteral("every_record.xls"), compoundFile(everyRecordStream(), Layout::Regular));

    std::vector<FuzzSeed> seeds;
    for (const auto& [name, file] : files) {
        // The padding zeros are dropped, so new layouts and stream mutations start from the
        // records alone.
        const QByteArray stream = withoutPadding(workbookStreamOf(file));
        std::vector<std::pair<QString, QByteArray>> layouts { { name, file } };
        layouts.emplace_back(
            name + QStringLiteral("@4096"), compoundFile(stream, Layout::Sector4096));
        if (stream.size() < 4096)
            layouts.emplace_back(
                name + QStringLiteral("@mini"), compoundFile(stream, Layout::Mini));
        for (auto& [layoutName, bytes] : layouts) {
            FuzzSeed seed;
            seed.name = layoutName;
            seed.file = bytes;
            seed.stream = stream;
            // Expected cells come from each variant's own bytes.
            seed.sheets = allSheets(Workbook::fromBytes(bytes, layoutName));
            seeds.push_back(std::move(seed));
        }
    }
    return seeds;
}

// Builds a run's case number index from the seeds alone, so a failing case can be rebuilt from its
// run seed and index. kind picks the change: 0-39 file bytes, 40-74 stream records, 75-87 file
// cut, 88-93 stream cut, 94-96 other layout, 97-99 generated six times in ten and appended bytes
// otherwise.
FuzzCase makeCase(const std::vector<FuzzSeed>& seeds, quint64 runSeed, qint64 index)
{
    // Both inputs are multiplied by odd constants and xored, so neighbouring indices or run seeds
    // give different generator states.
    Random r(runSeed * 0x2545F4914F6CDD1Dull ^ quint64(index) * 0x9E3779B97F4A7C15ull);
    FuzzCase c;
    c.seed = &seeds[size_t(r.below(qint64(seeds.size())))];
    const QByteArray& file = c.seed->file;
    const qint64 kind = r.below(100);
    QString what;
    // Mutated and generated cases keep FuzzCase's initial expectation; cuts may be refused, and
    // new layouts and appended bytes must read the same.
    if (kind >= 97 && r.chance(60)) {
        c.file = generated(r, what);
        c.description = what;
    } else if (kind < 40) {
        c.file = mutateFile(r, file, what);
        c.description = QStringLiteral("file") + what;
    } else if (kind < 75) {
        const QByteArray stream = mutateStream(r, c.seed->stream, what);
        const Layout layout = layoutFor(r, stream.size());
        c.file = compoundFile(stream, layout);
        c.description
            = QStringLiteral("stream") + what + QStringLiteral(" layout %1").arg(int(layout));
    } else if (kind < 88) {
        // Cuts fall anywhere, and often just before or after a sector's end.
        const qsizetype sector = uchar(file[0x1E]) == 12 ? 4096 : 512;
        qsizetype at = r.below(file.size());
        if (r.chance(50))
            at = std::clamp<qsizetype>((at / sector) * sector + r.below(5) - 2, 0, file.size() - 1);
        c.file = file.left(at);
        c.expect = Expect::SameOrRefused;
        c.description = QStringLiteral("file cut at %1").arg(at);
    } else if (kind < 94) {
        const qsizetype at = r.below(c.seed->stream.size());
        const QByteArray stream = c.seed->stream.left(at);
        c.file = compoundFile(stream, layoutFor(r, stream.size()));
        c.expect = Expect::SameOrRefused;
        c.description = QStringLiteral("stream cut at %1").arg(at);
    } else if (kind < 97) {
        c.file = compoundFile(c.seed->stream, layoutFor(r, c.seed->stream.size()));
        c.expect = Expect::Same;
        c.description = QStringLiteral("other layout");
    } else {
        // Bytes after the file's end must not change what it reads.
        c.file = file;
        const qsizetype n = 1 + r.below(5000);
        for (qsizetype i = 0; i < n; ++i)
            c.file.append(char(r.below(256)));
        c.expect = Expect::Same;
        c.description = QStringLiteral("%1 bytes appended").arg(n);
    }
    c.description = c.seed->name + QStringLiteral(": ") + c.description;
    return c;
}

// Reads the case under a fixed name, checks each sheet's raw read for well-formedness and, unless
// anything is allowed, for the seed's cells, then checks the header and mixed-as-text read for
// well-formedness only. Returns the first fault as text, or an empty string; a pass counts the
// case as read or refused.
QString checkCase(const FuzzCase& c, FuzzFigures& figures)
{
    // A non-ASCII name, so the check that errors name the file also checks that they keep such
    // characters.
    static const QString name = QStringLiteral("/tmp/变异.xls");
    const std::vector<SheetTable>& want = c.seed->sheets;
    bool refused = false;
    QString fault;
    try {
        const Workbook book = Workbook::fromBytes(c.file, name);
        // A different sheet count is a fault unless anything is allowed.
        if (c.expect != Expect::Any && qsizetype(want.size()) != book.sheetNames().size())
            return QStringLiteral("sheets %1 instead of %2")
                .arg(book.sheetNames().size())
                .arg(want.size());
        for (qsizetype i = 0; i < book.sheetNames().size(); ++i) {
            try {
                // The raw read is the form the seeds hold, so only it is compared with their
                // cells.
                const SheetTable raw = book.sheet(i, { .header = false, .mixedAsText = false });
                fault = wellFormed(raw);
                if (fault.isEmpty() && c.expect != Expect::Any && !sameCells(raw, want[size_t(i)]))
                    fault = QStringLiteral("sheet %1 read with other cells").arg(i);
                if (fault.isEmpty())
                    fault = wellFormed(book.sheet(i, { .header = true, .mixedAsText = true }));
                if (!fault.isEmpty())
                    return fault;
            } catch (const XlsError& e) {
                // A refused sheet is allowed unless the case must read the same, and only as
                // InvalidFormat naming the file; later sheets are still checked.
                if (c.expect == Expect::Same)
                    return QStringLiteral("refused: ") + e.description();
                if (e.number() != XlsError::InvalidFormat || !e.description().contains(name))
                    return QStringLiteral("sheet error %1 without the file's name: %2")
                        .arg(e.number())
                        .arg(e.description());
                refused = true;
            }
        }
    } catch (const XlsError& e) {
        if (c.expect == Expect::Same)
            return QStringLiteral("refused: ") + e.description();
        if (e.number() != XlsError::InvalidFormat || !e.description().contains(name))
            return QStringLiteral("error %1 without the file's name: %2")
                .arg(e.number())
                .arg(e.description());
        refused = true;
    } catch (const std::exception& e) {
        // Any other exception from the reader is a fault.
        return QStringLiteral("exception: ") + QString::fromUtf8(e.what());
    }
    // A case with any refused sheet counts as refused.
    ++(refused ? figures.refused : figures.read);
    return {};
}

// Runs cases first to first + count - 1, calling before, when set, with each index before its case
// is built.
FuzzFigures runFuzz(const std::vector<FuzzSeed>& seeds, quint64 runSeed, qint64 first, qint64 count,
    const std::function<void(qint64)>& before)
{
    FuzzFigures figures;
    for (qint64 i = first; i < first + count; ++i) {
        if (before)
            before(i);
        const FuzzCase c = makeCase(seeds, runSeed, i);
        QElapsedTimer timer;
        timer.start();
        // A hang is told by processor time: the wall clock also counts a busy machine's paging.
        const std::clock_t cpu = std::clock();
        const QString fault = checkCase(c, figures);
        const qint64 micros = timer.nsecsElapsed() / 1000;
        // More than two seconds of processor time counts as a hang; the case is not stopped and is
        // still checked and timed.
        figures.hangs += std::clock() - cpu > 2 * CLOCKS_PER_SEC;
        // The slowest case is chosen by wall-clock microseconds and kept with its index and
        // description.
        if (micros > figures.slowestMicros) {
            figures.slowestMicros = micros;
            figures.slowestCase = i;
            figures.slowestDescription = c.description;
        }
        ++figures.cases;
        // Each fault line carries the index and description, enough to rebuild the case with
        // makeCase.
        if (!fault.isEmpty())
            figures.faults << QStringLiteral("case %1 (%2): %3").arg(i).arg(c.description, fault);
    }
    return figures;
}

} // namespace xlstest
