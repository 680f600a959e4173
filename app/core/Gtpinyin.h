#pragma once

#include <QChar>
#include <QString>

#include <cstdint>

// Pinyin mnemonics (助记符): the upper-case initials of a name's Chinese characters, with ASCII
// letters and digits kept and everything else dropped, so that typing ASPL finds 阿司匹林.
// Characters are judged by their code-page-936 (GBK) code: GB2312 level 1 is in pinyin order and is
// decided by code ranges, level 2 is in radical order and is decided by a letter per character.
namespace Gtpinyin {

// Fills the level-1 range table and the level-2 letter string. Every window that computes
// mnemonics runs it when it loads; until it has run, GetFirstLetter finds nothing.
void InitLetterTables();

// The lower-case initial of one double-byte character, "[" for a level-2 stroke or radical form,
// or an empty text when the character has no entry. Only the first character of the text counts.
QString GetFirstLetter(const QString& ch);

// False when the character is one of the pass-through characters that GetInitials copies as they
// stand. The list is empty, so this is true for every character.
bool NotSkipped(const QString& ch);

// The mnemonic of a text. Throws platform::VbError 6 (overflow) past 32,767 characters.
QString GetInitials(const QString& text);

// The character's code-page-936 code: a double-byte code as a signed 16-bit number (0xB0A1 is
// -20319), a single byte as its value, 63 ('?') for a character the code page cannot represent.
std::int16_t CharCode(QChar ch);

}
