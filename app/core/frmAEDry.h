#pragma once

#include "app/core/WindowKit.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

namespace Ui {
class frmAEDry;
}

namespace kit {
class EntryBoxes;
}

// The editor of one insured person: adds a person to the register or changes one. Opened by the
// register, which sets frmUp and Upmod first.
class frmAEDry : public kit::Window {
    Q_OBJECT

public:
    explicit frmAEDry(QWidget* owner = nullptr);
    ~frmAEDry() override;

    // 0 adds a person, 1 changes the person numbered Upmod.
    qint16 frmUp = 0;
    qint32 Upmod = 0;
    // "增加" or "修改", set by the editor when it loads; its caption starts with it.
    QString Lbmc;
    // Runs after a save, before the editor closes: the register shows its list again.
    std::function<void()> refreshList;

    void load() override;
    QString loadLabel() const override;
    bool showsAfterFailedLoad() const override { return false; }

    void eButOK_Click();

protected:
    // Closing leaves the shared connection open.
    void unload() override { }

private:
    std::unique_ptr<Ui::frmAEDry> ui;
    kit::EntryBoxes* txtZX;
    // The person as loaded (changing) or added (adding), written back by the save.
    kit::LoadedRow m_row;
    // Whether the picker holds the person's birth date: one read from the row, or one the user
    // picked. A stored birth date that reads as no date is left as it stands by a save.
    bool m_bornShown = true;
};
