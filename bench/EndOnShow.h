#pragma once

#include <QEvent>
#include <QObject>
#include <QString>

#include <unistd.h>

#include <cstdio>

// Ends the process the moment the window named `name` shows, before anything else runs: the end
// of a start-up run, for the program and for its floor alike.
class EndOnShow : public QObject {
public:
    explicit EndOnShow(QString name)
        : m_name(std::move(name))
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == m_name) {
            std::fflush(nullptr);
            _exit(0);
        }
        return false;
    }

private:
    QString m_name;
};
