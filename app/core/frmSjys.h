#pragma once

#include "app/core/WindowKit.h"

#include <QDialog>

#include <memory>

namespace Ui {
class frmSjys;
}

// Compacts the database file.
class frmSjys : public kit::Window {
    Q_OBJECT

public:
    explicit frmSjys(QWidget* owner = nullptr);
    ~frmSjys() override;

    void cmdYs_Click();

protected:
    // Closing leaves the shared connection open.
    void unload() override { }

private:
    std::unique_ptr<Ui::frmSjys> ui;
};
