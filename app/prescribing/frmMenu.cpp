#include "app/prescribing/frmMenu.h"

#include "app/core/Trap.h"

#include <QAction>
#include <QMenu>

using namespace Qt::StringLiterals;

frmMenu::frmMenu(QWidget* owner, VisitRowActions* visits)
    : QWidget(owner, Qt::Window)
    , m_visits(visits)
    , m_menu(new QMenu(u"统筹补偿"_s, this))
{
    setObjectName(u"frmMenu"_s);
    setWindowTitle(u"frmMenu"_s);
    m_menu->setObjectName(u"mnu_tcbc"_s);
    const char16_t* const captions[]
        = { u"只查询该患者(&A)", u"补打处方笺(&S)", u"该患者年度药品消费明细(&D)",
              u"查看该药方详情(F)", u"导出该条记录到Excel(&G)", u"删除该条记录(&H)" };
    for (int i = 0; i < 6; ++i) {
        QAction* item = m_menu->addAction(QString::fromUtf16(captions[i]));
        item->setObjectName(u"mnu_tcbcs_"_s + QString::number(i));
        item->setData(i);
    }
}

void frmMenu::popup(const QPoint& at)
{
    // The item runs after the popup has closed, so that the windows it opens are not under it.
    int chosen = -1;
    const auto connection = connect(m_menu, &QMenu::triggered, this,
        [&chosen](QAction* item) { chosen = item->data().toInt(); });
    m_menu->exec(at);
    disconnect(connection);
    if (chosen >= 0)
        mnu_tcbcs_Click(chosen);
}

void frmMenu::mnu_tcbcs_Click(int index)
{
    kit::trap(u"关闭基础输出"_s, [&] {
        switch (index) {
        case 0:
            传入a = m_visits->rowPatient();
            m_visits->listPatient(传入a);
            break;
        case 1:
            m_visits->printRowSheet();
            break;
        case 2:
            m_visits->showPatientYear();
            break;
        case 3:
            m_visits->showRowDetail();
            break;
        case 4:
            m_visits->exportRow();
            break;
        case 5:
            m_visits->deleteRow();
            break;
        }
    });
}
