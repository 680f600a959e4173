/*
 * Splits Jet-dialect statement text into tokens and walks them once, both analysing the statement
 * and, by mode, rewriting it for another engine. Each character lands in exactly one token, so
 * joining the token texts gives the input back. Translation copies each token into a list of
 * output pieces, changing only words, symbols and date literals, so string literals, quoted names
 * and comments pass through as written. During the pass it follows the parenthesis depth, keeps
 * one pending "limit" per level, and records whether the outer level is a plain select of one
 * table. The three entry points differ only in their Rewrite mode.
 */
#include "platform/ado/JetSql.h"

#include <QRegularExpression>

namespace platform::ado {

namespace {

    // Any character above ASCII counts as a word character, so names in other scripts stay a
    // single Word.
    bool isWordChar(QChar c)
    {
        return c.isLetterOrNumber() || c == u'_' || c == u'$' || c.unicode() > 127;
    }

    // Matches words only, ignoring case; a quoted or bracketed name spelled "from" never matches.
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
        // Blanks and comments are skipped when looking at neighbouring tokens, but they are still
        // copied to the output.
        return t.kind != SqlToken::Space && t.kind != SqlToken::Comment;
    }

    // "#2024-03-01#", "#2024/3/1 08:00:00#" and Jet's own month-first "#3/1/2024#" as ISO text.
    QString isoFromDateLiteral(const QString& literal)
    {
        static const QRegularExpression ymd(QStringLiteral(
            R"(^#\s*(\d{4})[-/](\d{1,2})[-/](\d{1,2})(?:\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?\s*#$)"));
        static const QRegularExpression mdy(QStringLiteral(
            R"(^#\s*(\d{1,2})/(\d{1,2})/(\d{4})(?:\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?\s*#$)"));
        // Example: "#3/1/2024#" fails the year-first pattern and matches the month-first one, so
        // mo=3, d=1, y=2024, giving "'2024-03-01 00:00:00'". Time groups that are missing capture
        // as empty text, and toInt turns them into 0. An empty result means the text is not a date
        // literal.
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

    // Returns the index just past the closing character. With `doubled`, a pair of closers is an
    // escape: in 'it''s' the scan steps over the pair. An unterminated literal runs to the end of
    // the text.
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
    // Every branch below ends its token at least one character past i, so each pass advances and
    // the loop terminates.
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
            // A line comment stops before the newline, which then becomes a Space token.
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
            // The listed two-character operators become one Symbol; any other character becomes a
            // Symbol of its own.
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

    // Jet rewrites everything, TruthOnly rewrites only True/False, and None copies every token.
    enum class Rewrite { None, Jet, TruthOnly };

    // One pass over the tokens of a statement: the plain-select analysis of the outer level and,
    // by the mode, the rewrites, each kind of token handled by a step of its own.
    class Translation {
    public:
        Translation(const QString& text, Rewrite mode)
            : m_in(tokenizeSql(text))
            , m_mode(mode)
        {
            // The slack leaves room for the few pieces a rewrite inserts, such as a " limit N".
            m_out.reserve(m_in.size() + 4);
        }

        TranslatedSql run()
        {
            for (m_i = 0; m_i < m_in.size(); ++m_i) {
                const SqlToken& t = m_in[m_i];
                if (!significant(t)) {
                    put(t.text, false);
                    continue;
                }
                // The first word of the statement decides its kind ("select", "update", ...). The
                // outer-level analysis runs before the token is handled, so a "(" at the outer
                // level is still seen there.
                const QString lower = t.kind == SqlToken::Word ? t.text.toLower() : QString();
                if (m_statementKind.isEmpty() && t.kind == SqlToken::Word)
                    m_statementKind = lower;
                if (m_depth == 0)
                    analyseOuterLevel(t, lower);
                const bool truthWord = isTruthWord(lower);
                // When rewrite returns false (a "top N" was dropped), m_lastWord keeps the word
                // before "top".
                if (m_mode == Rewrite::None || (m_mode == Rewrite::TruthOnly && !truthWord))
                    copy(t);
                else if (!rewrite(t, lower, truthWord))
                    continue;
                m_lastWord = lower;
            }
            // Only Jet mode turns the outer level's "top" into a trailing limit.
            if (m_mode == Rewrite::Jet)
                appendOuterLimit();
            return result();
        }

    private:
        // Returns m_in.size() when only blanks and comments remain.
        size_t nextSignificant(size_t from) const
        {
            size_t j = from;
            while (j < m_in.size() && !significant(m_in[j]))
                ++j;
            return j;
        }

        bool followedByParenthesis() const
        {
            const size_t j = nextSignificant(m_i + 1);
            return j < m_in.size() && isSymbol(m_in[j], "(");
        }

        // m_outLength is the running length of the translated text, so offsets such as
        // m_selectListEnd refer to the output and not to the input.
        void put(const QString& piece, bool isSignificant)
        {
            m_out.push_back(piece);
            m_outLength += piece.size();
            if (isSignificant)
                m_lastOut = int(m_out.size()) - 1;
        }

        // Keeps m_outLength in step with the replaced piece.
        void replaceLast(const QString& piece)
        {
            m_outLength += piece.size() - m_out[m_lastOut].size();
            m_out[m_lastOut] = piece;
        }

        // Whether the outer level is a plain select of one table, and where an update's "set"
        // list runs.
        void analyseOuterLevel(const SqlToken& t, const QString& lower)
        {
            // These words count only at the outer level. The same words inside a subquery leave
            // the select plain.
            if (lower == u"distinct" || lower == u"group" || lower == u"union"
                || lower == u"intersect" || lower == u"except" || lower == u"join"
                || lower == u"having")
                m_plain = false;
            // The select list ends where the first outer "from" begins. Example: "select top 5 a
            // from T" in Jet mode has produced "select a " so far, so the end is 9.
            if (lower == u"from" && !m_seenFrom) {
                m_seenFrom = true;
                m_afterFrom = true;
                m_selectListEnd = m_outLength;
            } else if (m_afterFrom) {
                // The from list ends at "where", "order", "limit" or ";". A comma or "(" inside it
                // means several tables or a subquery.
                if (lower == u"where" || lower == u"order" || lower == u"limit"
                    || isSymbol(t, ";")) {
                    m_afterFrom = false;
                } else if (isSymbol(t, ",") || isSymbol(t, "(")) {
                    m_plain = false;
                } else if (m_fromItems == 0
                    && (t.kind == SqlToken::Word || t.kind == SqlToken::QuotedName)) {
                    m_table = t.text;
                    ++m_fromItems;
                }
            }
            // Between an update's "set" and its "where", "flag=True" is an assignment, so
            // truthLiteral writes "flag=-1" there and not a comparison.
            if (m_statementKind == u"update" && lower == u"set")
                m_inUpdateSet = true;
            else if (lower == u"where")
                m_inUpdateSet = false;
        }

        // True or False as a value, not a name after "." or a function.
        bool isTruthWord(const QString& lower) const
        {
            // "t.True" and "True(...)" are names and stay as they are.
            return (lower == u"true" || lower == u"false")
                && !(m_lastOut >= 0 && m_out[m_lastOut] == u".") && !followedByParenthesis();
        }

        // The token as it stands; only the parenthesis level is followed.
        void copy(const SqlToken& t)
        {
            if (isSymbol(t, "("))
                ++m_depth;
            else if (isSymbol(t, ")") && m_depth > 0)
                --m_depth;
            put(t.text, true);
        }

        // Returns false when a "top N" was taken away: the word before it stays the last word.
        bool rewrite(const SqlToken& t, const QString& lower, bool truthWord)
        {
            if (isSymbol(t, "(")) {
                openLevel(t);
            } else if (isSymbol(t, ")")) {
                closeLevel(t);
            } else if (lower == u"delete" && m_lastOut < 0) {
                deleteFrom(t);
            } else if (lower == u"top"
                && (m_lastWord == u"select" || m_lastWord == u"distinct" || m_lastWord == u"all")) {
                if (takeTop())
                    return false;
                put(t.text, true);
            } else if (truthWord) {
                truthLiteral(lower == u"true");
            } else if (lower == u"isnull" && followedByParenthesis()) {
                put(QStringLiteral("jet_isnull"), true);
            } else if (t.kind == SqlToken::DateLiteral) {
                put(isoFromDateLiteral(t.text), true);
            } else {
                put(t.text, true);
            }
            return true;
        }

        // Every "(" pushes a frame, including a function call's. Only a "top" inside that level
        // fills the frame.
        void openLevel(const SqlToken& t)
        {
            ++m_depth;
            m_pendingLimit.emplace_back();
            put(t.text, true);
        }

        // A "top" of the level ends it as its "limit".
        void closeLevel(const SqlToken& t)
        {
            if (m_depth > 0) {
                if (!m_pendingLimit.back().isEmpty())
                    put(QStringLiteral(" limit ") + m_pendingLimit.back(), true);
                m_pendingLimit.pop_back();
                --m_depth;
            }
            put(t.text, true);
        }

        // "delete T from T" and "delete * from T": SQLite names the table once, after "from".
        void deleteFrom(const SqlToken& t)
        {
            // The tokens between "delete" and "from" are dropped and a single blank is written in
            // their place. Setting m_i to k-1 lets the loop's increment land on "from". Without a
            // "from", every token is kept.
            put(t.text, true);
            const size_t j = nextSignificant(m_i + 1);
            if (j < m_in.size() && !is(m_in[j], "from")) {
                size_t k = j;
                while (k < m_in.size() && !is(m_in[k], "from"))
                    ++k;
                if (k < m_in.size()) {
                    put(QStringLiteral(" "), false);
                    m_i = k - 1;
                }
            }
        }

        // "top N" becomes the level's "limit N"; false when no number follows.
        bool takeTop()
        {
            // Example: "select top 10 * from T" stores "10" in the frame and moves m_i onto the
            // number, so the output is "select * from T" with " limit 10" added at the end. The
            // blank before "top" is already written, which is why the one after the number is
            // dropped.
            const size_t j = nextSignificant(m_i + 1);
            if (j >= m_in.size() || m_in[j].kind != SqlToken::Number)
                return false;
            m_pendingLimit.back() = m_in[j].text;
            m_i = j;
            // Drop the blank that followed the number.
            if (m_i + 1 < m_in.size() && m_in[m_i + 1].kind == SqlToken::Space)
                ++m_i;
            return true;
        }

        void truthLiteral(bool truth)
        {
            const QString previous = m_lastOut >= 0 ? m_out[m_lastOut] : QString();
            // Example: "flag = True": the previous piece is "=" and truth is true, so equal ==
            // truth, "=" becomes "<>", and the result is "flag <> 0". "flag <> False" also gives
            // "flag <> 0", and "flag = False" gives "flag = 0". Only an operator directly before
            // the literal is turned around; elsewhere the literal becomes -1 or 0.
            if (!m_inUpdateSet && (previous == u"=" || previous == u"<>" || previous == u"!=")) {
                // True is any non-zero value: -1 as the program writes it, 1 as the drug editor
                // does.
                const bool equal = previous == u"=";
                replaceLast(equal == truth ? QStringLiteral("<>") : QStringLiteral("="));
                put(QStringLiteral("0"), true);
            } else {
                put(truth ? QStringLiteral("-1") : QStringLiteral("0"), true);
            }
        }

        // The outer level's "limit": after the last significant piece, before a closing ";" and
        // trailing blanks.
        void appendOuterLimit()
        {
            // Example: with "... from T ;" the limit goes right after "T", before the blank and
            // the ";". Since it lands at the end, the selectListEnd offset recorded earlier still
            // holds.
            if (m_pendingLimit.front().isEmpty())
                return;
            int at = m_lastOut;
            if (at >= 0 && m_out[at] == u";") {
                int before = at - 1;
                while (before >= 0 && m_out[before].trimmed().isEmpty())
                    --before;
                at = before;
            }
            m_out.insert(
                m_out.begin() + (at + 1), QStringLiteral(" limit ") + m_pendingLimit.front());
        }

        TranslatedSql result() const
        {
            TranslatedSql result;
            for (const QString& piece : m_out)
                result.text += piece;
            // A table name and a select-list end are reported only for a plain select whose from
            // list held exactly one item.
            if (m_statementKind == u"select" && m_plain && m_seenFrom && m_fromItems == 1) {
                result.singleTable = m_table;
                result.selectListEnd = m_selectListEnd;
            }
            return result;
        }

        const std::vector<SqlToken> m_in;
        const Rewrite m_mode;
        size_t m_i = 0;
        std::vector<QString> m_out;
        qsizetype m_outLength = 0;
        int m_lastOut = -1; // index in m_out of the last significant piece
        QString m_lastWord; // last significant token's text, lower case, when a word
        QString m_statementKind;
        // One frame per parenthesis level: the "limit" a "top" there asks for.
        std::vector<QString> m_pendingLimit = std::vector<QString>(1);
        int m_depth = 0;
        // True from an update's "set" until its outer "where".
        bool m_inUpdateSet = false;
        // Plain-select analysis at the outer level.
        bool m_plain = true;
        bool m_seenFrom = false;
        bool m_afterFrom = false;
        // Counts the table names taken after "from". The analysis accepts the select as a
        // single-table select only when this is exactly 1.
        int m_fromItems = 0;
        qsizetype m_selectListEnd = -1;
        QString m_table;
    };

}

TranslatedSql translateJetSql(const QString& text) { return Translation(text, Rewrite::Jet).run(); }

// Only True/False pass through rewrite; every other token, "top" included, is copied with just its
// depth followed.
TranslatedSql translateTruthLiterals(const QString& text)
{
    return Translation(text, Rewrite::TruthOnly).run();
}

// Every token is copied, so the text comes back unchanged along with the analysis.
TranslatedSql analyseSelect(const QString& text) { return Translation(text, Rewrite::None).run(); }

}
