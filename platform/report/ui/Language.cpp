#include "platform/report/ui/Language.h"

#include <QDomDocument>
#include <QFile>
#include <QHash>

namespace platform::report::language {

namespace {

    struct Tables {
        QHash<QString, QString> chinese;
        QHash<QString, QString> active;
        QString current;
    };

    bool parse(QByteArray content, QHash<QString, QString>* out, QString* error)
    {
        // Qt's XML reader takes version 1.0 only; the tables declare 1.1 and use nothing of it.
        const qsizetype end = content.indexOf("?>");
        if (content.startsWith("<?xml") && end > 0) {
            QByteArray declaration = content.left(end);
            declaration.replace("version=\"1.1\"", "version=\"1.0\"")
                .replace("version='1.1'", "version='1.0'");
            content = declaration + content.mid(end);
        }
        QDomDocument document;
        QString message;
        int line = 0;
        if (!document.setContent(content, &message, &line)) {
            if (error)
                *error = QStringLiteral("line %1: %2").arg(line).arg(message);
            return false;
        }
        const QDomElement root = document.documentElement();
        if (root.tagName() != QLatin1String("Resources")) {
            if (error)
                *error = QStringLiteral("root element %1; expected Resources").arg(root.tagName());
            return false;
        }
        QHash<QString, QString> table;
        for (QDomElement e = root.firstChildElement(QStringLiteral("StrRes")); !e.isNull();
             e = e.nextSiblingElement(QStringLiteral("StrRes")))
            table.insert(e.attribute(QStringLiteral("Name")), e.attribute(QStringLiteral("Text")));
        *out = std::move(table);
        return true;
    }

    QByteArray embedded(const QString& name)
    {
        QFile file(name == QLatin1String("ENGLISH")
                ? QStringLiteral(":/platform/report/lang/english.xml")
                : QStringLiteral(":/platform/report/lang/chinese.xml"));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    Tables& tables()
    {
        static Tables t = [] {
            Tables result;
            parse(embedded(QStringLiteral("CHINESE")), &result.chinese, nullptr);
            result.active = result.chinese;
            result.current = QStringLiteral("CHINESE");
            return result;
        }();
        return t;
    }

} // namespace

bool loadEmbedded(const QString& name)
{
    if (name != QLatin1String("CHINESE") && name != QLatin1String("ENGLISH"))
        return false;
    QHash<QString, QString> table;
    if (!parse(embedded(name), &table, nullptr))
        return false;
    tables().active = std::move(table);
    tables().current = name;
    return true;
}

bool loadFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QHash<QString, QString> table;
    if (!parse(file.readAll(), &table, error))
        return false;
    tables().active = std::move(table);
    tables().current = path;
    return true;
}

QString text(const QString& name)
{
    const Tables& t = tables();
    auto it = t.active.constFind(name);
    if (it != t.active.constEnd())
        return *it;
    it = t.chinese.constFind(name);
    return it != t.chinese.constEnd() ? *it : name;
}

QString current() { return tables().current; }

} // namespace platform::report::language
