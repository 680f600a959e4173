#include "app/core/frmAEDyp.h"

#include "ui_frmAEDyp.h"

#include "app/core/EntryBoxes.h"
#include "app/core/Gtpinyin.h"
#include "app/core/modChangyong.h"
#include "app/core/modMain.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/Statement.h"
#include "platform/ui/Interaction.h"

#include <QCheckBox>
#include <QLineEdit>

using namespace Qt::StringLiterals;
using modMain::gRs;
using platform::ado::Statement;
using platform::ado::Value;
namespace ui = platform::ui;

namespace {

// The editor's fields in the order of the boxes txtZX_0 to txtZX_8, then the check box.
const QString kFields = u"类别,学名,助记符,规格,单位,售价,进价,拆包量,产地,报销"_s;

}

frmAEDyp::frmAEDyp(QWidget* owner)
    : kit::Window(owner)
    , ui(std::make_unique<Ui::frmAEDyp>())
{
    ui->setupUi(this);
    kit::setFixedDialog(this);
    kit::keepCentredOnOwner(this);

    txtZX = new kit::EntryBoxes(this, u"txtZX"_s);
    txtZX->fillInitials(1, 2);
    txtZX->selectOnEntry(0, 8, u"获得焦点"_s);
    txtZX->enterMovesOn(0, 8);
    txtZX->onClick(0, [this] { pickFromDictionary(1, u"药品类别"_s); });
    txtZX->onClick(3, [this] { pickFromDictionary(2, u"药品规格"_s); });
    txtZX->onClick(4, [this] { pickFromDictionary(3, u"单位"_s); });
    connect(ui->eButOK, &QPushButton::clicked, this, &frmAEDyp::eButOK_Click);
    connect(ui->eButExit, &QPushButton::clicked, this, &QDialog::close);
}

frmAEDyp::~frmAEDyp() = default;

QString frmAEDyp::loadLabel() const { return u"关闭窗体载入"_s; }

void frmAEDyp::load()
{
    Gtpinyin::InitLetterTables();
    setWindowTitle(Lbmc + u"药品"_s);
    if (Lbmc != u"修改") {
        m_row.keepNew();
        return;
    }
    modMain::gSql = Statement(u"select "_s + kFields + u" from PJ_Spxx where 编号=?"_s, { Upmod });
    modMain::OpenSqlRs();
    // The name before the mnemonic, so that the stored mnemonic is the one that stays.
    for (int i = 0; i <= 8; ++i)
        (*txtZX)[i]->setText(gRs->Fields(i).value().str());
    const Value reimbursable = gRs->Fields(9).value();
    ui->Check1->setChecked(!reimbursable.isNull() && reimbursable.toBool());
    // The save writes the row back through this record set.
    m_row.keep();
}

void frmAEDyp::pickFromDictionary(qint16 mod, const QString& dictionary)
{
    kit::openWindow(
        u"frmZxgl"_s, this, { { u"frmUp"_s, 2 }, { u"Upmod"_s, mod }, { u"Lbmc"_s, dictionary } });
}

void frmAEDyp::eButOK_Click()
{
    kit::trap(QString(), [&] {
        if (!txtZX->requireFilled(0, 7))
            return;
        if (!modChangyong::Jctxt((*txtZX)[5], u"药品售价"_s, 1)
            || !modChangyong::Jctxt((*txtZX)[6], u"药品进价"_s, 1)
            || !modChangyong::Jctxt((*txtZX)[7], u"拆包量"_s, 1))
            return;
        modMain::CloseRs(gRs);
        const bool adding = Lbmc == u"增加";
        // A new row needs none of the stored ones.
        platform::ado::Recordset* row = adding
            ? m_row.newRow(Statement(u"select "_s + kFields + u",编号 from PJ_Spxx where 1=0"_s))
            : m_row.row();
        if (!row)
            return;
        if (adding)
            row->AddNew();
        for (int i = 0; i <= 8; ++i)
            row->Fields(i) = Value((*txtZX)[i]->text());
        row->Fields(9) = Value(ui->Check1->isChecked() ? 1 : 0);
        row->Update();
        m_row.close();
        ui::MsgBox(u"药品"_s + Lbmc + u"成功！"_s, ui::vbInformation);
        if (refreshList)
            refreshList();
        close();
    });
}
