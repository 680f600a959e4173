#include "platform/report/model/Expression.h"

#include <algorithm>

namespace platform::report {

namespace {

    class Parser {
    public:
        explicit Parser(const QString& text)
            : m_text(text)
        {
        }

        bool parse(Expression* out, ExpressionError* error)
        {
            skipSpaces();
            if (atEnd())
                return fail(QStringLiteral("an expression"), error);
            Expression e = additive();
            if (!m_failed) {
                skipSpaces();
                if (!atEnd())
                    fail(QStringLiteral("an operator or the end of the expression"), nullptr);
            }
            if (m_failed) {
                if (error)
                    *error = m_error;
                return false;
            }
            *out = e;
            return true;
        }

    private:
        bool atEnd() const { return m_pos >= m_text.size(); }
        QChar peek() const { return atEnd() ? QChar() : m_text.at(m_pos); }

        void skipSpaces()
        {
            while (!atEnd() && peek().isSpace())
                ++m_pos;
        }

        bool fail(const QString& expected, ExpressionError* error)
        {
            if (!m_failed) {
                m_failed = true;
                m_error = { static_cast<int>(m_pos), expected };
            }
            if (error)
                *error = m_error;
            return false;
        }

        // Counts every node against the size bound; null once the expression is too large.
        std::shared_ptr<ExprNode> newNode(ExprNode::Kind kind)
        {
            if (++m_terms > kMaxExpressionTerms) {
                fail(QStringLiteral("an expression of at most %1 terms").arg(kMaxExpressionTerms),
                    nullptr);
                return {};
            }
            auto n = std::make_shared<ExprNode>();
            n->kind = kind;
            return n;
        }

        Expression node(
            ExprNode::Kind kind, Expression left, Expression right = {}, qsizetype offset = 0)
        {
            if (m_failed)
                return {};
            const int height = 1 + std::max(left ? left->height : 0, right ? right->height : 0);
            if (height > kMaxExpressionDepth) {
                failTooDeep();
                return {};
            }
            auto n = newNode(kind);
            if (!n)
                return {};
            n->left = std::move(left);
            n->right = std::move(right);
            n->height = height;
            n->offset = static_cast<int>(offset);
            return n;
        }

        void failTooDeep()
        {
            fail(QStringLiteral("an expression at most %1 levels deep").arg(kMaxExpressionDepth),
                nullptr);
        }

        // Brackets and signs recurse; the guard refuses them past the depth bound.
        class Nesting {
        public:
            explicit Nesting(Parser& parser)
                : m_parser(parser)
            {
                if (++m_parser.m_nesting > kMaxExpressionDepth)
                    m_parser.failTooDeep();
            }
            ~Nesting() { --m_parser.m_nesting; }
            Nesting(const Nesting&) = delete;
            Nesting& operator=(const Nesting&) = delete;
            bool tooDeep() const { return m_parser.m_nesting > kMaxExpressionDepth; }

        private:
            Parser& m_parser;
        };

        Expression additive()
        {
            const Nesting nesting(*this);
            if (nesting.tooDeep())
                return {};
            Expression left = multiplicative();
            while (!m_failed) {
                skipSpaces();
                const QChar c = peek();
                if (c != u'+' && c != u'-')
                    break;
                ++m_pos;
                Expression right = multiplicative();
                left
                    = node(c == u'+' ? ExprNode::Kind::Add : ExprNode::Kind::Subtract, left, right);
            }
            return left;
        }

        Expression multiplicative()
        {
            Expression left = unary();
            while (!m_failed) {
                skipSpaces();
                const QChar c = peek();
                if (c != u'*' && c != u'/')
                    break;
                ++m_pos;
                Expression right = unary();
                left = node(
                    c == u'*' ? ExprNode::Kind::Multiply : ExprNode::Kind::Divide, left, right);
            }
            return left;
        }

        Expression unary()
        {
            skipSpaces();
            if (peek() != u'-' && peek() != u'+')
                return primary();
            const bool negate = peek() == u'-';
            ++m_pos;
            const Nesting nesting(*this);
            if (nesting.tooDeep())
                return {};
            Expression operand = unary();
            return negate ? node(ExprNode::Kind::Negate, std::move(operand)) : operand;
        }

        static bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'#'; }

        QString name()
        {
            const qsizetype start = m_pos;
            while (!atEnd() && isNameChar(peek()))
                ++m_pos;
            return m_text.mid(start, m_pos - start);
        }

        Expression primary()
        {
            skipSpaces();
            if (atEnd()) {
                fail(QStringLiteral("a field, a variable or a value"), nullptr);
                return {};
            }
            const QChar c = peek();
            if (c == u'(') {
                ++m_pos;
                Expression inner = additive();
                skipSpaces();
                if (peek() != u')') {
                    fail(QStringLiteral("\")\""), nullptr);
                    return {};
                }
                ++m_pos;
                return inner;
            }
            if (c == u'\'')
                return stringLiteral();
            if (c.isDigit())
                return number();
            if (c == u'<') {
                ++m_pos;
                Expression ref = reference();
                if (m_failed)
                    return {};
                if (peek() != u'>') {
                    fail(QStringLiteral("\">\""), nullptr);
                    return {};
                }
                ++m_pos;
                return ref;
            }
            return reference();
        }

        Expression stringLiteral()
        {
            ++m_pos;
            QString value;
            for (;;) {
                if (atEnd()) {
                    fail(QStringLiteral("the closing quote of a text"), nullptr);
                    return {};
                }
                const QChar c = m_text.at(m_pos++);
                if (c == u'\'') {
                    if (peek() == u'\'') {
                        value += u'\'';
                        ++m_pos;
                        continue;
                    }
                    break;
                }
                value += c;
            }
            auto n = newNode(ExprNode::Kind::Literal);
            if (n)
                n->literal = value;
            return n;
        }

        Expression number()
        {
            const qsizetype start = m_pos;
            while (!atEnd() && (peek().isDigit() || peek() == u'.'))
                ++m_pos;
            bool ok = false;
            const QString digits = m_text.mid(start, m_pos - start);
            auto n = newNode(ExprNode::Kind::Literal);
            if (!n)
                return {};
            if (digits.contains(u'.'))
                n->literal = digits.toDouble(&ok);
            else
                n->literal = digits.toLongLong(&ok);
            if (!ok) {
                m_pos = start;
                fail(QStringLiteral("a number"), nullptr);
                return {};
            }
            return n;
        }

        Expression reference()
        {
            skipSpaces();
            const qsizetype start = m_pos;
            QString first;
            const bool quoted = peek() == u'"';
            if (quoted) {
                first = quotedName();
                if (m_failed)
                    return {};
            } else {
                first = name();
            }
            if (first.isEmpty()) {
                m_pos = start;
                fail(QStringLiteral("a field, a variable or a value"), nullptr);
                return {};
            }
            skipSpaces();
            if (peek() == u'(') {
                if (!quoted && first.compare(QLatin1String("Round"), Qt::CaseInsensitive) == 0)
                    return roundCall(start);
                m_pos = start;
                fail(QStringLiteral("a field, a variable or a value (functions are not supported "
                                    "but Round(value, decimals))"),
                    nullptr);
                return {};
            }
            auto n = newNode(ExprNode::Kind::Name);
            if (!n)
                return {};
            if (peek() == u'.') {
                ++m_pos;
                skipSpaces();
                QString field = peek() == u'"' ? quotedName() : name();
                if (m_failed)
                    return {};
                if (field.isEmpty()) {
                    fail(QStringLiteral("a field name after the data set"), nullptr);
                    return {};
                }
                n->kind = ExprNode::Kind::Field;
                n->dataSet = first;
                n->name = field;
                return n;
            }
            n->kind = ExprNode::Kind::Name;
            n->name = first;
            return n;
        }

        // Round(value) or Round(value, decimals) from `start`, the opening bracket next.
        Expression roundCall(qsizetype start)
        {
            ++m_pos;
            Expression value = additive();
            Expression decimals;
            skipSpaces();
            if (!m_failed && peek() == u',') {
                ++m_pos;
                decimals = additive();
                skipSpaces();
            }
            if (m_failed)
                return {};
            if (peek() != u')') {
                fail(
                    decimals ? QStringLiteral("\")\"") : QStringLiteral("\",\" or \")\""), nullptr);
                return {};
            }
            ++m_pos;
            return node(ExprNode::Kind::Round, std::move(value), std::move(decimals), start);
        }

        QString quotedName()
        {
            ++m_pos;
            const qsizetype start = m_pos;
            while (!atEnd() && peek() != u'"')
                ++m_pos;
            if (atEnd()) {
                fail(QStringLiteral("the closing \" of a name"), nullptr);
                return {};
            }
            QString result = m_text.mid(start, m_pos - start);
            ++m_pos;
            return result;
        }

        const QString& m_text;
        qsizetype m_pos = 0;
        int m_nesting = 0;
        int m_terms = 0;
        bool m_failed = false;
        ExpressionError m_error;
    };

} // namespace

bool parseExpression(const QString& text, Expression* out, ExpressionError* error)
{
    return Parser(text).parse(out, error);
}

bool expressionUses(const Expression& e, const QString& systemName)
{
    if (!e)
        return false;
    if (e->kind == ExprNode::Kind::Name && e->name.compare(systemName, Qt::CaseInsensitive) == 0)
        return true;
    return expressionUses(e->left, systemName) || expressionUses(e->right, systemName);
}

bool parseMemoText(const QString& text, const QString& delimiters, bool allowExpressions,
    MemoText* out, ExpressionError* error)
{
    MemoText result;
    if (!allowExpressions) {
        result.segments.push_back({ text, {}, {} });
        *out = std::move(result);
        return true;
    }
    QString open = QStringLiteral("[");
    QString close = QStringLiteral("]");
    const qsizetype comma = delimiters.indexOf(u',');
    if (comma > 0 && comma < delimiters.size() - 1) {
        open = delimiters.left(comma);
        close = delimiters.mid(comma + 1);
    }
    QString literal;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype start = text.indexOf(open, pos);
        if (start < 0) {
            literal += text.mid(pos);
            break;
        }
        literal += text.mid(pos, start - pos);
        // Delimiters may nest, and a quoted text may hold a closing delimiter.
        qsizetype i = start + open.size();
        int depth = 1;
        bool inQuote = false;
        while (i < text.size()) {
            const QChar c = text.at(i);
            if (c == u'\'') {
                inQuote = !inQuote;
            } else if (!inQuote && text.mid(i, open.size()) == open && open != close) {
                ++depth;
            } else if (!inQuote && text.mid(i, close.size()) == close) {
                if (--depth == 0)
                    break;
            }
            ++i;
        }
        if (depth != 0) {
            if (error)
                *error = { static_cast<int>(start),
                    QStringLiteral("\"%1\" closing the expression").arg(close) };
            return false;
        }
        const QString source = text.mid(start + open.size(), i - start - open.size());
        Expression e;
        ExpressionError inner;
        if (!parseExpression(source, &e, &inner)) {
            if (error)
                *error = { static_cast<int>(start + open.size() + inner.offset), inner.expected };
            return false;
        }
        if (!literal.isEmpty()) {
            result.segments.push_back({ literal, {}, {} });
            literal.clear();
        }
        result.usesTotalPages = result.usesTotalPages
            || expressionUses(e, QStringLiteral("TotalPages#"))
            || expressionUses(e, QStringLiteral("TotalPages"));
        result.segments.push_back({ {}, source, e, static_cast<int>(start + open.size()) });
        pos = i + close.size();
    }
    if (!literal.isEmpty())
        result.segments.push_back({ literal, {}, {} });
    *out = std::move(result);
    return true;
}

} // namespace platform::report
