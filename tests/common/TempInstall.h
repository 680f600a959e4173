#pragma once

#include "Installation.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

// A throw-away installation for a test: the database file with every table, the settings rows and
// the dictionary names, the key file, and the folders. While it lives the program folder and the
// database key of modMain point at it; the destructor lets go of the shared objects and the folder.
//
//     TempInstall inst({{u"张医生"_s, TempInstall::hashed(u"secret"_s)}});
//     modMain::gSql = u"select 名称 from PJ_Admin"_s;
//     modMain::OpenSqlRs();
class TempInstall {
public:
    explicit TempInstall(const QList<install::User>& users = {});
    ~TempInstall();
    TempInstall(const TempInstall&) = delete;
    TempInstall& operator=(const TempInstall&) = delete;

    // The hashed stored form of the password, made once per password for the whole test binary:
    // the hash is slow on purpose.
    static QString hashed(const QString& password);

    QString path() const { return m_dir.path(); }
    QString databaseFile() const;

private:
    QTemporaryDir m_dir;
};
