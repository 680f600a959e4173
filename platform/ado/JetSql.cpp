#include "platform/ado/JetSql.h"

#include <QRegularExpression>

namespace platform::ado {

namespace {

    bool isWordChar(QChar c)
    {
        return c.isLetterOrNumber() || c == u'_' || c == u'$' || c.unicode() > 127;
    }

    bool is(const SqlToken& t, const char* word)
    {
        return t.kind == SqlToken::Word
            && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    bool isSymbol(const SqlToken& t, const char* symbol)
    {
        return t.kind == SqlToken::Symbol && t.text == QLatin1String(symbol);
    }

    bool significant(const SqlToken& t)
    {
        return t.kind != SqlToken::Space && t.kind != SqlToken::Comment;
    }

    // "#2024-03-01#", "#2024/3/1 08:00:00#" and Jet's own month-first "#3/1/2024#" as ISO text.
    QString isoFromDateLiteral(const QString& literal)
    {
        static const QRegularExpression ymd(QStringLiteral(
            R"(^#\s*(\d{4})[-/](\d{1,2})[-/](\d{1,2})(?:\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?\s*#$)"));
        static const QRegularExpression mdy(QStringLiteral(
            R"(^#\s*(\d{1,2})/(\d{1,2})/(\d{4})(?:\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?\s*#$)"));
        int y = 0, mo = 0, d = 0;
        QRegularExpressionMatch m = ymd.match(literal);
        if (m.hasMatch()) {
            y = m.captured(1).toInt();
            mo = m.captured(2).toInt();
            d = m.captured(3).toInt();
        } else {
            m = mdy.match(literal);
            if (!m.hasMatch())
                return {};
            mo = m.captured(1).toInt();
            d = m.captured(2).toInt();
            y = m.captured(3).toInt();
        }
        return QStringLiteral("'%1-%2-%3 %4:%5:%6'")
            .arg(y, 4, 10, QChar(u'0'))
            .arg(mo, 2, 10, QChar(u'0'))
            .arg(d, 2, 10, QChar(u'0'))
            .arg(m.captured(4).toInt(), 2, 10, QChar(u'0'))
            .arg(m.captured(5).toInt(), 2, 10, QChar(u'0'))
            .arg(m.captured(6).toInt(), 2, 10, QChar(u'0'));
    }

    qsizetype closing(const QString& s, qsizetype from, QChar close, bool doubled)
    {
        qsizetype i = from;
        while (i < s.size()) {
            if (s.at(i) == close) {
                if (doubled && i + 1 < s.size() && s.at(i + 1) == close) {
                    i += 2;
                    continue;
                }
                return i + 1;
            }
            ++i;
        }
        return s.size();
    }

}

std::vector<SqlToken> tokenizeSql(const QString& s)
{
    std::vector<SqlToken> tokens;
    qsizetype i = 0;
    const qsizetype n = s.size();
    auto push = [&](SqlToken::Kind kind, qsizetype end) {
        tokens.push_back({ kind, s.mid(i, end - i) });
        i = end;
    };
    while (i < n) {
        const QChar c = s.at(i);
        if (c.isSpace()) {
            qsizetype j = i;
            while (j < n && s.at(j).isSpace())
                ++j;
            push(SqlToken::Space, j);
        } else if (c == u'-' && i + 1 < n && s.at(i + 1) == u'-') {
            const qsizetype j = s.indexOf(u'\n', i);
            push(SqlToken::Comment, j < 0 ? n : j);
        } else if (c == u'/' && i + 1 < n && s.at(i + 1) == u'*') {
            const qsizetype j = s.indexOf(QStringLiteral("*/"), i + 2);
            push(SqlToken::Comment, j < 0 ? n : j + 2);
        } else if (c == u'\'') {
            push(SqlToken::String, closing(s, i + 1, u'\'', true));
        } else if (c == u'"') {
            push(SqlToken::QuotedName, closing(s, i + 1, u'"', true));
        } else if (c == u'`') {
            push(SqlToken::QuotedName, closing(s, i + 1, u'`', true));
        } else if (c == u'[') {
            push(SqlToken::QuotedName, closing(s, i + 1, u']', false));
        } else if (c == u'?') {
            qsizetype j = i + 1;
            while (j < n && s.at(j).isDigit())
                ++j;
            push(SqlToken::Parameter, j);
        } else if (c == u'#') {
            const qsizetype j = s.indexOf(u'#', i + 1);
            if (j > 0 && !isoFromDateLiteral(s.mid(i, j + 1 - i)).isEmpty())
                push(SqlToken::DateLiteral, j + 1);
            else
                push(SqlToken::Symbol, i + 1);
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && s.at(i + 1).isDigit())) {
            qsizetype j = i;
            while (j < n && (s.at(j).isDigit() || s.at(j) == u'.'))
                ++j;
            if (j < n && (s.at(j) == u'e' || s.at(j) == u'E')) {
                qsizetype k = j + 1;
                if (k < n && (s.at(k) == u'+' || s.at(k) == u'-'))
                    ++k;
                if (k < n && s.at(k).isDigit()) {
                    j = k;
                    while (j < n && s.at(j).isDigit())
                        ++j;
                }
            }
            push(SqlToken::Number, j);
        } else if (isWordChar(c)) {
            qsizetype j = i;
            while (j < n && isWordChar(s.at(j)))
                ++j;
            push(SqlToken::Word, j);
        } else {
            static const char* const pairs[] = { "<>", "<=", ">=", "!=", "==", "||" };
            qsizetype len = 1;
            for (const char* p : pairs) {
                if (s.mid(i, 2) == QLatin1String(p))
                    len = 2;
            }
            push(SqlToken::Symbol, i + len);
        }
    }
    return tokens;
}

namespace {

    enum class Rewrite { None, Jet, TruthOnly };

    TranslatedSql run(const QString& text, Rewrite mode)
    {
        const std::vector<SqlToken> in = tokenizeSql(text);
        std::vector<QString> out;
        out.reserve(in.size() + 4);

        auto nextSignificant = [&](size_t from) {
            size_t j = from;
            while (j < in.size() && !significant(in[j]))
                ++j;
            return j;
        };

        // One frame per parenthesis level: the "limit" a "top" there asks for.
        std::vector<QString> pendingLimit(1);
        int depth = 0;
        int lastOut = -1; // index in `out` of the last significant piece
        QString lastWord; // last significant token's text, lower case, when a word
        QString statementKind;
        bool inUpdateSet = false;

        // Plain-select analysis at depth 0.
        bool plain = true;
        bool seenFrom = false;
        bool afterFrom = false;
        int fromItems = 0;
        qsizetype selectListEnd = -1;
        QString table;
        qsizetype outLength = 0;

        auto put = [&](const QString& piece, bool isSignificant) {
            out.push_back(piece);
            outLength += piece.size();
            if (isSignificant)
                lastOut = int(out.size()) - 1;
        };
        auto replaceLast = [&](const QString& piece) {
            outLength += piece.size() - out[lastOut].size();
            out[lastOut] = piece;
        };

        for (size_t i = 0; i < in.size(); ++i) {
            const SqlToken& t = in[i];
            if (!significant(t)) {
                put(t.text, false);
                continue;
            }
            const QString lower = t.kind == SqlToken::Word ? t.text.toLower() : QString();
            const bool first = lastOut < 0;
            if (statementKind.isEmpty() && t.kind == SqlToken::Word)
                statementKind = lower;

            if (depth == 0) {
                if (lower == u"distinct" || lower == u"group" || lower == u"union"
                    || lower == u"intersect" || lower == u"except" || lower == u"join"
                    || lower == u"having")
                    plain = false;
                if (lower == u"from" && !seenFrom) {
                    seenFrom = true;
                    afterFrom = true;
                    selectListEnd = outLength;
                } else if (afterFrom) {
                    if (lower == u"where" || lower == u"order" || lower == u"limit"
                        || isSymbol(t, ";")) {
                        afterFrom = false;
                    } else if (isSymbol(t, ",") || isSymbol(t, "(")) {
                        plain = false;
                    } else if (fromItems == 0
                        && (t.kind == SqlToken::Word || t.kind == SqlToken::QuotedName)) {
                        table = t.text;
                        ++fromItems;
                    }
                }
                if (statementKind == u"update" && lower == u"set")
                    inUpdateSet = true;
                else if (lower == u"where")
                    inUpdateSet = false;
            }

            const bool truthWord = (lower == u"true" || lower == u"false")
                && !(lastOut >= 0 && out[lastOut] == u".")
                && !(nextSignificant(i + 1) < in.size()
                    && isSymbol(in[nextSignificant(i + 1)], "("));
            if (mode == Rewrite::None || (mode == Rewrite::TruthOnly && !truthWord)) {
                if (isSymbol(t, "("))
                    ++depth;
                else if (isSymbol(t, ")") && depth > 0)
                    --depth;
                put(t.text, true);
                lastWord = lower;
                continue;
            }

            if (isSymbol(t, "(")) {
                ++depth;
                pendingLimit.emplace_back();
                put(t.text, true);
            } else if (isSymbol(t, ")")) {
                if (depth > 0) {
                    if (!pendingLimit.back().isEmpty())
                        put(QStringLiteral(" limit ") + pendingLimit.back(), true);
                    pendingLimit.pop_back();
                    --depth;
                }
                put(t.text, true);
            } else if (lower == u"delete" && first) {
                put(t.text, true);
                // "delete T from T" and "delete * from T": SQLite names the table once, after
                // "from".
                const size_t j = nextSignificant(i + 1);
                if (j < in.size() && !is(in[j], "from")) {
                    size_t k = j;
                    while (k < in.size() && !is(in[k], "from"))
                        ++k;
                    if (k < in.size()) {
                        put(QStringLiteral(" "), false);
                        i = k - 1;
                    }
                }
            } else if (lower == u"top"
                && (lastWord == u"select" || lastWord == u"distinct" || lastWord == u"all")) {
                const size_t j = nextSignificant(i + 1);
                if (j < in.size() && in[j].kind == SqlToken::Number) {
                    pendingLimit.back() = in[j].text;
                    i = j;
                    // Drop the blank that followed the number.
                    if (i + 1 < in.size() && in[i + 1].kind == SqlToken::Space)
                        ++i;
                    continue; // lastWord stays "select"
                }
                put(t.text, true);
            } else if (truthWord) {
                const bool truth = lower == u"true";
                const QString previous = lastOut >= 0 ? out[lastOut] : QString();
                if (!inUpdateSet && (previous == u"=" || previous == u"<>" || previous == u"!=")) {
                    // True is any non-zero value: -1 as the program writes it, 1 as the drug editor
                    // does.
                    const bool equal = previous == u"=";
                    replaceLast(equal == truth ? QStringLiteral("<>") : QStringLiteral("="));
                    put(QStringLiteral("0"), true);
                } else {
                    put(truth ? QStringLiteral("-1") : QStringLiteral("0"), true);
                }
            } else if (lower == u"isnull" && nextSignificant(i + 1) < in.size()
                && isSymbol(in[nextSignificant(i + 1)], "(")) {
                put(QStringLiteral("jet_isnull"), true);
            } else if (t.kind == SqlToken::DateLiteral) {
                put(isoFromDateLiteral(t.text), true);
            } else {
                put(t.text, true);
            }
            lastWord = lower;
        }

        if (mode == Rewrite::Jet && !pendingLimit.front().isEmpty()) {
            // After the last significant piece, before a closing ";" and trailing blanks.
            int at = lastOut;
            if (at >= 0 && out[at] == u";") {
                int before = at - 1;
                while (before >= 0 && out[before].trimmed().isEmpty())
                    --before;
                at = before;
            }
            out.insert(out.begin() + (at + 1), QStringLiteral(" limit ") + pendingLimit.front());
        }

        TranslatedSql result;
        for (const QString& piece : out)
            result.text += piece;
        if (statementKind == u"select" && plain && seenFrom && fromItems == 1) {
            result.singleTable = table;
            result.selectListEnd = selectListEnd;
        }
        return result;
    }

}

TranslatedSql translateJetSql(const QString& text) { return run(text, Rewrite::Jet); }

TranslatedSql translateTruthLiterals(const QString& text) { return run(text, Rewrite::TruthOnly); }

TranslatedSql analyseSelect(const QString& text) { return run(text, Rewrite::None); }

}
