#include "platform/xls/XlsReader.h"

#include "platform/xls/XlsError.h"

#include <QFileInfo>

#include <freexl.h>

namespace platform::xls {

namespace {

    QString freexlMessage(int rc)
    {
        switch (rc) {
        case FREEXL_FILE_NOT_FOUND:
            return QStringLiteral("文件不存在或无法读取");
        case FREEXL_INSUFFICIENT_MEMORY:
            return QStringLiteral("内存不足");
        case FREEXL_INVALID_CFBF_HEADER:
        case FREEXL_CFBF_INVALID_SIGNATURE:
        case FREEXL_CFBF_INVALID_SECTOR_SIZE:
            return QStringLiteral("不是 Excel 97-2003 工作簿(.xls)");
        case FREEXL_INVALID_MINI_STREAM:
        case FREEXL_CFBF_ILLEGAL_MINI_FAT_ENTRY:
            return QStringLiteral(
                "工作簿数据存放在复合文件的小流中，无法读取，请用 Excel 另存后再试");
        case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
            return QStringLiteral(
                "文件中找不到工作簿数据（可能位于复合文件的小流中），请用 Excel 另存后再试");
        case FREEXL_BIFF_INVALID_BOF:
        case FREEXL_BIFF_INVALID_SST:
        case FREEXL_BIFF_ILLEGAL_SST_INDEX:
        case FREEXL_CFBF_READ_ERROR:
        case FREEXL_CFBF_SEEK_ERROR:
        case FREEXL_CFBF_EMPTY_FAT_CHAIN:
        case FREEXL_CFBF_ILLEGAL_FAT_ENTRY:
        case FREEXL_CRAFTED_FILE:
            return QStringLiteral("工作簿已损坏");
        case FREEXL_UNSUPPORTED_CHARSET:
        case FREEXL_INVALID_CHARACTER:
            return QStringLiteral("工作簿的字符编码无法识别");
        default:
            return QStringLiteral("工作簿无法读取");
        }
    }

    // Whether the workbook stream of a compound file lies in its mini stream (a stream under the
    // 4096-byte cutoff). Anything that is not a readable compound file answers false.
    bool workbookInMiniStream(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray header = f.read(512);
        if (header.size() < 512 || !header.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")))
            return false;
        auto u32 = [](const QByteArray& b, qsizetype at) {
            return quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8
                | quint32(uchar(b[at + 2])) << 16 | quint32(uchar(b[at + 3])) << 24;
        };
        const int shift = uchar(header[0x1E]) | uchar(header[0x1F]) << 8;
        if (shift != 9 && shift != 12)
            return false;
        const qint64 sectorSize = qint64(1) << shift;
        const quint32 perSector = quint32(sectorSize / 4);
        auto sector = [&](quint32 n) {
            f.seek((qint64(n) + 1) * sectorSize);
            return f.read(sectorSize);
        };
        std::vector<quint32> fatSectors;
        for (int i = 0; i < 109; ++i)
            fatSectors.push_back(u32(header, 0x4C + 4 * i));
        quint32 difat = u32(header, 0x44);
        for (int guard = 0; difat < 0xFFFFFFFA && guard < 10000; ++guard) {
            const QByteArray d = sector(difat);
            if (d.size() < sectorSize)
                return false;
            for (quint32 i = 0; i + 1 < perSector; ++i)
                fatSectors.push_back(u32(d, 4 * i));
            difat = u32(d, sectorSize - 4);
        }
        auto next = [&](quint32 n) -> quint32 {
            const quint32 index = n / perSector;
            if (index >= fatSectors.size() || fatSectors[index] >= 0xFFFFFFFA)
                return 0xFFFFFFFE;
            const QByteArray fat = sector(fatSectors[index]);
            return fat.size() == sectorSize ? u32(fat, 4 * (n % perSector)) : 0xFFFFFFFE;
        };
        const quint32 cutoff = u32(header, 0x38);
        quint32 dir = u32(header, 0x30);
        for (int guard = 0; dir < 0xFFFFFFFA && guard < 10000; ++guard) {
            const QByteArray d = sector(dir);
            for (qsizetype e = 0; e + 128 <= d.size(); e += 128) {
                const int nameBytes = uchar(d[e + 64]) | uchar(d[e + 65]) << 8;
                const QString name
                    = QString::fromUtf16(reinterpret_cast<const char16_t*>(d.constData() + e),
                        std::clamp(nameBytes / 2 - 1, 0, 31));
                if (d[e + 66] == 2 && (name == u"Workbook" || name == u"Book"))
                    return u32(d, e + 120) < cutoff;
            }
            dir = next(dir);
        }
        return false;
    }

    [[noreturn]] void fail(const QString& path, int rc)
    {
        const int number
            = rc == FREEXL_FILE_NOT_FOUND ? XlsError::FileNotFound : XlsError::InvalidFormat;
        throw XlsError(
            number, QStringLiteral("%1：%2（freexl %3）").arg(freexlMessage(rc), path).arg(rc));
    }

    // Owns an open freexl handle. freexl may report success and still leave the handle empty (a
    // compound file whose workbook stream it cannot follow), so both are checked.
    class Handle {
    public:
        explicit Handle(const QString& path)
        {
            if (!QFileInfo(path).isFile())
                fail(path, FREEXL_FILE_NOT_FOUND);
            const int rc = freexl_open(QFile::encodeName(path).constData(), &m_handle);
            if (rc != FREEXL_OK || !m_handle) {
                close();
                // freexl reads some workbooks kept in the mini stream and fails on others with
                // unrelated errors; then that is the reason to give.
                fail(path,
                    workbookInMiniStream(path) ? FREEXL_INVALID_MINI_STREAM
                        : rc != FREEXL_OK      ? rc
                                               : FREEXL_BIFF_WORKBOOK_NOT_FOUND);
            }
            unsigned int biff = 0;
            if (freexl_get_info(m_handle, FREEXL_BIFF_VERSION, &biff) != FREEXL_OK || biff == 0) {
                close();
                fail(path, FREEXL_BIFF_WORKBOOK_NOT_FOUND);
            }
        }
        ~Handle() { close(); }
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        const void* get() const { return m_handle; }

    private:
        void close()
        {
            if (m_handle)
                freexl_close(m_handle);
            m_handle = nullptr;
        }
        const void* m_handle = nullptr;
    };

    QStringList namesOf(const Handle& h, const QString& path)
    {
        unsigned int count = 0;
        int rc = freexl_get_info(h.get(), FREEXL_BIFF_SHEET_COUNT, &count);
        if (rc != FREEXL_OK)
            fail(path, rc);
        QStringList names;
        for (unsigned int i = 0; i < count; ++i) {
            const char* name = nullptr;
            rc = freexl_get_worksheet_name(h.get(), static_cast<unsigned short>(i), &name);
            if (rc != FREEXL_OK)
                fail(path, rc);
            names << QString::fromUtf8(name ? name : "");
        }
        return names;
    }

    QDateTime dateTimeOf(const char* text, unsigned char type)
    {
        const QString s = QString::fromUtf8(text);
        switch (type) {
        case FREEXL_CELL_DATE:
            return QDateTime(QDate::fromString(s, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
        case FREEXL_CELL_DATETIME:
            return QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        default: // a time alone lies on the zero date of the date type
            return QDateTime(QDate(1899, 12, 30), QTime::fromString(s, QStringLiteral("HH:mm:ss")));
        }
    }

    InCell cellOf(const FreeXL_CellValue& v)
    {
        InCell c;
        switch (v.type) {
        case FREEXL_CELL_INT:
            c.kind = InCell::Kind::Number;
            c.number = v.value.int_value;
            break;
        case FREEXL_CELL_DOUBLE:
            c.kind = InCell::Kind::Number;
            c.number = v.value.double_value;
            break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
            c.kind = InCell::Kind::Text;
            c.text = QString::fromUtf8(v.value.text_value);
            break;
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
            c.kind = InCell::Kind::DateTime;
            c.dateTime = dateTimeOf(v.value.text_value, v.type);
            if (!c.dateTime.isValid())
                c = InCell {};
            break;
        default:
            break;
        }
        return c;
    }

    // The text a number or date shows as in a text column.
    QString textOf(const InCell& c)
    {
        if (c.kind == InCell::Kind::Number)
            return QString::number(c.number, 'g', 15);
        if (c.kind == InCell::Kind::DateTime)
            return c.dateTime.time() == QTime(0, 0)
                ? c.dateTime.toString(QStringLiteral("yyyy-MM-dd"))
                : c.dateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return c.text;
    }

} // namespace

QStringList sheetNames(const QString& path)
{
    const Handle h(path);
    return namesOf(h, path);
}

SheetTable readSheet(const QString& path, const QString& sheetName, const SheetOptions& options)
{
    const Handle h(path);
    const QStringList names = namesOf(h, path);
    qsizetype index = -1;
    for (qsizetype i = 0; i < names.size() && index < 0; ++i)
        if (names[i].compare(sheetName, Qt::CaseInsensitive) == 0)
            index = i;
    if (index < 0)
        throw XlsError(XlsError::InvalidFormat,
            QStringLiteral("工作簿中找不到工作表“%1”：%2").arg(sheetName, path));
    int rc = freexl_select_active_worksheet(h.get(), static_cast<unsigned short>(index));
    if (rc != FREEXL_OK)
        fail(path, rc);
    unsigned int rows = 0;
    unsigned short columns = 0;
    rc = freexl_worksheet_dimensions(h.get(), &rows, &columns);
    if (rc != FREEXL_OK)
        fail(path, rc);

    std::vector<std::vector<InCell>> cells(rows, std::vector<InCell>(columns));
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue v;
            rc = freexl_get_cell_value(h.get(), r, c, &v);
            if (rc != FREEXL_OK)
                fail(path, rc);
            cells[r][c] = cellOf(v);
        }
    }

    SheetTable table;
    size_t first = 0;
    for (unsigned short c = 0; c < columns; ++c) {
        QString name;
        if (options.header && rows > 0)
            name = textOf(cells[0][c]).trimmed();
        table.columnNames << (name.isEmpty() ? QStringLiteral("F%1").arg(c + 1) : name);
    }
    if (options.header && rows > 0)
        first = 1;
    table.rows.assign(
        std::make_move_iterator(cells.begin() + qsizetype(std::min<size_t>(first, cells.size()))),
        std::make_move_iterator(cells.end()));

    if (options.mixedAsText) {
        for (unsigned short c = 0; c < columns; ++c) {
            bool text = false;
            bool other = false;
            for (const auto& row : table.rows) {
                text = text || row[c].kind == InCell::Kind::Text;
                other = other || (row[c].kind != InCell::Kind::Text && !row[c].isNull());
            }
            if (!(text && other))
                continue;
            for (auto& row : table.rows) {
                if (!row[c].isNull() && row[c].kind != InCell::Kind::Text) {
                    row[c].text = textOf(row[c]);
                    row[c].kind = InCell::Kind::Text;
                }
            }
        }
    }
    return table;
}

} // namespace platform::xls
