#pragma once

#include "app/core/WindowKit.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

namespace Ui {
class frmAEDyp;
}

namespace kit {
class EntryBoxes;
}

// The drug editor: adds a drug to the catalogue or changes one. Opened by the catalogue, which
// sets Lbmc and Upmod first.
class frmAEDyp : public kit::Window {
    Q_OBJECT

public:
    explicit frmAEDyp(QWidget* owner = nullptr);
    ~frmAEDyp() override;

    // "增加" adds, "修改" changes the drug numbered Upmod; the caption starts with it.
    QString Lbmc;
    qint32 Upmod = 0;
    // Runs after a save, before the editor closes: the catalogue shows every drug again.
    std::function<void()> refreshList;

    void load() override;
    QString loadLabel() const override;

    void eButOK_Click();

protected:
    // Closing leaves the shared connection open.
    void unload() override { }

private:
    // The dictionary window as a picker for box 0, 3 or 4 (mod 1, 2, 3); its item comes back into
    // the box when it closes.
    void pickFromDictionary(qint16 mod, const QString& dictionary);

    std::unique_ptr<Ui::frmAEDyp> ui;
    kit::EntryBoxes* txtZX;
    // The row as loaded (changing) or added (adding), written back by the save.
    kit::LoadedRow m_row;
};
