#pragma once

#include "app/core/WindowKit.h"

#include <QDialog>

#include <memory>

namespace Ui {
class frmSjql;
}

// Empties chosen groups of the clinic's data: the only place where visits are removed.
class frmSjql : public kit::Window {
    Q_OBJECT

public:
    explicit frmSjql(QWidget* owner = nullptr);
    ~frmSjql() override;

    void cmdYs_Click();

protected:
    // Closing leaves the shared connection open.
    void unload() override { }

private:
    std::unique_ptr<Ui::frmSjql> ui;
};
