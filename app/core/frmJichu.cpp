#include "app/core/frmJichu.h"

#include "ui_frmJichu.h"

#include "app/core/modChangyong.h"
#include "app/core/modMain.h"
#include "platform/ado/Money.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/Value.h"
#include "platform/ui/Interaction.h"
#include "platform/vb/VbError.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

using namespace Qt::StringLiterals;
using platform::ado::Value;
using platform::ui::MsgBox;

namespace {

// Fields 0 to 13 in the order the window pairs them with its controls.
const QString kSettingsRow = u"select 门诊名称,医师,药师,处方笺抬头,电话,药品报销,诊疗报销,诊疗费,"
                             u"显示打印对话框,同时打印,套打处方,打印预览,四舍五入位数,耗材报销比例 "
                             u"from PJ_Conn where 编号=1 "_s;

constexpr int kFeeBox = 7;
constexpr int kConsumablesBox = 8;
constexpr int kFirstSwitchField = 8;
constexpr int kRoundingField = 12;
constexpr int kConsumablesField = 13;

}

frmJichu::frmJichu(QWidget* owner)
    : kit::Window(owner)
    , ui(std::make_unique<Ui::frmJichu>())
{
    ui->setupUi(this);
    QFont title = ui->lblTitle->font();
    title.setPointSizeF(21.75);
    ui->lblTitle->setFont(title);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(sizeHint());

    m_txtMz = kit::controlArray<QLineEdit>(this, u"txtMz"_s);
    m_chkMz = kit::controlArray<QCheckBox>(this, u"chkMz"_s);
    for (QLineEdit* box : m_txtMz)
        box->installEventFilter(this);

    connect(ui->eButOK, &QPushButton::clicked, this, &frmJichu::eButOK_Click);
    connect(ui->eButExit, &QPushButton::clicked, this, &QDialog::reject);
}

frmJichu::~frmJichu() = default;

QString frmJichu::loadLabel() const { return u"关闭基础输出"_s; }

void frmJichu::load()
{
    modMain::gSql = kSettingsRow;
    modMain::OpenSqlRs();
    platform::ado::Recordset& row = *modMain::gRs;
    for (int i = 0; i <= kFeeBox; ++i)
        m_txtMz[i]->setText(row.Fields(i).value().toString());
    m_txtMz[kConsumablesBox]->setText(row.Fields(kConsumablesField).value().toString());
    for (int i = 0; i < int(m_chkMz.size()); ++i) {
        if (row.Fields(kFirstSwitchField + i).value() == Value(true))
            m_chkMz[i]->setChecked(true);
    }
    // The list holds 元, 角 and 分 at the positions of the digits they stand for; a stored value
    // past them is no entry to select.
    const qint16 digits = row.Fields(kRoundingField).value().toInt();
    if (digits < -1 || digits >= ui->Combo1->count())
        throw platform::VbError(platform::vberr::InvalidPropertyValue);
    ui->Combo1->setCurrentIndex(digits);
    m_txtMz[kFeeBox]->setText(Value(m_txtMz[kFeeBox]->text()).toMoney().toCurrencyString());
    // The save writes the settings back through this record set; a load stopped part way keeps
    // none, and the window then never saves.
    m_row.keep();
}

void frmJichu::eButOK_Click()
{
    kit::trap(u"关闭基础保存"_s, [&] {
        for (int i = 0; i < kFeeBox; ++i) {
            if (m_txtMz[i]->text().isEmpty()) {
                MsgBox(u"内容填写有误！"_s, platform::ui::vbCritical);
                return;
            }
        }
        if (!modChangyong::Jctxt(m_txtMz[5], u"药品报销比例"_s, 1)
            || !modChangyong::Jctxt(m_txtMz[6], u"诊疗费报销比例"_s, 1)
            || !modChangyong::JctxtMoney(m_txtMz[kFeeBox], u"诊疗费金额"_s))
            return;

        platform::ado::Recordset* row = m_row.row();
        if (!row)
            return;
        // The texts as typed: the storage converts them to the column types, so a box 8 that is no
        // number fails here and the row is not written.
        for (int i = 0; i <= kFeeBox; ++i)
            row->Fields(i).setValue(m_txtMz[i]->text());
        for (int i = 0; i < int(m_chkMz.size()); ++i)
            row->Fields(kFirstSwitchField + i).setValue(m_chkMz[i]->isChecked());
        row->Fields(kRoundingField).setValue(qint16(ui->Combo1->currentIndex()));
        row->Fields(kConsumablesField).setValue(m_txtMz[kConsumablesBox]->text());
        row->Update();
        m_row.close();
        MsgBox(u"数据修改成功！"_s, platform::ui::vbInformation);
        accept();
    });
}

void frmJichu::txtMz_GotFocus(int index)
{
    // Entering one of boxes 0 to 7 selects its text, so typing replaces it; box 8 keeps its caret.
    // Only the entered box is marked: a box without the focus would show its selection.
    if (index <= kFeeBox)
        modChangyong::markLine(m_txtMz[index]);
}

void frmJichu::txtMz_KeyPress(int index)
{
    if (index >= kFeeBox)
        return;
    kit::trap(QString(), [&] { m_txtMz.at(index + 1)->setFocus(); });
}

bool frmJichu::eventFilter(QObject* watched, QEvent* event)
{
    const auto box = std::find(m_txtMz.begin(), m_txtMz.end(), watched);
    if (box != m_txtMz.end()) {
        if (event->type() == QEvent::FocusIn) {
            txtMz_GotFocus(int(box - m_txtMz.begin()));
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                txtMz_KeyPress(int(box - m_txtMz.begin()));
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}
