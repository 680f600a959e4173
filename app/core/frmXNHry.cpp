#include "app/core/frmXNHry.h"

#include "app/core/frmAEDry.h"

using namespace Qt::StringLiterals;

const kit::ListSpec& frmXNHry::spec()
{
    static const kit::ListSpec spec { .formName = u"frmXNHry"_s,
        .caption = u"合疗人员信息"_s,
        .groupFrame = u"村组"_s,
        .listFrame = u"合疗人员信息"_s,
        .groupButton = u"村组管理"_s,
        .searchTip = u"在这里输入姓名或者简码可快速查找到人员，支持模糊搜索。"_s,
        .table = u"PJ_Chry"_s,
        .columns = u"编号,姓名,性别,年龄,出生日期,医疗证号,身份证号,助记符,村组,联系方式"_s,
        .groupColumn = u"村组"_s,
        .searchColumns = { u"姓名"_s, u"助记符"_s, u"医疗证号"_s },
        .groupKind = 4,
        .groupDictionary = u"村组"_s,
        .groupHandBack = 3,
        .pickerRows = 100,
        .totalsLabel = u"合疗人员"_s,
        .exportName = u"XNHry"_s,
        .printTitle = u"合疗人员列表"_s,
        .usageQuery = u"select 编号 from PJ_mzjl where 患者编号=?"_s,
        .refusal = u"该人员已有门诊记录，程序拒绝删除！"_s,
        .editButtonPicks = false };
    return spec;
}

frmXNHry::frmXNHry(QWidget* owner)
    : ListWindow(owner, spec())
{
}

void frmXNHry::load()
{
    fillGroups();
    刷新列表();
}

void frmXNHry::刷新列表() { fillFirst(); }

void frmXNHry::refreshAfterChange() { 刷新列表(); }

void frmXNHry::addRecord() { openEditor(0, 0); }

void frmXNHry::editRecord() { openEditor(1, currentId()); }

void frmXNHry::openEditor(qint16 frmUp, qint32 id)
{
    frmAEDry editor(this);
    editor.frmUp = frmUp;
    editor.Upmod = id;
    editor.refreshList = [this] { 刷新列表(); };
    kit::openModal(editor);
}

void frmXNHry::pick(qint16 mode)
{
    if (mode == 1) {
        if (auto* target = kit::pickTarget<kit::PatientPickTarget>(this))
            target->takePatient(currentId());
    } else if (mode == 2) {
        const QString text = currentText(PJ_Lxt != 0 ? 5 : 1);
        if (auto* target = kit::pickTarget<kit::TextPickTarget>(this))
            target->takeText(u"txtHz"_s, text);
        PJ_Lxt = 0;
    } else {
        return;
    }
    close();
}
