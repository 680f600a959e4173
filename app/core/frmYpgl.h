#pragma once

#include "app/core/ListWindow.h"

// The drug catalogue: the drugs by category, searched by name or mnemonic, edited in frmAEDyp. As
// a picker (PJ_Lx 1 for the templates editor, 2 for the visit window's line editor) it lists the
// first 10 drugs and hands the chosen one to the opener's kit::DrugPickTarget.
class frmYpgl : public kit::ListWindow {
    Q_OBJECT

public:
    explicit frmYpgl(QWidget* owner = nullptr);

    // The list this window is, as data: the constructor builds the window from it.
    static const kit::ListSpec& spec();

    void load() override;

protected:
    void refreshAfterChange() override;
    void addRecord() override;
    void editRecord() override;
    void pick(qint16 mode) override;

private:
    void openEditor(const QString& lbmc, qint32 id);
    void applyFormats();
};
