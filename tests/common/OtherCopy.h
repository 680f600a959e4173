#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <iostream>

#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

// Another copy of the program, for tests of what two processes do to one database: the test binary
// started a second time, running only the test `name` ("Suite.Case"). That test does its work only
// in the other copy (isOtherCopy()), reads its orders from the environment, reports through
// report() lines the first copy waits for, and stops once the file named by stopFileOfOtherCopy()
// exists.
class OtherCopy {
public:
    OtherCopy(const char* name, const QProcessEnvironment& orders, const QString& stopFile)
        : m_stopFile(stopFile)
    {
        QFile::remove(stopFile);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& key : orders.keys())
            env.insert(key, orders.value(key));
        env.insert(QStringLiteral("PELLORA_OTHER_COPY"), stopFile);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=") + QString::fromLatin1(name) });
        m_process.waitForStarted();
    }
    ~OtherCopy()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
        QFile::remove(m_stopFile);
    }
    OtherCopy(const OtherCopy&) = delete;
    OtherCopy& operator=(const OtherCopy&) = delete;

    static bool isOtherCopy() { return !qEnvironmentVariableIsEmpty("PELLORA_OTHER_COPY"); }
    static QString stopFileOfOtherCopy() { return qEnvironmentVariable("PELLORA_OTHER_COPY"); }
    static bool toldToStop() { return QFile::exists(stopFileOfOtherCopy()); }
    static void report(const QString& line)
    {
        std::cout << "other-copy: " << line.toStdString() << std::endl;
    }

    // In a copy started by root: the user `id` from here on, with no other group, as another login
    // of the machine would be. False when that cannot be done.
    static bool becomeUser(uid_t id)
    {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(id)) != 0 || ::setuid(id) != 0)
            return false;
        // The sanitizers read this process's own records at its end.
        ::prctl(PR_SET_DUMPABLE, 1);
        return true;
    }

    // Waits until the other copy reported a line starting with `prefix`; that line, or empty.
    QString waitFor(const QString& prefix, int milliseconds = 20000)
    {
        const QDeadlineTimer deadline(milliseconds);
        for (;;) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                m_lines << line;
                if (line.startsWith(QStringLiteral("other-copy: ") + prefix))
                    return line.mid(12);
            }
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return {};
            m_process.waitForReadyRead(50);
        }
    }

    // Tells the other copy to stop and waits for it; its exit code, -1 when it did not end well.
    int finish()
    {
        QFile stop(m_stopFile);
        stop.open(QIODevice::WriteOnly);
        stop.close();
        if (!m_process.waitForFinished(30000))
            return -1;
        m_rest = QString::fromUtf8(m_process.readAllStandardOutput());
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    // The other copy dies at once, as a crash or `kill -9` ends it.
    void killHard()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished();
    }

    // Everything the other copy wrote, for a failure's report.
    QString output() const { return m_lines.join(u'\n') + u'\n' + m_rest; }

private:
    QString m_stopFile;
    QProcess m_process;
    QStringList m_lines;
    QString m_rest;
};
