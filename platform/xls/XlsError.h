#pragma once

#include <QString>

#include <stdexcept>

namespace platform::xls {

// A workbook that cannot be written or read. The number follows the VB run-time numbers the program
// shows for file failures (53 file not found, 75 path/file access error, 76 path not found,
// 321 invalid file format), so the data layer can hand it on unchanged.
class XlsError : public std::runtime_error {
public:
    XlsError(int number, const QString& description)
        : std::runtime_error(description.toStdString())
        , m_number(number)
        , m_description(description)
    {
    }
    int number() const { return m_number; }
    const QString& description() const { return m_description; }

    static constexpr int FileNotFound = 53;
    static constexpr int FileAccess = 75;
    static constexpr int PathNotFound = 76;
    static constexpr int InvalidFormat = 321;

private:
    int m_number;
    QString m_description;
};

} // namespace platform::xls
