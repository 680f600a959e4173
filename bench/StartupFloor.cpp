// The least a Qt program does to show a login-sized dialog: the floor of the program's start-up.
// It ends as soon as its dialog shows, as bench_startup_program does at the login.
#include "bench/EndOnShow.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QFormLayout>
#include <QLineEdit>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    EndOnShow end(QStringLiteral("login"));
    app.installEventFilter(&end);
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("login"));
    dialog.setWindowTitle(QStringLiteral("用户登录"));
    dialog.resize(340, 190);
    auto* form = new QFormLayout(&dialog);
    auto* user = new QComboBox;
    user->addItem(QStringLiteral("管理员"));
    form->addRow(QStringLiteral("用户名："), user);
    auto* password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("密  码："), password);
    form->addRow(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
    dialog.exec();
    return 2;
}
