#pragma once

#include <QString>

// The texts of the report windows (preview, page setup, designer). One table holds for the whole
// process; windows opened after a load show its texts.
namespace platform::report::language {

// What one table file may hold. The report pack's tables hold some 1,500 texts, about 150 KB at a
// hundred bytes a text; a file past either bound is refused.
constexpr qint64 kMaxFileBytes = 1024 * 1024;
constexpr int kMaxEntries = 10000; // StrRes elements

// "CHINESE" or "ENGLISH": the tables built into the library.
bool loadEmbedded(const QString& name);

// A table file: an XML 1.1 (or 1.0) document in UTF-8, root Resources with a CodePage attribute
// and one StrRes element (Name, Text) per text; the last of one name holds. False, with the
// table unchanged and the reason in `error`, on a file that cannot be read as one: not a regular
// file, past the bounds above, in another encoding, or with a document type or declarations.
bool loadFile(const QString& path, QString* error = nullptr);

// The text of that name in the current table; names it lacks fall back to the Chinese table.
QString text(const QString& name);

// The table in force: "CHINESE", "ENGLISH" or the path of the file last loaded.
QString current();

} // namespace platform::report::language
