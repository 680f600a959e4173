#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// A fresh copy of the probe library (ProbeLibrary.cpp) in a folder of its own, and whether
// anything has loaded it while the probe lives. Each probe has its own copy, so a library loaded
// and kept by an earlier case cannot hide a load.
//
//     Probe probe;
//     connect(u"DRIVER="_s + probe.library());
//     EXPECT_FALSE(probe.loaded());
class Probe {
public:
    Probe()
        : m_previous(qgetenv(kVariable))
        , m_hadPrevious(qEnvironmentVariableIsSet(kVariable))
    {
        QFile::copy(QStringLiteral(PELLORA_PROBE_LIBRARY), library());
        qputenv(kVariable, QFile::encodeName(m_dir.filePath(QStringLiteral("loaded"))));
    }
    ~Probe()
    {
        if (m_hadPrevious)
            qputenv(kVariable, m_previous);
        else
            qunsetenv(kVariable);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    QString folder() const { return m_dir.path(); }
    QString library() const { return m_dir.filePath(QStringLiteral("libprobe.so")); }
    bool loaded() const { return QFile::exists(m_dir.filePath(QStringLiteral("loaded"))); }

private:
    static constexpr const char* kVariable = "PELLORA_PROBE_MARKER";
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious;
};
