#include "app/core/frmYpgl.h"

#include "app/core/frmAEDyp.h"
#include "platform/grid/FlexGrid.h"

using namespace Qt::StringLiterals;

const kit::ListSpec& frmYpgl::spec()
{
    static const kit::ListSpec spec { .formName = u"frmYpgl"_s,
        .caption = u"药品管理"_s,
        .groupFrame = u"类别"_s,
        .listFrame = u"药品"_s,
        .groupButton = u"药品类别"_s,
        .searchTip = u"在这里输入姓名或者简码可快速查找到药品，支持模糊搜索。"_s,
        .table = u"PJ_Spxx"_s,
        .columns = u"编号,学名,助记符,类别,规格,单位,售价,进价,产地,拆包量,报销"_s,
        .groupColumn = u"类别"_s,
        .searchColumns = { u"学名"_s, u"助记符"_s },
        .groupKind = 1,
        .groupDictionary = u"药品类别"_s,
        .groupHandBack = 1,
        .pickerRows = 10,
        .totalsLabel = u"药品"_s,
        .exportName = u"yplb"_s,
        .printTitle = u"药品列表"_s,
        .usageQuery = u"select 编号 from PJ_Sfjl where 药品编号=?"_s,
        .refusal = u"该商品已发生业务，程序拒绝删除！"_s,
        .editButtonPicks = true };
    return spec;
}

frmYpgl::frmYpgl(QWidget* owner)
    : ListWindow(owner, spec())
{
}

void frmYpgl::load()
{
    fillFirst();
    fillGroups();
    applyFormats();
}

void frmYpgl::applyFormats()
{
    platform::grid::FlexGrid* grid = list().grid();
    if (grid->cols() > 7) {
        grid->setColFormat(6, u"#,###.###"_s);
        grid->setColFormat(7, u"#,###.###"_s);
    }
}

// Every drug, also in a picker mode.
void frmYpgl::refreshAfterChange() { fillAll(); }

void frmYpgl::addRecord() { openEditor(u"增加"_s, 0); }

void frmYpgl::editRecord() { openEditor(u"修改"_s, currentId()); }

void frmYpgl::openEditor(const QString& lbmc, qint32 id)
{
    frmAEDyp editor(this);
    editor.Lbmc = lbmc;
    editor.Upmod = id;
    editor.refreshList = [this] { refreshAfterChange(); };
    kit::openModal(editor);
}

void frmYpgl::pick(qint16 mode)
{
    if (mode != 1 && mode != 2)
        return;
    // Both openers take the drug's number as it is stored, 32 bits wide.
    if (auto* target = kit::pickTarget<kit::DrugPickTarget>(this))
        target->takeDrug(currentId(), currentText(1));
    close();
}
