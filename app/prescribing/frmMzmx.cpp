#include "app/prescribing/frmMzmx.h"

#include "ui_frmMzmx.h"

#include "app/core/modMain.h"
#include "platform/ado/Recordset.h"
#include "platform/grid/FlexGrid.h"
#include "platform/ui/Interaction.h"
#include "platform/vb/Regional.h"

#include <QLabel>

using namespace Qt::StringLiterals;
using modMain::gRs;
using platform::ado::Statement;
using platform::ado::Value;

frmMzmx::frmMzmx(QWidget* owner)
    : kit::Window(owner)
    , ui(std::make_unique<Ui::frmMzmx>())
{
    ui->setupUi(this);
    kit::setFixedDialog(this);
    kit::keepCentredOnOwner(this);
    m_lines.attach(ui->Fg2, { u"9"_s, u"共计"_s, 0 });
    for (QLabel* value : kit::controlArray<QLabel>(this, u"lblmxB"_s))
        kit::elideWithToolTip(value);
}

frmMzmx::~frmMzmx() = default;

void frmMzmx::load()
{
    modMain::gSql
        = Statement(u"select 门诊编号,患者姓名,就诊日期,(一般诊疗费+药品费用) as 费用总额,"
                    u"(诊疗费报销+药品报销) as 统筹补偿,个人自付总额 from PJ_mzjl "
                    u"where 门诊编号=?"_s,
            { PJ_Lx });
    modMain::OpenSqlRs();
    platform::ado::Recordset& rs = *gRs;
    m_found = !rs.eof();
    if (!m_found) {
        modMain::CloseRs(gRs);
        platform::ui::MsgBox(u"错误选项！"_s, platform::ui::vbCritical);
        return;
    }
    const auto values = kit::controlArray<QLabel>(this, u"lblmxB"_s);
    for (int i = 0; i <= 5; ++i) {
        const Value v = rs.Fields(i).value();
        QString shown;
        if (i == 2)
            shown = platform::vb::Regional::shortDate(v.toDate().date());
        else if (i >= 3)
            // An empty amount cannot be shown: the sum of a missing amount is a failure.
            shown = v.toMoney().toPlainString();
        else
            shown = v.str();
        values[std::size_t(i)]->setText(shown);
    }
    modMain::CloseRs(gRs);
    m_lines.fill(Statement(
        u"select 编号,药品名称,规格,单位,剂量,拆包,报销,医嘱,单价,小计 from PJ_Sfjl where 门诊编号=?"_s,
        { PJ_Lx }));
}

void frmMzmx::mouseDoubleClickEvent(QMouseEvent* event)
{
    QDialog::mouseDoubleClickEvent(event);
    close();
}
