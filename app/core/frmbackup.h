#pragma once

#include "app/core/WindowKit.h"

#include <QDialog>

#include <memory>

namespace Ui {
class frmbackup;
}

// Backs up the database (PJ_Lx 0) or restores it from a backup file (PJ_Lx 1).
class frmbackup : public kit::Window {
    Q_OBJECT

public:
    explicit frmbackup(QWidget* owner = nullptr);
    ~frmbackup() override;

    // 0 backup, 1 restore; set by the opener before load.
    qint16 PJ_Lx = 0;

    void load() override;
    QString loadLabel() const override { return QStringLiteral("运行时"); }

    void cmdPath_Click();
    void cmbDk_Click(int index);

private:
    // The shell's folder dialog; "" when cancelled.
    QString BrowseFolder(const QString& title);

    std::unique_ptr<Ui::frmbackup> ui;
};
