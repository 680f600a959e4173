#pragma once

#include "platform/ado/Statement.h"
#include "platform/ado/Value.h"

#include <QApplication>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>

#include <gtest/gtest.h>

// What tests of windows share: statements on the program's shared connection, finding a control
// by its objectName, clicking it as a user would, and acting on the next modal window.
namespace testkit {

// Runs an action statement on the shared connection, opening it first as a window's query would.
void exec(const platform::ado::Statement& sql);
// The first column of the first row of a query through the shared record set; empty when there
// is no row.
platform::ado::Value scalar(const platform::ado::Statement& sql);

// The child of that objectName; a test failure, and null, when there is none.
template <typename T = QWidget> T* child(const QObject* parent, const QString& name)
{
    T* found = parent ? parent->findChild<T*>(name) : nullptr;
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}
template <typename T = QWidget> T* child(const QObject* parent, const char* name)
{
    return child<T>(parent, QString::fromUtf8(name));
}

// A left click in the middle of the control, as the mouse gives it. The control's window is
// shown first when it is not, so the click reaches it.
void click(QWidget* control);
void doubleClick(QWidget* control);

// Runs act on the next modal window that opens (the window is passed in); act should close it.
// For windows opened by a handler that blocks in exec(): arrange this, then trigger the handler.
void onNextModal(std::function<void(QWidget*)> act);

}
