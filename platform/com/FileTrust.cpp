/*
 * Decides whether a path can be trusted by resolving it by hand, one entry at a time, with lstat
 * and readlink, so the system never follows a link unseen. judgePath keeps a stack of names still
 * to visit. It checks each entry with entryReason before going through it. It pushes a link's
 * target onto the stack and restarts from the root when the target is absolute. entryReason asks
 * ownersPrivateGroup whether group write rights reach anyone besides the owner. The first fault
 * ends the walk with a verdict that names the entry.
 */
#include "platform/com/FileTrust.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace platform::com {

namespace {

    // The owner's own group: named as the owner, holding no one else.
    bool ownersPrivateGroup(gid_t gid, uid_t owner)
    {
        // sysconf returns -1 when it has no limit; a 16384-byte buffer is used then.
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
        // The owner's primary group must be this group and must carry the owner's name, so a group
        // that is only named the same is rejected.
        if (user.pw_gid != gid || std::strcmp(grp.gr_name, user.pw_name) != 0)
            return false;
        // A group with no listed members passes; any listed member other than the owner fails it.
        for (char** member = grp.gr_mem; member && *member; ++member) {
            if (std::strcmp(*member, user.pw_name) != 0)
                return false;
        }
        return true;
    }

    // A path resolves through at most this many links, as the system allows (SYMLOOP_MAX).
    constexpr int MaxLinks = 40;

    // The owner and the rights of one entry; empty when they are as they should be.
    QString entryReason(const QString& shown, const struct stat& st)
    {
        // Entries of root pass this test, as do entries of the process's effective user.
        if (st.st_uid != geteuid() && st.st_uid != 0)
            return QStringLiteral("“%1”属于其他用户。").arg(shown);
        // A link's own rights mean nothing: only its owner can change where it points.
        if (S_ISLNK(st.st_mode))
            return {};
        const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
        // Group write counts as others' write unless the group is private: a folder with mode 0775
        // owned by a user whose own group has no other members passes.
        const bool othersWrite = (st.st_mode & S_IWOTH)
            || ((st.st_mode & S_IWGRP) && !ownersPrivateGroup(st.st_gid, st.st_uid));
        if (othersWrite && !sticky)
            return QStringLiteral("“%1”可被其他用户改写。").arg(shown);
        return {};
    }

    QString joined(const QString& folder, const QString& name)
    {
        return folder == u"/" ? u'/' + name : folder + u'/' + name;
    }

}

PathVerdict judgePath(const QString& path)
{
    using Kind = PathVerdict::Kind;
    if (path.isEmpty())
        return { Kind::Missing, {} };
    // A relative path is joined to the current folder, and the current folder is itself walked
    // from the root.
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::current().filePath(path);
    // The entries still to walk, the next one last.
    QStringList pending = absolute.split(u'/', Qt::SkipEmptyParts);
    // Reversed so that takeLast yields the first name: "/a/b" gives pending [b, a].
    std::reverse(pending.begin(), pending.end());
    QString folder = QStringLiteral("/");
    int links = 0;
    struct stat st { };
    // The root is judged first because every other entry lies below it.
    if (::lstat("/", &st) != 0)
        return { Kind::Unusable, QStringLiteral("“/”无法检查。") };
    if (QString why = entryReason(folder, st); !why.isEmpty())
        return { Kind::Untrusted, why };
    while (!pending.isEmpty()) {
        const QString name = pending.takeLast();
        if (name == u".")
            continue;
        if (name == u"..") {
            // The folder was reached by a walk of judged entries; its parent was judged before it.
            folder = QFileInfo(folder).path();
            continue;
        }
        const QString entry = joined(folder, name);
        if (::lstat(QFile::encodeName(entry).constData(), &st) != 0) {
            // Only a missing entry is Missing; any other lstat failure, such as EACCES, is
            // Unusable.
            if (errno == ENOENT)
                return { Kind::Missing, {} };
            return { Kind::Unusable, QStringLiteral("“%1”无法检查。").arg(entry) };
        }
        if (QString why = entryReason(entry, st); !why.isEmpty())
            return { Kind::Untrusted, why };
        if (S_ISLNK(st.st_mode)) {
            if (++links > MaxLinks)
                return { Kind::Unusable,
                    QStringLiteral("“%1”是循环的符号链接（经过的链接超过 %2 个）。")
                        .arg(absolute)
                        .arg(MaxLinks) };
            // A link's st_size is its target's length; when it is zero, PATH_MAX is used instead.
            // The extra byte lets a cut-off read be detected.
            std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
            const ssize_t n
                = ::readlink(QFile::encodeName(entry).constData(), target.data(), target.size());
            // A result as long as the buffer means the target may have been cut off, for example
            // because it grew after lstat.
            if (n < 0 || size_t(n) >= target.size())
                return { Kind::Unusable, QStringLiteral("“%1”无法检查。").arg(entry) };
            const QString to = QFile::decodeName(QByteArray(target.data(), n));
            QStringList parts = to.split(u'/', Qt::SkipEmptyParts);
            std::reverse(parts.begin(), parts.end());
            // The target's names go on top of the stack, ahead of the names after the link. A
            // relative target resolves from the link's folder, which folder still holds. For /x/l
            // pointing to "../y", with "z" still to come, pending becomes [z, y, ..].
            pending += parts;
            if (to.startsWith(u'/'))
                folder = QStringLiteral("/");
            continue;
        }
        if (pending.isEmpty()) {
            if (!S_ISREG(st.st_mode))
                return { Kind::Unusable, QStringLiteral("“%1”不是普通文件。").arg(entry) };
            return { Kind::Trusted, {} };
        }
        // A name that is not a folder but has names after it cannot be gone through, so the path
        // is reported as Missing.
        if (!S_ISDIR(st.st_mode))
            return { Kind::Missing, {} };
        folder = entry;
    }
    // The path named a folder ("/", or one ending in "..").
    return { Kind::Unusable, QStringLiteral("“%1”不是普通文件。").arg(absolute) };
}

// Trusted and Missing verdicts carry an empty reason.
QString untrustedPathReason(const QString& path) { return judgePath(path).reason; }

}
