#pragma once

#include <QString>

#include <vector>

namespace platform::ado {

// Statement texts as the program writes them (the Jet dialect), taken apart into tokens so that
// rewriting never touches string literals, quoted or bracketed names or comments.
struct SqlToken {
    enum Kind { Space, Word, Number, String, QuotedName, Parameter, DateLiteral, Symbol, Comment };
    Kind kind;
    QString text;
};

std::vector<SqlToken> tokenizeSql(const QString& text);

// What the translation found out about a statement.
struct TranslatedSql {
    QString text;
    // Only for a plain select of one table (no join, list of tables, distinct, grouping or union):
    // the table's name as written and the offset in `text` where the select list ends.
    QString singleTable;
    qsizetype selectListEnd = -1;
};

// The SQLite spellings of what Jet writes differently: "top N" becomes "limit N" at the end of its
// select, "col=True"/"col=False" become "col<>0"/"col=0" (truth columns hold -1 or 1 for true) and
// a bare True/False -1/0, "delete T from T" becomes "delete from T", IsNull(x) the registered
// one-argument function and #date# literals ISO text.
TranslatedSql translateJetSql(const QString& text);

// Only the truth literals, for SQL Server, which takes the rest of Jet's spelling as it stands but
// has no True or False: "col=True"/"col=False" become "col<>0"/"col=0", a bare True/False -1/0
// (a bit column keeps -1 as 1).
TranslatedSql translateTruthLiterals(const QString& text);

// The plain-select analysis alone, for engines that take the text unchanged.
TranslatedSql analyseSelect(const QString& text);

}
