#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

#include <gtest/gtest.h>

namespace reporttest {

// Runs `body` on the next modal window that opens, then closes that window as a user would.
inline void onModal(std::function<void(QWidget*)> body)
{
    QTimer::singleShot(0, [body = std::move(body)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            ADD_FAILURE() << "no modal window";
            return;
        }
        body(modal);
        modal->close();
    });
}

} // namespace reporttest
