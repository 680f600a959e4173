/*
 * Reads a compound file held in memory. The constructor checks the header, gathers the list of FAT
 * sectors from the header and the DIFAT chain, loads the FAT and reads every directory entry.
 * rootStream then walks the directory entries below the root to find a stream by name. It reads
 * the stream through the FAT from regular sectors, or, below the 4096-byte cutoff, from the mini
 * stream held in the root entry's own chain. Every walk goes through chain, which rejects indexes
 * outside the table and loops.
 */
#include "platform/xls/CompoundFile.h"

#include <QtEndian>

#include <algorithm>
#include <vector>

namespace platform::xls {

namespace {

    // These are the FAT's end-of-chain mark and the value of an empty directory-tree link.
    constexpr quint32 EndOfChain = 0xFFFFFFFE;
    constexpr quint32 NoStream = 0xFFFFFFFF;
    // Up to 109 FAT sector numbers fit in the header, from offset 0x4C to the end of the first 512
    // bytes.
    constexpr int HeaderDifat = 109;
    constexpr int MiniSectorSize = 64;
    constexpr int EntrySize = 128;
    // These are the directory entry type codes for a stream and for the root storage.
    constexpr quint8 StreamEntry = 2;
    constexpr quint8 RootEntry = 5;

    // The offset is not checked here; each caller bounds it against the array size first.
    quint16 le16(const QByteArray& b, qsizetype at)
    {
        return qFromLittleEndian<quint16>(b.constData() + at);
    }

    quint32 le32(const QByteArray& b, qsizetype at)
    {
        return qFromLittleEndian<quint32>(b.constData() + at);
    }

    [[noreturn]] void damaged(const QString& reason)
    {
        throw Malformed(Malformed::Kind::Damaged, reason);
    }

} // namespace

CompoundFile::CompoundFile(QByteArray bytes)
    : m_bytes(std::move(bytes))
{
    // A file shorter than one header or without the signature is NotCompoundFile rather than
    // Damaged, so a caller can tell another kind of file from a broken one.
    static const QByteArray signature = QByteArray::fromHex("D0CF11E0A1B11AE1");
    if (m_bytes.size() < 512 || !m_bytes.startsWith(signature))
        throw Malformed(Malformed::Kind::NotCompoundFile, QStringLiteral("不是复合文件"));
    if (le16(m_bytes, 0x1C) != 0xFFFE)
        damaged(QStringLiteral("复合文件头无效"));
    // m_shift is the sector size as a power of two: 9 for 512-byte sectors, 12 for 4096-byte ones.
    // The mini sector shift must be 6 and the cutoff 4096.
    m_shift = le16(m_bytes, 0x1E);
    if (m_shift != 9 && m_shift != 12)
        damaged(QStringLiteral("复合文件扇区大小无效"));
    if (le16(m_bytes, 0x20) != 6)
        damaged(QStringLiteral("复合文件小扇区大小无效"));
    m_miniCutoff = le32(m_bytes, 0x38);
    if (m_miniCutoff != 4096)
        damaged(QStringLiteral("复合文件小流界限无效"));
    // Sector n starts at (n + 1) << m_shift, because the header takes the first sector's place;
    // with 512-byte sectors, sector 3 starts at 2048.
    const qsizetype sectorSize = qsizetype(1) << m_shift;
    if (m_bytes.size() < sectorSize)
        damaged(QStringLiteral("复合文件不完整"));

    const qsizetype sectors = sectorCount();
    const quint32 fatSectors = le32(m_bytes, 0x2C);
    // A FAT needs at least one sector and cannot have more sectors than the file has.
    if (fatSectors == 0 || fatSectors > quint64(sectors))
        damaged(QStringLiteral("复合文件分配表扇区数无效"));
    m_firstMiniFat = le32(m_bytes, 0x3C);

    // The FAT's own sectors: the first 109 listed in the header, the rest in the DIFAT chain.
    std::vector<quint32> fatIds;
    fatIds.reserve(fatSectors);
    for (int i = 0; i < HeaderDifat && fatIds.size() < fatSectors; ++i)
        fatIds.push_back(le32(m_bytes, 0x4C + 4 * i));
    const qsizetype perSector = sectorSize / 4;
    // seen marks the DIFAT sectors already visited, so a DIFAT chain that loops is reported as
    // damage instead of running forever.
    std::vector<bool> seen(size_t(sectors), false);
    // The loop has no end-mark test; it stops as soon as the header's count of FAT sectors is
    // reached.
    for (quint32 difat = le32(m_bytes, 0x44); fatIds.size() < fatSectors;) {
        if (difat >= quint64(sectors) || seen[difat])
            damaged(QStringLiteral("复合文件分配表目录链无效"));
        seen[difat] = true;
        const qsizetype at = (qsizetype(difat) + 1) << m_shift;
        if (at + sectorSize > m_bytes.size())
            damaged(QStringLiteral("复合文件分配表目录不完整"));
        // Each DIFAT sector holds perSector - 1 FAT sector numbers, and its last slot names the
        // next DIFAT sector. With 512-byte sectors that is 127 numbers and a link.
        for (qsizetype k = 0; k + 1 < perSector && fatIds.size() < fatSectors; ++k)
            fatIds.push_back(le32(m_bytes, at + 4 * k));
        difat = le32(m_bytes, at + 4 * (perSector - 1));
    }
    // Entries past the file's last sector could only lead outside it, so they are not kept.
    m_fat.reserve(size_t(sectors));
    for (quint32 id : fatIds) {
        // The test uses (id + 2) << shift, which is the end of sector id, so each FAT sector must
        // lie wholly inside the file.
        if (id >= quint64(sectors) || ((qsizetype(id) + 2) << m_shift) > m_bytes.size())
            damaged(QStringLiteral("复合文件分配表扇区无效"));
        const qsizetype at = (qsizetype(id) + 1) << m_shift;
        // Because of this cap, m_fat.size() never exceeds sectors, so chain's check against the
        // table also keeps every sector number inside the file.
        for (qsizetype k = 0; k < perSector && qsizetype(m_fat.size()) < sectors; ++k)
            m_fat.push_back(le32(m_bytes, at + 4 * k));
    }

    // The directory chain starts at the sector named at 0x30 and runs until its end mark (want
    // -1).
    const std::vector<quint32> dir = chain(le32(m_bytes, 0x30), m_fat, -1, "目录");
    for (quint32 s : dir) {
        const qsizetype at = (qsizetype(s) + 1) << m_shift;
        if (at + sectorSize > m_bytes.size())
            damaged(QStringLiteral("复合文件目录不完整"));
        // Each sector holds sectorSize / 128 entries: 4 with 512-byte sectors, 32 with 4096-byte
        // ones. An entry's index in m_entries is the id that left, right and child refer to.
        for (qsizetype e = at; e < at + sectorSize; e += EntrySize) {
            Entry entry;
            const int nameBytes = le16(m_bytes, e + 64);
            // The stored length counts bytes, including the terminating null, so 64 bytes gives 31
            // characters. The clamp keeps a bad length inside the 64-byte name field.
            const int chars = std::clamp(nameBytes / 2 - 1, 0, 31);
            for (int i = 0; i < chars; ++i)
                entry.name.append(QChar(le16(m_bytes, e + 2 * i)));
            entry.type = quint8(m_bytes[e + 66]);
            entry.left = le32(m_bytes, e + 68);
            entry.right = le32(m_bytes, e + 72);
            entry.child = le32(m_bytes, e + 76);
            entry.start = le32(m_bytes, e + 116);
            entry.size = le32(m_bytes, e + 120);
            // Version 3 files may leave garbage in the size's high half.
            if (m_shift == 12)
                entry.size |= quint64(le32(m_bytes, e + 124)) << 32;
            m_entries.push_back(std::move(entry));
        }
    }
    // Entry 0 must be the root, because rootStream and miniStream use front() without checking.
    if (m_entries.empty() || m_entries.front().type != RootEntry)
        damaged(QStringLiteral("复合文件没有根目录"));
}

qsizetype CompoundFile::sectorCount() const
{
    const qsizetype sectorSize = qsizetype(1) << m_shift;
    // Counts the sectors after the header, with a partial last sector counted as whole. A
    // 1300-byte file with 512-byte sectors has (1300 - 512 + 511) / 512 = 2 sectors.
    return (m_bytes.size() - sectorSize + sectorSize - 1) / sectorSize;
}

// The sectors of a chain in order. A chain ends at the end-of-chain mark, or after `want` sectors
// when want >= 0; a chain that leaves the table, meets itself or ends early is damage.
std::vector<quint32> CompoundFile::chain(
    quint32 start, const std::vector<quint32>& table, qsizetype want, const char* what) const
{
    std::vector<quint32> out;
    std::vector<bool> seen(table.size(), false);
    // The step n = table[n] runs only after the body has checked n against the table. With want >=
    // 0 the loop stops after exactly want sectors even when the chain goes on.
    for (quint32 n = start; want < 0 || qsizetype(out.size()) < want; n = table[n]) {
        if (n == EndOfChain) {
            if (want < 0)
                break;
            damaged(QStringLiteral("复合文件的%1比其长度短").arg(QString::fromUtf8(what)));
        }
        if (n >= table.size())
            damaged(QStringLiteral("复合文件的%1链无效").arg(QString::fromUtf8(what)));
        if (seen[n])
            damaged(QStringLiteral("复合文件的%1链成环").arg(QString::fromUtf8(what)));
        seen[n] = true;
        out.push_back(n);
    }
    return out;
}

QByteArray CompoundFile::regularStream(quint32 start, quint64 size, const char* what) const
{
    // A stated size larger than the whole file is rejected before memory is reserved for it.
    if (size > quint64(m_bytes.size()))
        damaged(QStringLiteral("复合文件的%1长度超出文件").arg(QString::fromUtf8(what)));
    const qsizetype sectorSize = qsizetype(1) << m_shift;
    // want is the sector count rounded up. For example, 5000 bytes with 512-byte sectors needs 10
    // sectors, and the last one gives 5000 - 4608 = 392 bytes.
    const qsizetype want = qsizetype((size + quint64(sectorSize) - 1) / quint64(sectorSize));
    QByteArray out;
    out.reserve(qsizetype(size));
    for (quint32 s : chain(start, m_fat, want, what)) {
        const qsizetype at = (qsizetype(s) + 1) << m_shift;
        const qsizetype n = std::min<qsizetype>(sectorSize, qsizetype(size) - out.size());
        if (at + n > m_bytes.size())
            damaged(QStringLiteral("复合文件的%1超出文件").arg(QString::fromUtf8(what)));
        out.append(m_bytes.constData() + at, n);
    }
    return out;
}

QByteArray CompoundFile::miniStream(quint32 start, quint64 size) const
{
    const Entry& root = m_entries.front();
    // The mini stream container is the root entry's own stream in regular sectors, and it is read
    // again on each call.
    const QByteArray container = regularStream(root.start, root.size, "小流");
    // The header's count of mini FAT sectors is not relied on; the chain says where it ends.
    std::vector<quint32> miniFat;
    for (quint32 s : chain(m_firstMiniFat, m_fat, -1, "小流分配表")) {
        const qsizetype at = (qsizetype(s) + 1) << m_shift;
        const qsizetype sectorSize = qsizetype(1) << m_shift;
        if (at + sectorSize > m_bytes.size())
            damaged(QStringLiteral("复合文件小流分配表不完整"));
        for (qsizetype k = 0; k < sectorSize; k += 4)
            miniFat.push_back(le32(m_bytes, at + k));
    }
    // The mini FAT is cut to one entry per whole mini sector of the container. chain then rejects
    // any later sector as outside the table, so each copy below stays inside the container.
    miniFat.resize(std::min(miniFat.size(), size_t(container.size() / MiniSectorSize)));
    // For example, 100 bytes takes 2 mini sectors: 64 bytes, then 36.
    const qsizetype want = qsizetype((size + MiniSectorSize - 1) / MiniSectorSize);
    QByteArray out;
    out.reserve(qsizetype(size));
    for (quint32 s : chain(start, miniFat, want, "小流中的数据")) {
        const qsizetype n = std::min<qsizetype>(MiniSectorSize, qsizetype(size) - out.size());
        out.append(container.constData() + qsizetype(s) * MiniSectorSize, n);
    }
    return out;
}

std::optional<QByteArray> CompoundFile::rootStream(const QString& name) const
{
    // An explicit stack walks the root's child and each visited entry's left and right links. seen
    // rejects a tree that visits an entry twice, and index 0, the root, may not appear below
    // itself.
    std::vector<bool> seen(m_entries.size(), false);
    std::vector<quint32> pending { m_entries.front().child };
    while (!pending.empty()) {
        const quint32 i = pending.back();
        pending.pop_back();
        if (i == NoStream)
            continue;
        if (i >= m_entries.size() || i == 0 || seen[i])
            damaged(QStringLiteral("复合文件目录树无效"));
        seen[i] = true;
        const Entry& e = m_entries[i];
        pending.push_back(e.left);
        pending.push_back(e.right);
        // A child link is never pushed, so storages are passed over and only streams directly
        // under the root are found. The first matching name in stack order wins.
        if (e.type != StreamEntry || e.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // Streams under the cutoff of 4096 bytes live in the mini stream; streams of 4096 bytes
        // and more live in regular sectors.
        if (e.size < m_miniCutoff)
            return miniStream(e.start, e.size);
        return regularStream(e.start, e.size, "数据流");
    }
    return std::nullopt;
}

} // namespace platform::xls
