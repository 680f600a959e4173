#include "reportserver/UFrmMain.h"

#include "platform/com/ErrorInfo.h"
#include "platform/ui/Interaction.h"

#include <QVBoxLayout>
#include <QWindow>

using namespace platform::com;
using namespace vexaprint;

QPointer<TFrmMain> FrmMain;

namespace {

// The report pack's components of the window. They are kept by name so that run-time data sets
// cannot take a name the window already uses.
const char* const packComponents[] = {
    "frxReport",
    "frxDesigner1",
    "frxBarCodeObject1",
    "frxRichObject1",
    "frxCrossObject1",
    "frxOLEObject",
    "frxCheckBoxObject1",
    "frxChartObject1",
    "frxDialogControls",
    "frxGradientObject1",
    "frxCrypt1",
    "frxPDFExport1",
    "frxRTFExport1",
    "frxXLSExport",
    "frxDotMatrixExport",
    "frxBMPExport1",
    "frxJPEGExport1",
    "frxTIFFExport1",
    "frxGIFExport1",
};

QString upperAsciiLetters(const QString& s)
{
    QString out = s;
    for (QChar& c : out)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - u'a' + u'A');
    return out;
}

QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

}

QString argumentText(const Variant& value)
{
    QString text;
    if (FAILED(value.toText(text))) {
        if (value.dereferenced().isNull())
            throw ComError(QStringLiteral("无效使用 Null"), DISP_E_TYPEMISMATCH);
        throw ComError(QStringLiteral("类型不匹配"), DISP_E_TYPEMISMATCH);
    }
    return text;
}

TFrmMain::TFrmMain(QWidget* parent)
    : QWidget(parent, parent ? Qt::Widget : Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(QStringLiteral("FrmMain"));
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);

    m_preview = new QWidget(this);
    m_preview->setObjectName(QStringLiteral("FrxPreview"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_preview);

    for (const char* name : packComponents)
        nameComponent(new QObject(this), QString::fromLatin1(name));

    for (int n = 1; n <= 12; ++n) {
        auto* table = new AdoDataSet(this);
        nameComponent(table, QStringLiteral("Ado") + twoDigits(n));
        auto* source = new DataSource(this, table);
        nameComponent(source, QStringLiteral("Ds") + twoDigits(n));
        auto* dataSet = new ReportDataSet(this, table, source);
        nameComponent(dataSet, QStringLiteral("Rs") + twoDigits(n));
        dataSet->UserName = dataSet->objectName();
        m_slots[static_cast<std::size_t>(n - 1)] = Slot { table, source, dataSet };
    }
    m_actions = createReportActions(*this);
    // Hidden until the embedded preview is asked for, also as a child of a window that is shown.
    hide();
    FormCreate();
}

TFrmMain::~TFrmMain()
{
    // The components hold references on callers' record sets: let go of them before the
    // foreign parent goes.
    for (QObject* child : children())
        if (auto* table = dynamic_cast<AdoDataSet*>(child))
            table->Close();
    m_actions.reset();
    if (m_foreignParent) {
        // The foreign window would take our native window with it.
        if (QWindow* own = windowHandle())
            own->setParent(nullptr);
        delete m_foreignParent;
    }
}

void TFrmMain::FormCreate() { MLng(QStringLiteral("Chinese")); }

void TFrmMain::nameComponent(QObject* component, const QString& name)
{
    if (!isValidComponentName(name))
        throw ComError(QStringLiteral("“%1”不是有效的组件名称。").arg(name));
    if (findComponent(name))
        throw ComError(QStringLiteral("名为“%1”的组件已存在。").arg(name));
    component->setObjectName(name);
}

QObject* TFrmMain::findComponent(const QString& name) const
{
    if (name.isEmpty())
        return nullptr;
    for (QObject* child : children())
        if (child->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return child;
    return nullptr;
}

void TFrmMain::adoptForeignParent(QWindow* parent)
{
    m_foreignParent = parent;
    winId();
    windowHandle()->setParent(parent);
}

void TFrmMain::MClearAll()
{
    for (int i = 0; i < IntArray; ++i) {
        delete findComponent(StrAdo.value(i));
        delete findComponent(StrDt.value(i));
    }
    IntArray = 0;
    for (const Slot& s : m_slots)
        s.table->Close();
    for (const Slot& s : m_slots)
        s.source->Enabled = false;
    for (const Slot& s : m_slots)
        s.dataSet->Enabled = false;
    IntAr = -1;
    for (QString& name : StrV)
        name.clear();
}

void TFrmMain::MSetData(std::int32_t IntNumber, IDispatch* RsData, const Variant& StrName,
    std::int32_t IntMaster, const Variant& StrIndex, const Variant& StrMaster)
{
    const Slot& s = slot(IntNumber >= 2 && IntNumber <= 12 ? IntNumber : 1);
    s.table->setRecordset(RsData);
    s.source->Enabled = true;
    s.dataSet->Enabled = true;
    const QString name = argumentText(StrName);
    if (!name.isEmpty())
        s.dataSet->UserName = name;
    const QString index = argumentText(StrIndex);
    if (!index.isEmpty())
        s.table->IndexFieldNames = index;
    const QString master = argumentText(StrMaster);
    if (!master.isEmpty())
        s.table->MasterFields = master;
    if (IntMaster >= 1 && IntMaster <= 12)
        SetMaster(s.table, IntMaster);
}

void TFrmMain::SetMaster(AdoDataSet* AdoTemp, std::int32_t IntNo)
{
    if (IntNo < 1 || IntNo > 12)
        return;
    DataSource* source = slot(IntNo).source;
    // A master that is the data set itself, or that follows it, would make the link circular.
    for (AdoDataSet* m = source->DataSet; m; m = m->master())
        if (m == AdoTemp) {
            platform::ui::MsgBox(QStringLiteral("不允许循环数据链接。"),
                platform::ui::vbInformation, QStringLiteral("SetMaster"));
            return;
        }
    AdoTemp->MasterSource = source;
}

void TFrmMain::MAddData(IDispatch* RsData, const Variant& StrName)
{
    ++IntArray;
    StrAdo.resize(IntArray);
    StrDt.resize(IntArray);
    const QString name = argumentText(StrName);
    auto* query = new AdoDataSet(this);
    nameComponent(query, QStringLiteral("Ado") + name);
    query->Close();
    query->setRecordset(RsData);
    StrAdo[IntArray - 1] = QStringLiteral("Ado") + name;
    auto* dataSet = new ReportDataSet(this, query, nullptr);
    nameComponent(dataSet, QStringLiteral("Frx") + name);
    dataSet->UserName = name;
    dataSet->Enabled = true;
    StrDt[IntArray - 1] = QStringLiteral("Frx") + name;
}

void TFrmMain::MAddV(const Variant& StrVName, const Variant& Value)
{
    const QString name = argumentText(StrVName);
    const QString key = upperAsciiLetters(name);
    int index = -1;
    for (int i = 0; i < StrV.size() && index < 0; ++i)
        if (upperAsciiLetters(StrV[i]) == key)
            index = i;
    if (index < 0) {
        ++IntAr;
        if (IntAr >= StrV.size()) {
            StrV.resize(IntAr + 1);
            VValue.resize(IntAr + 1);
        }
        index = IntAr;
    }
    VValue[index] = argumentText(Value);
    StrV[index] = name;
}

void TFrmMain::frxReportGetValue(const QString& VarName, QVariant& Value) const
{
    if (IntAr == -1)
        return;
    const QString key = upperAsciiLetters(VarName);
    for (int i = 0; i <= IntAr && i < StrV.size(); ++i)
        if (upperAsciiLetters(StrV[i]) == key)
            Value = VValue.value(i);
}

std::vector<DataSetView*> TFrmMain::dataSets() const
{
    std::vector<DataSetView*> out;
    for (const Slot& s : m_slots)
        if (s.dataSet->inUse())
            out.push_back(s.dataSet);
    for (const QString& name : StrDt)
        if (auto* d = dynamic_cast<ReportDataSet*>(findComponent(name)); d && d->inUse())
            out.push_back(d);
    return out;
}

DataSetView* TFrmMain::findDataSet(const QString& userName) const
{
    for (DataSetView* d : dataSets())
        if (d->userName().compare(userName, Qt::CaseInsensitive) == 0)
            return d;
    return nullptr;
}

void TFrmMain::showForPreview()
{
    // Borderless since its creation: changing window flags now would make a new native window
    // and lose a foreign parent.
    if (parentWidget()) {
        setGeometry(parentWidget()->rect());
        show();
    } else if (m_foreignParent) {
        setGeometry(QRect(QPoint(0, 0), m_foreignParent->size()));
        show();
    } else {
        showMaximized();
    }
}

void TFrmMain::MLng(const QString& StrName) { loadReportLanguage(StrName); }

void TFrmMain::SetReport() { m_actions->setReport(); }
