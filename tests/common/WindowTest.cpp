#include "WindowTest.h"

#include "app/core/modMain.h"

#include <QPointer>
#include <QTest>
#include <QTimer>

namespace testkit {

namespace {

    void openShared()
    {
        if (modMain::gConn && modMain::gConn->State() == platform::ado::adStateOpen)
            return;
        modMain::gSql = platform::ado::Statement(QStringLiteral("select 编号 from PJ_Sys"));
        modMain::OpenSqlRs();
        modMain::CloseRs(modMain::gRs);
    }

    void ensureShown(QWidget* control)
    {
        QWidget* window = control->window();
        if (!window->isVisible())
            window->show();
    }

}

void exec(const platform::ado::Statement& sql)
{
    openShared();
    modMain::gConn->Execute(sql);
}

platform::ado::Value scalar(const platform::ado::Statement& sql)
{
    modMain::gSql = sql;
    modMain::OpenSqlRs();
    platform::ado::Value v;
    if (modMain::gRs && modMain::gRs->State() == platform::ado::adStateOpen && !modMain::gRs->eof())
        v = modMain::gRs->Fields(0).value();
    modMain::CloseRs(modMain::gRs);
    return v;
}

void click(QWidget* control)
{
    ASSERT_NE(control, nullptr);
    ensureShown(control);
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, control->rect().center());
}

void doubleClick(QWidget* control)
{
    ASSERT_NE(control, nullptr);
    ensureShown(control);
    QTest::mouseDClick(control, Qt::LeftButton, Qt::NoModifier, control->rect().center());
}

void onNextModal(std::function<void(QWidget*)> act)
{
    QPointer<QWidget> before = QApplication::activeModalWidget();
    auto* poll = new QTimer(qApp);
    poll->setInterval(5);
    int ticks = 0;
    QObject::connect(poll, &QTimer::timeout, [poll, act, before, ticks]() mutable {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != before) {
            poll->deleteLater();
            poll->stop();
            act(modal);
        } else if (++ticks > 2000) {
            poll->stop();
            poll->deleteLater();
            ADD_FAILURE() << "no modal window opened";
        }
    });
    poll->start();
}

}
