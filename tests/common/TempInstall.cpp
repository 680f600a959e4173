#include "TempInstall.h"

#include "app/core/EDclass.h"
#include "app/core/modMain.h"

#include <QHash>

#include <stdexcept>

namespace {

void resetProgramValues()
{
    using namespace modMain;
    gRs.reset();
    gRs2.reset();
    gConn.reset();
    gXlsRs.reset();
    gXlsConn.reset();
    gSql = {};
    gDbType = 0;
    gSqlIP.clear();
    gSqlName.clear();
    gSqlUser.clear();
    gSqlPass.clear();
    gSqlInstance.clear();
    gSqlPort.clear();
    gDbPassword.clear();
    gAppPath.clear();
    gClinicName.clear();
    gAccountDate.clear();
    gUserName.clear();
    gMsgRet = 0;
}

}

TempInstall::TempInstall(const QList<install::User>& users)
{
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder for the installation");
    install::createDataFiles(m_dir.path(), users);
    resetProgramValues();
    modMain::SetProgramFolder(m_dir.path());
    modMain::gDbPassword = EDclass::mySys(1);
}

TempInstall::~TempInstall()
{
    resetProgramValues();
    modMain::SetProgramFolder({});
}

QString TempInstall::hashed(const QString& password)
{
    static QHash<QString, QString> made;
    auto it = made.find(password);
    if (it == made.end())
        it = made.insert(password, EDclass::HashPassword(password));
    return *it;
}

QString TempInstall::databaseFile() const
{
    return m_dir.path() + QStringLiteral("/data/data.edb");
}
