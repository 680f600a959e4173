#include "app/core/frmAEDry.h"

#include "ui_frmAEDry.h"

#include "app/core/EntryBoxes.h"
#include "app/core/Gtpinyin.h"
#include "app/core/modChangyong.h"
#include "app/core/modMain.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/Statement.h"
#include "platform/ui/Clock.h"
#include "platform/vb/Regional.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>

using namespace Qt::StringLiterals;
using platform::ado::Statement;
using platform::vb::Regional;

namespace {

// The editor's fields in the order of the boxes txtZX_0 to txtZX_8.
const QString kFields = u"村组,姓名,助记符,性别,年龄,出生日期,身份证号,医疗证号,联系方式"_s;

}

frmAEDry::frmAEDry(QWidget* owner)
    : kit::Window(owner)
    , ui(std::make_unique<Ui::frmAEDry>())
{
    ui->setupUi(this);
    kit::setFixedDialog(this);
    kit::keepCentredOnOwner(this);
    ui->Combo1->setCurrentText(u"男"_s);

    txtZX = new kit::EntryBoxes(this, u"txtZX"_s);
    txtZX->fillInitials(1, 2);
    txtZX->selectOnEntry(0, 7, u"获得焦点"_s);
    txtZX->onClick(0, [this] {
        kit::openWindow(u"frmZxgl"_s, this, { { u"frmUp"_s, 8 }, { u"Lbmc"_s, u"村组"_s } });
    });
    connect(ui->DTPicker1, &QDateEdit::dateChanged, this, [this] { m_bornShown = true; });
    connect(ui->eButOK, &QPushButton::clicked, this, &frmAEDry::eButOK_Click);
    connect(ui->eButExit, &QPushButton::clicked, this, &QDialog::close);
}

frmAEDry::~frmAEDry() = default;

QString frmAEDry::loadLabel() const { return u"关闭基础输出"_s; }

void frmAEDry::load()
{
    ui->DTPicker1->setDate(platform::ui::Clock::today());
    Gtpinyin::InitLetterTables();
    if (frmUp != 0) {
        Lbmc = u"修改"_s;
        modMain::gSql
            = Statement(u"select "_s + kFields + u" from PJ_Chry where 编号=?"_s, { Upmod });
        // A read that failed has been reported; the window shows what it holds, and never saves.
        const bool read = modChangyong::AandEdata(txtZX->boxes(), 2, 0, 8);
        // A birth date that is no date shows today; the text stays in its carrier box, and the
        // save keeps it unless the user picks a date.
        const auto born = Regional::parseDate((*txtZX)[5]->text());
        if (born)
            ui->DTPicker1->setDate(born->date());
        m_bornShown = born.has_value();
        ui->Combo1->setCurrentText((*txtZX)[3]->text());
        // The save writes the person back through this record set.
        if (read)
            m_row.keep();
    } else {
        Lbmc = u"增加"_s;
        m_row.keepNew();
    }
    setWindowTitle(Lbmc + u"合疗人员信息"_s);
}

void frmAEDry::eButOK_Click()
{
    kit::trap(u"保存"_s, [&] {
        if (!modChangyong::Jctxt((*txtZX)[4], u"年龄"_s, 1))
            return;
        (*txtZX)[3]->setText(ui->Combo1->currentText());
        std::vector<QLineEdit*> boxes = txtZX->boxes();
        if (m_bornShown)
            (*txtZX)[5]->setText(Regional::shortDate(ui->DTPicker1->date()));
        else
            boxes[5] = nullptr;
        const bool filled = m_bornShown ? txtZX->requireFilled(0, 7)
                                        : txtZX->requireFilled(0, 4) && txtZX->requireFilled(6, 7);
        if (!filled)
            return;
        // A new row needs none of the stored ones.
        platform::ado::Recordset* row = frmUp == 0
            ? m_row.newRow(Statement(u"select "_s + kFields + u" from PJ_Chry where 1=0"_s))
            : m_row.row();
        // A write that failed has been reported; the editor stays open with what was typed.
        if (!row || !modChangyong::AandEdata(*row, boxes, frmUp, 0, 8))
            return;
        m_row.close();
        if (refreshList)
            refreshList();
        close();
    });
}
