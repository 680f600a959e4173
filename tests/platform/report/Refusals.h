#pragma once

#include "platform/report/model/TemplateReader.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

namespace reporttest {

// A template the reader refuses, read as /x/bad.fr3: the line it names and a part of what it says.
struct Refusal {
    const char* name;
    QByteArray content;
    int line;
    QString says;
};

// The reader leaves the template empty and names the line and what it expected there in a
// message short enough for a message box.
inline void expectRefused(const Refusal& r)
{
    using namespace platform::report;
    SCOPED_TRACE(r.name);
    Template t;
    TemplateError error;
    EXPECT_FALSE(readTemplate(r.content, QStringLiteral("/x/bad.fr3"), &t, &error));
    EXPECT_TRUE(t.isEmpty());
    EXPECT_EQ(error.line, r.line);
    EXPECT_TRUE(error.message.contains(r.says)) << error.message.toStdString();
    EXPECT_TRUE(error.toString().startsWith(QStringLiteral("bad.fr3, line ")))
        << error.toString().toStdString();
    EXPECT_LT(error.message.size(), 300) << error.message.left(400).toStdString();
}

} // namespace reporttest
