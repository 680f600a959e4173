#pragma once

#include "platform/report/prepare/DataView.h"

#include <QString>

#include <utility>
#include <vector>

namespace reporttest {

// Data sets in the shape the prescription driver hands over: "a" one visit, "b" its lines,
// "c" the clinic settings.
struct SampleSheet {
    platform::report::TableData a;
    platform::report::TableData b;
    platform::report::TableData c;
    platform::report::DataResolver resolver() const;
};

SampleSheet makeSampleSheet(int lineCount);

// The sheet's visit with the fields named set to the values given.
void setVisitFields(SampleSheet& sheet, const std::vector<std::pair<QString, QVariant>>& fields);

platform::report::Decimal money(const char* text);

QString sourceDir();
QString templatePath(const QString& fileName);
QString outputDir(const QString& sub);

} // namespace reporttest
