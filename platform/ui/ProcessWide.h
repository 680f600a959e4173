#pragma once

#include <QCoreApplication>
#include <QVariant>

namespace platform::ui {

// One object per process, also for the copy of this code that a server library loaded into the
// process carries (the report server links the platform in statically): the first copy to ask
// leaves its `local` on the application object under `key`, and every copy gets that one.
// Before there is an application object each copy has its own.
template <class T> T& processWide(const char* key, T& local)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return local;
    const QVariant v = app->property(key);
    if (v.isValid())
        return *reinterpret_cast<T*>(v.value<quintptr>());
    app->setProperty(key, QVariant::fromValue(reinterpret_cast<quintptr>(&local)));
    return local;
}

} // namespace platform::ui
