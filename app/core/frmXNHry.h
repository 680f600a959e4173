#pragma once

#include "app/core/ListWindow.h"

// The register of insured persons: the persons by village, searched by name, mnemonic or card
// number, edited in frmAEDry. As a picker it lists the first 100 persons; PJ_Lx 1 hands the chosen
// person's number to the opener's kit::PatientPickTarget, PJ_Lx 2 the name (PJ_Lxt 0) or the card
// number into the opener's box txtHz.
class frmXNHry : public kit::ListWindow {
    Q_OBJECT

public:
    explicit frmXNHry(QWidget* owner = nullptr);

    // The list this window is, as data: the constructor builds the window from it.
    static const kit::ListSpec& spec();

    // Mode 2: which column the pick hands back, 0 姓名, any other 医疗证号. Reset after the pick.
    qint16 PJ_Lxt = 0;

    void load() override;
    // The whole register, or its first 100 persons in a picker mode.
    void 刷新列表();

protected:
    void refreshAfterChange() override;
    void addRecord() override;
    void editRecord() override;
    void pick(qint16 mode) override;

private:
    void openEditor(qint16 frmUp, qint32 id);
};
