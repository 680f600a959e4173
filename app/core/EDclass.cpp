#include "EDclass.h"

#include "modMain.h"

#include "platform/ado/SqliteEngine.h"

#include <QFile>

namespace {

// A key file holds the 64 hex digits and a line end; anything much longer is not one.
constexpr qint64 kMaxKeyFileBytes = 1024;

}

namespace EDclass {

QString mySys(int N, QString* fault)
{
    if (N != 1)
        return {};
    const QString path = modMain::ProgramFolder() + QStringLiteral("/pellora.key");
    const auto refuse = [&](const QString& why) {
        if (fault)
            *fault = QStringLiteral(
                "无法读取数据库密钥文件：\r\n%1\r\n%2\r\n没有密钥，程序不能打开数据库，现在退出。")
                         .arg(path, why);
        return QString();
    };
    QFile file(path);
    if (!file.exists())
        return refuse(QStringLiteral("文件不存在。"));
    if (!file.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("文件无法打开。"));
    const QByteArray text = file.read(kMaxKeyFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return refuse(QStringLiteral("文件无法读取。"));
    if (text.trimmed().isEmpty())
        return refuse(QStringLiteral("文件是空的。"));
    const QString key = QString::fromLatin1(text).trimmed();
    if (text.size() > kMaxKeyFileBytes || !platform::ado::isRawKey(key))
        return refuse(QStringLiteral("文件不完整或已损坏：它应当只有 64 位十六进制数字。"));
    return key;
}

bool UserNameTaken(const QString& name, qint32 ownNumber)
{
    modMain::gSql = platform::ado::Statement(QStringLiteral("select 编号,名称 from PJ_Admin"));
    modMain::OpenSqlRs();
    if (!modMain::gRs || modMain::gRs->State() != platform::ado::adStateOpen)
        return true;
    bool taken = false;
    for (auto& rs = *modMain::gRs; !rs.eof() && !taken; rs.MoveNext()) {
        taken = rs.Fields(QStringLiteral("编号")).value().toLong() != ownNumber
            && SameUserName(rs.Fields(QStringLiteral("名称")).value().str(), name);
    }
    modMain::CloseRs(modMain::gRs);
    return taken;
}

}
