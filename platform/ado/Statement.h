#pragma once

#include "platform/ado/Value.h"

#include <QString>

#include <vector>

namespace platform::ado {

// A statement text with "?" placeholders and the values bound to them, in order. User text always
// travels as a parameter. Fragments join with + so that a condition carrying its own bound values
// (a date range) can be appended to a statement.
struct Statement {
    QString text;
    std::vector<Value> params;

    Statement() = default;
    Statement(const QString& t)
        : text(t)
    {
    }
    Statement(QString&& t)
        : text(std::move(t))
    {
    }
    Statement(const char* utf8)
        : text(QString::fromUtf8(utf8))
    {
    }
    Statement(const QString& t, std::vector<Value> p)
        : text(t)
        , params(std::move(p))
    {
    }

    bool isEmpty() const { return text.trimmed().isEmpty(); }

    Statement& operator+=(const Statement& other)
    {
        text += other.text;
        params.insert(params.end(), other.params.begin(), other.params.end());
        return *this;
    }
    friend Statement operator+(Statement a, const Statement& b) { return a += b; }
};

}
