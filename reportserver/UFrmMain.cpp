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
    nameComponent(m_preview, QStringLiteral("FrxPreview"));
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
    letGoOfRecordsets();
    m_actions.reset();
    if (m_foreignParent) {
        // The foreign window would take our native window with it.
        if (QWindow* own = windowHandle())
            own->setParent(nullptr);
        delete m_foreignParent;
    }
}

void TFrmMain::FormCreate() { MLng(QStringLiteral("Chinese")); }

void TFrmMain::letGoOfRecordsets()
{
    for (QObject* child : children())
        if (auto* table = dynamic_cast<AdoDataSet*>(child))
            table->Close();
}

TFrmMain::InUse::InUse(TFrmMain& host)
    : m_host(host)
{
    ++m_host.m_inUse;
}

TFrmMain::InUse::~InUse()
{
    if (--m_host.m_inUse == 0 && m_host.m_released)
        delete &m_host;
}

void TFrmMain::release()
{
    if (m_inUse == 0) {
        delete this;
        return;
    }
    // Another caller closed or replaced the window from inside a modal window of its report: the
    // record sets go back at once, as MClose promises, and the window goes with the modal one.
    m_released = true;
    letGoOfRecordsets();
}

void TFrmMain::checkComponentName(const QString& name) const
{
    if (!isValidComponentName(name))
        throw ComError(QStringLiteral("“%1”不是有效的组件名称。").arg(name));
    if (findComponent(name))
        throw ComError(QStringLiteral("名为“%1”的组件已存在。").arg(name));
}

void TFrmMain::nameComponent(QObject* component, const QString& name)
{
    checkComponentName(name);
    component->setObjectName(name);
    m_components.insert(upperAsciiLetters(name), component);
}

void TFrmMain::freeComponent(const QString& name)
{
    if (name.isEmpty())
        return;
    if (const QPointer<QObject> component = m_components.take(upperAsciiLetters(name)))
        delete component.data();
}

QObject* TFrmMain::findComponent(const QString& name) const
{
    if (name.isEmpty())
        return nullptr;
    return m_components.value(upperAsciiLetters(name)).data();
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
        freeComponent(StrAdo.value(i));
        freeComponent(StrDt.value(i));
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
    m_variables.clear();
    if (!StrV.isEmpty())
        m_variables.insert(QString(), 0);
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
    // Everything that can refuse the call runs before anything is made or counted, so that a
    // refused call leaves no component behind to take the name from the next one.
    const QString name = argumentText(StrName);
    const QString queryName = QStringLiteral("Ado") + name;
    const QString dataSetName = QStringLiteral("Frx") + name;
    checkComponentName(queryName);
    checkComponentName(dataSetName);
    auto query = std::make_unique<AdoDataSet>(nullptr);
    query->setRecordset(RsData);
    query->setParent(this);
    nameComponent(query.get(), queryName);
    auto* dataSet = new ReportDataSet(this, query.release(), nullptr);
    nameComponent(dataSet, dataSetName);
    dataSet->UserName = name;
    dataSet->Enabled = true;
    ++IntArray;
    StrAdo.resize(IntArray);
    StrDt.resize(IntArray);
    StrAdo[IntArray - 1] = queryName;
    StrDt[IntArray - 1] = dataSetName;
}

void TFrmMain::MAddV(const Variant& StrVName, const Variant& Value)
{
    const QString name = argumentText(StrVName);
    const QString value = argumentText(Value);
    const QString key = upperAsciiLetters(name);
    int index = m_variables.value(key, -1);
    if (index < 0) {
        ++IntAr;
        if (IntAr >= StrV.size()) {
            StrV.resize(IntAr + 1);
            VValue.resize(IntAr + 1);
        }
        index = IntAr;
        // Entries past IntAr are blank: the next one is now the first blank entry.
        if (StrV[index].isEmpty() && m_variables.value(QString(), -1) == index) {
            if (index + 1 < StrV.size())
                m_variables.insert(QString(), index + 1);
            else
                m_variables.remove(QString());
        }
        m_variables.insert(key, index);
    }
    VValue[index] = value;
    StrV[index] = name;
}

void TFrmMain::frxReportGetValue(const QString& VarName, QVariant& Value) const
{
    if (IntAr == -1)
        return;
    // Names are unique among the entries in use, so the one entry found answers.
    const int index = m_variables.value(upperAsciiLetters(VarName), -1);
    if (index >= 0 && index <= IntAr)
        Value = VValue.value(index);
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
