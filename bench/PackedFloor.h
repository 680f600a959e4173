#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

// The floor of a list: the raw engine on a connection kept open, each statement prepared once,
// every cell of every row copied into one packed buffer as its stored type holds it (a type byte,
// then 8 bytes of number or a length and the text's bytes). The rows stay in the buffer until the
// next run, as a list keeps what it shows.
class PackedFloor {
public:
    PackedFloor(const QString& file, const QString& keyHex)
    {
        if (sqlite3_open_v2(
                QFile::encodeName(file).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr)
            != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        const QByteArray key = "PRAGMA key = \"x'" + keyHex.toLatin1() + "'\";";
        sqlite3_exec(m_db, key.constData(), nullptr, nullptr, nullptr);
    }
    ~PackedFloor()
    {
        for (const auto& [sql, st] : m_kept)
            sqlite3_finalize(st);
        sqlite3_close_v2(m_db);
    }
    PackedFloor(const PackedFloor&) = delete;
    PackedFloor& operator=(const PackedFloor&) = delete;

    // Runs the statement with its parameters bound as texts; the number of rows.
    std::size_t list(const QByteArray& sql, const std::vector<QByteArray>& params = {})
    {
        sqlite3_stmt*& st = m_kept[sql.toStdString()];
        if (!st
            && sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &st, nullptr)
                != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        for (std::size_t i = 0; i < params.size(); ++i)
            sqlite3_bind_text(
                st, int(i) + 1, params[i].constData(), int(params[i].size()), SQLITE_STATIC);
        m_buffer.clear();
        std::size_t rows = 0;
        const int columns = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < columns; ++c) {
                const int type = sqlite3_column_type(st, c);
                m_buffer.push_back(static_cast<unsigned char>(type));
                if (type == SQLITE_INTEGER) {
                    const sqlite3_int64 v = sqlite3_column_int64(st, c);
                    append(&v, sizeof v);
                } else if (type == SQLITE_FLOAT) {
                    const double v = sqlite3_column_double(st, c);
                    append(&v, sizeof v);
                } else if (type != SQLITE_NULL) {
                    const unsigned char* text = sqlite3_column_text(st, c);
                    const int size = sqlite3_column_bytes(st, c);
                    append(&size, sizeof size);
                    append(text, std::size_t(size));
                }
            }
        }
        sqlite3_reset(st);
        return rows;
    }

    std::size_t bytes() const { return m_buffer.size(); }

private:
    void append(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        m_buffer.insert(m_buffer.end(), bytes, bytes + size);
    }

    sqlite3* m_db = nullptr;
    std::map<std::string, sqlite3_stmt*> m_kept;
    std::vector<unsigned char> m_buffer;
};

}
