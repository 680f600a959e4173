#include "SampleSheet.h"

#include <QDate>
#include <QDateTime>
#include <QDir>

namespace reporttest {

using namespace Qt::StringLiterals;

using platform::report::Decimal;
using platform::report::TableData;

Decimal money(const char* text)
{
    const QString t = QString::fromLatin1(text);
    const qsizetype point = t.indexOf(u'.');
    QString digits = point < 0 ? t : t.left(point) + t.mid(point + 1);
    int scale = point < 0 ? 0 : static_cast<int>(t.size() - point - 1);
    qint64 units = digits.toLongLong();
    while (scale < 4) {
        units *= 10;
        ++scale;
    }
    return { units, 4 };
}

SampleSheet makeSampleSheet(int lineCount)
{
    SampleSheet s;
    s.a = TableData({ u"患者姓名"_s, u"性别"_s, u"年龄"_s, u"合疗帐号"_s, u"村组"_s, u"身份证号"_s,
        u"患者电话"_s, u"疾病名称"_s, u"一般诊疗费"_s, u"诊疗费报销"_s, u"药品费用"_s,
        u"合规费用"_s, u"药品报销"_s, u"门诊统筹补偿"_s, u"个人自付总额"_s, u"就诊日期"_s,
        u"复诊"_s, u"输液观察"_s, u"门诊编号"_s });
    s.a.addRow(
        { u"张三"_s, u"男"_s, 45, u"410105001234"_s, u"东王村一组"_s, u"410105197901011234"_s,
            u"13800001111"_s, u"上呼吸道感染"_s, QVariant::fromValue(money("10")),
            QVariant::fromValue(money("8")), QVariant::fromValue(money("12.5")),
            QVariant::fromValue(money("22.5")), QVariant::fromValue(money("10")),
            QVariant::fromValue(money("18")), QVariant::fromValue(money("4.5")),
            QDateTime(QDate(2024, 3, 5), QTime(9, 30)), false, true, u"202403050001"_s });

    s.b = TableData({ u"药品名称"_s, u"规格"_s, u"单位"_s, u"剂量"_s, u"拆包"_s, u"医嘱"_s,
        u"单价"_s, u"小计"_s, u"药品编号"_s, u"报销"_s });
    struct Line {
        const char16_t* name;
        const char16_t* spec;
        const char16_t* unit;
        double dose;
        const char16_t* advice;
        const char* price;
        const char* total;
        bool reimbursed;
    };
    const Line lines[] = {
        { u"阿莫西林胶囊", u"0.25g×24粒", u"盒", 2, u"口服，一次2粒，一日3次", "6.25", "12.5",
            true },
        { u"复方甘草片", u"100片", u"瓶", 1, u"口服，一次3片，一日3次", "3.8", "3.8", true },
        { u"维生素C片", u"0.1g×100片", u"片", 0.5, u"口服，一次1片，一日2次，饭后服用", "0.02",
            "0.01", false },
    };
    for (int i = 0; i < lineCount; ++i) {
        const Line& l = lines[i % 3];
        s.b.addRow(
            { QString::fromUtf16(l.name), QString::fromUtf16(l.spec), QString::fromUtf16(l.unit),
                l.dose, false, QString::fromUtf16(l.advice), QVariant::fromValue(money(l.price)),
                QVariant::fromValue(money(l.total)), i + 1, l.reimbursed });
    }

    s.c = TableData({ u"门诊名称"_s, u"医师"_s, u"药师"_s, u"处方笺抬头"_s });
    s.c.addRow({ u"东王村卫生室"_s, u"李医生"_s, u"王药师"_s, u"新型农村合作医疗门诊处方笺"_s });
    return s;
}

void setVisitFields(SampleSheet& sheet, const std::vector<std::pair<QString, QVariant>>& fields)
{
    const QStringList names = sheet.a.fieldNames();
    std::vector<QVariant> row;
    for (int i = 0; i < names.size(); ++i)
        row.push_back(sheet.a.value(0, i));
    for (const auto& [name, value] : fields)
        row[names.indexOf(name)] = value;
    sheet.a = TableData(names);
    sheet.a.addRow(std::move(row));
}

platform::report::DataResolver SampleSheet::resolver() const
{
    return [this](const QString& name) -> const platform::report::DataView* {
        if (name == QLatin1String("a"))
            return &a;
        if (name == QLatin1String("b"))
            return &b;
        if (name == QLatin1String("c"))
            return &c;
        return nullptr;
    };
}

QString sourceDir()
{
    const QString dir = qEnvironmentVariable("PELLORA_SOURCE_DIR");
    return dir.isEmpty() ? QStringLiteral(PELLORA_SOURCE_DIR_FALLBACK) : dir;
}

QString templatePath(const QString& fileName)
{
    return sourceDir() + QStringLiteral("/template/") + fileName;
}

QString outputDir(const QString& sub)
{
    QString base = qEnvironmentVariable("PELLORA_BINARY_DIR");
    if (base.isEmpty())
        base = QStringLiteral(PELLORA_BINARY_DIR_FALLBACK);
    const QString dir = base + QStringLiteral("/report-pictures/") + sub;
    QDir().mkpath(dir);
    return dir;
}

} // namespace reporttest
