/*
 * Holds a GUID as its four Windows fields and parses it either at run time or during compilation.
 * parse is consteval: the frame check and hexField throw on a misplaced brace, a misplaced dash or
 * a bad digit. A throw reached during constant evaluation makes the build fail, so literals
 * written in the source are checked before the program runs. IID and CLSID are aliases of this one
 * type.
 */
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace platform::com {

// A 128-bit identifier of a class, an interface or a type library, in the Windows layout.
struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4 {};

    friend constexpr bool operator==(const Guid&, const Guid&) = default;

    // "{0AED5E2C-92ED-41A0-922C-A2A65E245B90}", braces optional, letter case ignored.
    static std::optional<Guid> fromString(QStringView text);
    // Upper-case registry form with braces.
    QString toString() const;
    // True only when all 16 bytes are zero.
    bool isNull() const { return *this == Guid {}; }

    // For identifiers written in the source: a malformed literal stops the build.
    static consteval Guid parse(const char* text);

private:
    // Returns -1 for any character that is not a hex digit, so hexField can reject it.
    static constexpr int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }
    // Uses a 64-bit accumulator even for 8 digits; the callers narrow the result to their field's
    // width.
    static constexpr std::uint64_t hexField(const char* text, int from, int count)
    {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i) {
            const int d = hexDigit(text[from + i]);
            if (d < 0)
                throw std::invalid_argument("malformed GUID literal");
            // For example, "2C" gives 2 * 16 + 12 = 44.
            value = value * 16 + static_cast<std::uint64_t>(d);
        }
        return value;
    }
};

consteval Guid Guid::parse(const char* text)
{
    // 0         1         2         3
    // 012345678901234567890123456789012345678
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-'
        || text[37] != '}' || text[38] != 0)
        throw std::invalid_argument("malformed GUID literal");
    Guid g;
    g.data1 = static_cast<std::uint32_t>(hexField(text, 1, 8));
    g.data2 = static_cast<std::uint16_t>(hexField(text, 10, 4));
    g.data3 = static_cast<std::uint16_t>(hexField(text, 15, 4));
    // The fourth group fills data4[0] and data4[1]; the offsets then jump by one to skip the dash
    // at 24.
    g.data4[0] = static_cast<std::uint8_t>(hexField(text, 20, 2));
    g.data4[1] = static_cast<std::uint8_t>(hexField(text, 22, 2));
    for (int i = 0; i < 6; ++i)
        g.data4[2 + i] = static_cast<std::uint8_t>(hexField(text, 25 + 2 * i, 2));
    return g;
}

using IID = Guid;
using CLSID = Guid;

}
