#pragma once

#include "app/core/BoundList.h"
#include "app/core/WindowKit.h"
#include "app/prescribing/LineEditor.h"
#include "app/prescribing/ReimbursementTotals.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <vector>

class QLineEdit;

namespace Ui {
class frmCf;
}

// 常用处方编辑: the clinic's common prescriptions. A template is a PJ_Cf header and its PJ_Cfmx
// lines; lines are stored the moment they are entered, at first as pending lines under the next
// free template number, which 新增处方 turns into a template by writing its header. Opened with
// PJ_Lx 1 it is also the visit window's template picker: a double-click hands the template's number
// to the opener and closes.
class frmCf : public kit::Window, public kit::DrugPickTarget {
    Q_OBJECT

public:
    // 0 editing, 1 template picker. Set by the opener before loading; 0 again once the window has
    // unloaded.
    qint16 PJ_Lx = 0;

    explicit frmCf(QWidget* owner = nullptr);
    ~frmCf() override;

    // The catalogue number of the drug the next add or change of a line writes; 0 none.
    qint32 B10 = 0;

    void load() override;

    void takeDrug(qint32 id, const QString& name) override;

    void 刷新处方明细(qint32 处方编号);
    void 处方保存后过程();
    void 清空处方明细();
    // The saved-template totals of the current template into its PJ_Cf row, then the list again.
    // Failures go to the caller.
    void 汇总药品();

    // The current template number: a saved one, the pending one, or 0 for none.
    qint32 cfbh() const { return m_cfbh; }
    qint32 mxbh() const { return m_mxbh; }

protected:
    void unload() override;

private:
    void cmdMLr_Click(int index);
    void addTemplate();
    void renameTemplate();
    void deleteTemplate();
    void addLine();
    void changeLine();
    void deleteLine();
    void Fg_Click();
    void Fg_DblClick();
    void Fg2_Click();
    void eButton1_Click();
    void txtZX_Click(int index);
    void txtZX_GotFocus();

    bool hasLines(qint32 number);
    bool hasHeader(qint32 number);
    // Refuses a line change while no template is current.
    bool templateCurrent();
    // Stores the edited line into the current row of the shared record set, then the totals of a
    // saved template, the lines, and the editor reset.
    void writeLine(const LineEditor::Line& line);
    void resetEditor();
    LineEditor::Boxes editorBoxes() const;

    std::unique_ptr<Ui::frmCf> ui;
    std::vector<QLineEdit*> m_txtZX;
    kit::BoundList m_list;
    kit::BoundList m_lines;

    qint32 m_cfbh = 0;
    qint32 m_mxbh = 0;
    ReimbursementRatios m_ratios;
    TemplateTotals m_totals;
};
