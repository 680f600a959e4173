#include "app/schema/SchemaIndexes.h"

#include "platform/ado/Connection.h"

namespace schema {

namespace {

    // Lookups of a visit's or a template's lines, and of the visits of a period. No index on
    // PJ_Zaxiang.代码 or PJ_Cf.处方编号: the next code number is taken from the last row in table
    // order, which a covering index would sort.
    constexpr const char16_t* kIndexes[] = {
        u"CREATE INDEX IF NOT EXISTS PJ_Sfjl_门诊编号 ON PJ_Sfjl (门诊编号)",
        u"CREATE INDEX IF NOT EXISTS PJ_mzjl_门诊编号 ON PJ_mzjl (门诊编号)",
        u"CREATE INDEX IF NOT EXISTS PJ_mzjl_就诊日期 ON PJ_mzjl (就诊日期)",
        u"CREATE INDEX IF NOT EXISTS PJ_Cfmx_处方编号 ON PJ_Cfmx (处方编号)",
    };

}

void bringIndexesUpToDate(platform::ado::Connection& file)
{
    for (const char16_t* statement : kIndexes)
        file.Execute(platform::ado::Statement(QString::fromUtf16(statement)));
}

QString indexScript()
{
    QString script;
    for (const char16_t* statement : kIndexes)
        script += QString::fromUtf16(statement) + QStringLiteral(";\n");
    return script;
}

}
