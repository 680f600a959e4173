#include "platform/com/FileTrust.h"

#include <QFile>
#include <QFileInfo>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace platform::com {

namespace {

    // The owner's own group: named as the owner, holding no one else.
    bool ownersPrivateGroup(gid_t gid, uid_t owner)
    {
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> userBuffer(size > 0 ? size_t(size) : 16384);
        passwd user {};
        passwd* foundUser = nullptr;
        if (getpwuid_r(owner, &user, userBuffer.data(), userBuffer.size(), &foundUser) != 0
            || !foundUser)
            return false;
        size = sysconf(_SC_GETGR_R_SIZE_MAX);
        std::vector<char> groupBuffer(size > 0 ? size_t(size) : 16384);
        group grp {};
        group* foundGroup = nullptr;
        if (getgrgid_r(gid, &grp, groupBuffer.data(), groupBuffer.size(), &foundGroup) != 0
            || !foundGroup)
            return false;
        if (user.pw_gid != gid || std::strcmp(grp.gr_name, user.pw_name) != 0)
            return false;
        for (char** member = grp.gr_mem; member && *member; ++member) {
            if (std::strcmp(*member, user.pw_name) != 0)
                return false;
        }
        return true;
    }

}

QString untrustedPathReason(const QString& path)
{
    QString current = QFileInfo(path).canonicalFilePath();
    if (current.isEmpty())
        return {};
    const uid_t me = geteuid();
    for (;;) {
        struct stat st { };
        if (::lstat(QFile::encodeName(current).constData(), &st) != 0)
            return QStringLiteral("“%1”无法检查。").arg(current);
        if (st.st_uid != me && st.st_uid != 0)
            return QStringLiteral("“%1”属于其他用户。").arg(current);
        const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
        const bool othersWrite = (st.st_mode & S_IWOTH)
            || ((st.st_mode & S_IWGRP) && !ownersPrivateGroup(st.st_gid, st.st_uid));
        if (othersWrite && !sticky)
            return QStringLiteral("“%1”可被其他用户改写。").arg(current);
        if (current == u"/")
            return {};
        current = QFileInfo(current).path();
    }
}

}
