#pragma once

#include "app/core/BoundList.h"
#include "app/core/PeriodFilter.h"
#include "app/core/WindowKit.h"
#include "app/prescribing/LineEditor.h"
#include "app/prescribing/ReimbursementTotals.h"
#include "app/prescribing/frmMenu.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <vector>

class QLineEdit;

namespace Ui {
class frmKfhj;
}

// 开方划价: one outpatient visit at a time. The window proposes the visit's number, takes the
// patient, the diagnosis and the lines (each stored the moment it is entered, under the proposed
// number), shows what the scheme reimburses, saves the visit's header and prints its sheet. The
// lower frame lists the saved visits.
class frmKfhj : public kit::Window,
                public kit::DrugPickTarget,
                public kit::PatientPickTarget,
                public kit::TemplatePickTarget,
                public VisitRowActions {
    Q_OBJECT

public:
    explicit frmKfhj(QWidget* owner = nullptr);
    ~frmKfhj() override;

    // PJ_Chry.编号 of the person picked for this visit; 0 for a typed patient.
    qint32 患者编号 = 0;
    // The drug the next add or change of a line uses; 0 none. Adds and changes keep it.
    qint32 药品编号 = 0;

    void load() override;
    QString loadLabel() const override { return QStringLiteral("关闭基础输出"); }
    // A visit window whose settings could not be read is not shown.
    bool showsAfterFailedLoad() const override { return false; }

    void takeDrug(qint32 id, const QString& name) override;
    void takePatient(qint32 id) override;
    void takeTemplate(qint32 id) override;

    QString rowPatient() const override;
    void listPatient(const QString& name) override;
    void printRowSheet() override { eBJL_Click(4); }
    void showPatientYear() override { 患者年度药品消费(); }
    void showRowDetail() override { 药方明细(); }
    void exportRow() override;
    void deleteRow() override { eBJL_Click(1); }

    void 获取患者详细信息(qint32 编号);
    // The next outpatient number of the day: today as yyyymmdd followed by the highest saved
    // sequence of the day plus one, at least four digits. Empty after a reported failure.
    QString 门诊编号();
    static qint16 CalcAge(const QString& datEmpDateOfBirth);
    // The visit's totals from its stored lines into the header (the visit rule). Failures go to
    // the caller, with the amounts assigned so far kept and the boxes untouched.
    void 汇总价格();
    void 刷新药方明细(const QString& visitNo);
    // Deletes the lines of the visit's number, then takes the number the window proposes now.
    void 清空处方明细();
    void 引用处方(qint32 编号);
    void 刷新门诊记录(const QString& 姓名, const QString& visitNo);
    void eBJL_Click(qint16 index);
    void 药方明细();
    void 患者年度药品消费();

    // 门诊编号 of the list row last clicked, or right-clicked for the popup; empty until then.
    const QString& selMzbh() const { return m_selMzbh; }
    frmMenu& menu() { return *m_menu; }

    // The number the lines are stored under, and the amounts of the last computation.
    QString mzbh() const { return m_mzbh; }
    const VisitTotals& totals() const { return m_totals; }

private:
    void cmdMLr_Click(int index);
    void addLine();
    void changeLine();
    void deleteLine();
    void Fg2_Click();
    void eButton1_Click();
    void eButton2_Click();
    void eBKF_Click(int index);
    // Whether no visit was saved under the window's number yet; otherwise says so and moves the
    // window on to the next free number with its pending lines.
    bool numberStillOpen();
    void save();
    void reset();
    void Check3_Click();
    void txtMz_GotFocus();
    void txtZX_GotFocus();

    // Writes the line into the current row of the shared record set, then shows the visit's lines
    // and totals as they now stand.
    void writeEditedLine(const LineEditor::Line& line);
    LineEditor::Boxes editorBoxes() const;
    void resetEditor();
    // The PJ_Conn settings the window keeps; the reset reads only the ratios, the fee and
    // 同时打印 again.
    void readSettings(bool atLoad);
    void showNumber();
    void showFee();
    void Fg_Click();
    void Fg_MouseUp(int button);
    void printList();

    std::unique_ptr<Ui::frmKfhj> ui;
    std::vector<QLineEdit*> m_txtMz;
    std::vector<QLineEdit*> m_txtZX;
    kit::BoundList m_lines;
    kit::PeriodFilter m_period;
    kit::BoundList m_visits;
    frmMenu* m_menu = nullptr;
    QString m_selMzbh;

    QString m_mzbh;
    qint32 m_mxbh = 0;
    VisitTotals m_totals;
    ReimbursementRatios m_ratios;
    bool m_printWithSave = false;
    qint16 m_printKind = 1;
    QString m_templateFile;
    qint16 m_printDialog = 0;
};
