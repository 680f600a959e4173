#pragma once

#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace platform::report {

// Evaluation recurses down the tree, so its height is bounded as well as its size; both lie far
// beyond what a sheet writes.
constexpr int kMaxExpressionDepth = 128; // brackets, signs and operators inside each other
constexpr int kMaxExpressionTerms = 10000;

// The expressions a memo may hold between its delimiters: data-set fields, variables, the
// system texts, literals, + - * / with parentheses, and Round(value, decimals), which rounds as
// the number formats print (half away from zero), so that a figure worked out from printed
// figures adds up on paper. Nothing else is evaluated, so a template cannot run code.
//
// Values: a text that reads as a number counts as that number, since the host's variables are
// texts. + joins texts when either operand is a text that is no number; otherwise the operators
// work out figures, and an operand that is no number (nothing, a blank text) leaves the figure
// empty, as a sheet without its visit prints no amounts rather than zeros. Round's decimals must be
// a whole number of at least 0; the preparer refuses any other.
struct ExprNode {
    enum class Kind { Field, Name, Literal, Negate, Add, Subtract, Multiply, Divide, Round };
    Kind kind = Kind::Literal;
    QString dataSet; // Field
    QString name; // Field: the field; Name: a variable or a system name such as "Page#"
    QVariant literal;
    std::shared_ptr<const ExprNode> left; // Round: the value
    std::shared_ptr<const ExprNode> right; // Round: the decimals, null for none
    int height = 1; // this node and the deepest path below it
    int offset = 0; // Round: where its name stands in the expression's text
};

using Expression = std::shared_ptr<const ExprNode>;

// A memo's text split at its delimiters.
struct MemoSegment {
    QString literal; // used when expression is null
    QString source; // the expression as written, for messages
    Expression expression;
    int offset = 0; // of the expression in the memo's text
};

struct MemoText {
    std::vector<MemoSegment> segments;
    bool usesTotalPages = false;
};

struct ExpressionError {
    int offset = 0; // in the text given to the parser
    QString expected;
};

// Both return false and fill the error on text that is not an expression of the kinds above.
bool parseExpression(const QString& text, Expression* out, ExpressionError* error);
bool parseMemoText(const QString& text, const QString& delimiters, bool allowExpressions,
    MemoText* out, ExpressionError* error);

bool expressionUses(const Expression& e, const QString& systemName);

} // namespace platform::report
