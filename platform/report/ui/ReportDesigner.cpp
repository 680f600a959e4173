#include "platform/report/ui/ReportDesigner.h"

#include "platform/report/model/TemplateReader.h"
#include "platform/report/prepare/Preparer.h"
#include "platform/report/render/PageRenderer.h"
#include "platform/report/ui/Language.h"
#include "platform/ui/Interaction.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

namespace platform::report {

using language::text;

namespace {

    constexpr double kHandle = 6;

    double attr(const QDomElement& e, const char* name, double fallback = 0)
    {
        bool ok = false;
        const double v = e.attribute(QString::fromLatin1(name)).toDouble(&ok);
        return ok ? v : fallback;
    }

    QString num(double v) { return QString::number(std::round(v * 100) / 100, 'g', 12); }

    const char* const kBlankTemplate = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="4.9.31" ScriptLanguage="PascalScript" ScriptText.Text="begin&#13;&#10;&#13;&#10;end.">
  <TfrxDataPage Name="Data" Height="1000" Left="0" Top="0" Width="1000"/>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxReportTitle Name="ReportTitle1" Height="40" Left="0" Top="18.9" Width="718.1"/>
    <TfrxMasterData Name="MasterData1" Height="22" Left="0" Top="120" Width="718.1" RowCount="1"/>
    <TfrxPageFooter Name="PageFooter1" Height="22" Left="0" Top="200" Width="718.1"/>
  </TfrxReportPage>
</TfrxReport>
)";

} // namespace

// A band: a strip of the page that holds objects. Its objects are its children in the scene.
class DesignBand : public QGraphicsRectItem {
public:
    DesignBand(const QDomElement& element, double width)
        : m_element(element)
    {
        setRect(0, 0, width, attr(element, "Height"));
        setPen(QPen(QColor(160, 160, 200), 0, Qt::DashLine));
        setBrush(QColor(250, 250, 255));
        setZValue(-1);
    }
    QDomElement element() const { return m_element; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override
    {
        QGraphicsRectItem::paint(painter, option, widget);
        painter->setPen(QColor(120, 120, 170));
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(9);
        painter->setFont(font);
        painter->drawText(rect().adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignBottom,
            m_element.attribute(QStringLiteral("Name")) + QStringLiteral(" (")
                + m_element.tagName().mid(4) + u')');
    }

private:
    QDomElement m_element;
};

// An object of a band, drawn with the report's own renderer from its element.
class DesignObject : public QGraphicsObject {
public:
    DesignObject(const QDomElement& element, ReportDesigner* designer, DesignBand* band)
        : QGraphicsObject(band)
        , m_element(element)
        , m_designer(designer)
    {
        setFlags(ItemIsSelectable | ItemIsMovable | ItemSendsGeometryChanges);
        reload();
    }

    QDomElement element() const { return m_element; }
    const Item& item() const { return m_item; }

    void reload()
    {
        prepareGeometryChange();
        TemplateError ignored;
        readItemElement(m_element, FontSpec(), QString(), &m_item, &ignored);
        m_item.geometry = QRectF(attr(m_element, "Left"), attr(m_element, "Top"),
            attr(m_element, "Width"), attr(m_element, "Height"));
        setPos(m_item.geometry.topLeft());
        update();
    }

    QRectF boundingRect() const override
    {
        return QRectF(0, 0, m_item.geometry.width(), m_item.geometry.height())
            .normalized()
            .adjusted(-kHandle, -kHandle, kHandle, kHandle);
    }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        const QRectF local(QPointF(0, 0), m_item.geometry.size());
        std::vector<Primitive> primitives;
        appendItemPrimitives(m_item, local, m_item.text, &primitives);
        for (const Primitive& p : primitives)
            PageRenderer::paintPrimitive(*painter, p);
        if (m_item.kind == ItemKind::Memo && m_item.frame.sides == 0) {
            painter->setPen(QPen(QColor(190, 190, 190), 0, Qt::DotLine));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(local);
        }
        if (isSelected()) {
            painter->setPen(QPen(QColor(0, 90, 200), 0, Qt::DashLine));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(local.normalized());
            painter->fillRect(handleRect(), QColor(0, 90, 200));
        }
    }

protected:
    QRectF handleRect() const
    {
        const QPointF corner(m_item.geometry.width(), m_item.geometry.height());
        return QRectF(corner - QPointF(kHandle / 2, kHandle / 2), QSizeF(kHandle, kHandle));
    }

    void mousePressEvent(QGraphicsSceneMouseEvent* event) override
    {
        m_resizing = isSelected() && handleRect().adjusted(-2, -2, 2, 2).contains(event->pos());
        QGraphicsObject::mousePressEvent(event);
    }

    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override
    {
        if (!m_resizing) {
            QGraphicsObject::mouseMoveEvent(event);
            return;
        }
        prepareGeometryChange();
        m_item.geometry.setSize(QSizeF(std::max(event->pos().x(), 2.0),
            std::max(event->pos().y(), m_item.kind == ItemKind::Line ? 0.0 : 2.0)));
        update();
    }

    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override
    {
        QGraphicsObject::mouseReleaseEvent(event);
        if (m_resizing) {
            m_element.setAttribute(QStringLiteral("Width"), num(m_item.geometry.width()));
            m_element.setAttribute(QStringLiteral("Height"), num(m_item.geometry.height()));
            m_resizing = false;
        }
        m_designer->objectMoved(this);
    }

private:
    QDomElement m_element;
    ReportDesigner* m_designer;
    Item m_item;
    bool m_resizing = false;
};

ReportDesigner::ReportDesigner(const QString& fileName, QWidget* parent)
    : QDialog(parent)
    , m_fileName(fileName)
{
    setObjectName(QStringLiteral("ReportDesigner"));
    setWindowTitle(text(QStringLiteral("dsgCaption")) + QStringLiteral(" - ")
        + QFileInfo(fileName).fileName());
    QByteArray content = kBlankTemplate;
    QFile file(fileName);
    if (file.exists() && file.open(QIODevice::ReadOnly))
        content = file.readAll();
    Template check;
    TemplateError error;
    if (!readTemplate(content, fileName, &check, &error)) {
        m_loadError = error.toString();
        content = kBlankTemplate;
    }
    m_document.setContent(content);
    m_page = m_document.documentElement().firstChildElement(QStringLiteral("TfrxReportPage"));
    build();
    buildScene();
    resize(1100, 800);
}

ReportDesigner::~ReportDesigner()
{
    // The scene tells of its selection while it is taken apart; this window is gone by then.
    disconnect(m_scene, nullptr, this, nullptr);
}

void ReportDesigner::build()
{
    auto* layout = new QVBoxLayout(this);
    auto* tools = new QToolBar(this);
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const auto add = [&](const char* name, const char* textName, auto slot) {
        QAction* a = tools->addAction(text(QString::fromLatin1(textName)), this, slot);
        a->setObjectName(QString::fromLatin1(name));
    };
    add("btnSave", "dsgSave", [this] { save(); });
    add("btnAddMemo", "dsgAddMemo", [this] { addMemo(); });
    add("btnAddLine", "dsgAddLine", [this] { addLine(); });
    add("btnDelete", "dsgDelete", [this] { deleteSelection(); });
    add("btnClose", "dsgClose", [this] { close(); });
    layout->addWidget(tools);

    auto* body = new QHBoxLayout;
    m_scene = new QGraphicsScene(this);
    m_view = new QGraphicsView(m_scene, this);
    m_view->setObjectName(QStringLiteral("DesignView"));
    m_view->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    m_view->setBackgroundBrush(QColor(128, 128, 128));
    body->addWidget(m_view, 1);

    auto* side = new QWidget(this);
    side->setFixedWidth(260);
    auto* form = new QFormLayout(side);
    m_text = new QPlainTextEdit(side);
    m_text->setObjectName(QStringLiteral("txtMemoText"));
    form->addRow(text(QStringLiteral("dsgText")), m_text);
    m_fontName = new QComboBox(side);
    m_fontName->setObjectName(QStringLiteral("cmbFontName"));
    m_fontName->setEditable(true);
    m_fontName->addItems({ QStringLiteral("宋体"), QStringLiteral("黑体"),
        QStringLiteral("楷体_GB2312"), QStringLiteral("仿宋_GB2312"), QStringLiteral("Arial"),
        QStringLiteral("Times New Roman") });
    form->addRow(text(QStringLiteral("dsgFont")), m_fontName);
    m_fontSize = new QSpinBox(side);
    m_fontSize->setObjectName(QStringLiteral("txtFontSize"));
    m_fontSize->setRange(4, 200);
    form->addRow(QString(), m_fontSize);
    m_bold = new QCheckBox(QStringLiteral("B"), side);
    m_bold->setObjectName(QStringLiteral("chkBold"));
    m_italic = new QCheckBox(QStringLiteral("I"), side);
    m_italic->setObjectName(QStringLiteral("chkItalic"));
    form->addRow(m_bold, m_italic);
    m_hAlign = new QComboBox(side);
    m_hAlign->setObjectName(QStringLiteral("cmbHAlign"));
    m_hAlign->addItem(text(QStringLiteral("dsgAlignLeft")), QStringLiteral("haLeft"));
    m_hAlign->addItem(text(QStringLiteral("dsgAlignCenter")), QStringLiteral("haCenter"));
    m_hAlign->addItem(text(QStringLiteral("dsgAlignRight")), QStringLiteral("haRight"));
    m_hAlign->addItem(QStringLiteral("≡"), QStringLiteral("haBlock"));
    form->addRow(QString(), m_hAlign);
    auto* frameRow = new QHBoxLayout;
    const char* frameNames[] = { "chkFrameLeft", "chkFrameRight", "chkFrameTop", "chkFrameBottom" };
    const char* frameMarks[] = { "|←", "→|", "↑", "↓" };
    for (int i = 0; i < 4; ++i) {
        m_frame[i] = new QCheckBox(QString::fromUtf8(frameMarks[i]), side);
        m_frame[i]->setObjectName(QString::fromLatin1(frameNames[i]));
        frameRow->addWidget(m_frame[i]);
    }
    form->addRow(text(QStringLiteral("dsgFrame")), frameRow);
    m_frameWidth = new QDoubleSpinBox(side);
    m_frameWidth->setObjectName(QStringLiteral("txtFrameWidth"));
    m_frameWidth->setRange(0.1, 20);
    m_frameWidth->setSingleStep(0.5);
    form->addRow(QString(), m_frameWidth);
    body->addWidget(side);
    layout->addLayout(body, 1);

    connect(m_text, &QPlainTextEdit::textChanged, this, &ReportDesigner::applyProperties);
    connect(m_fontName, &QComboBox::currentTextChanged, this, &ReportDesigner::applyProperties);
    connect(m_fontSize, &QSpinBox::valueChanged, this, &ReportDesigner::applyProperties);
    connect(m_bold, &QCheckBox::toggled, this, &ReportDesigner::applyProperties);
    connect(m_italic, &QCheckBox::toggled, this, &ReportDesigner::applyProperties);
    connect(m_hAlign, &QComboBox::currentIndexChanged, this, &ReportDesigner::applyProperties);
    for (QCheckBox* box : m_frame)
        connect(box, &QCheckBox::toggled, this, &ReportDesigner::applyProperties);
    connect(m_frameWidth, &QDoubleSpinBox::valueChanged, this, &ReportDesigner::applyProperties);
    connect(m_scene, &QGraphicsScene::selectionChanged, this, &ReportDesigner::showProperties);
    showProperties();
}

void ReportDesigner::buildScene()
{
    m_scene->clear();
    m_bands.clear();
    if (m_page.isNull())
        return;
    const double width = attr(m_page, "PaperWidth", 210) * kUnitsPerMm;
    const double height = attr(m_page, "PaperHeight", 297) * kUnitsPerMm;
    const double left = attr(m_page, "LeftMargin", 10) * kUnitsPerMm;
    const double right = attr(m_page, "RightMargin", 10) * kUnitsPerMm;
    const double top = attr(m_page, "TopMargin", 10) * kUnitsPerMm;
    // The design page grows to hold bands placed below the paper's foot.
    double bottom = height;
    for (QDomElement band = m_page.firstChildElement(); !band.isNull();
         band = band.nextSiblingElement())
        bottom = std::max(bottom, top + attr(band, "Top") + attr(band, "Height") + 20);
    auto* paper = m_scene->addRect(0, 0, width, bottom, QPen(Qt::black, 0), Qt::white);
    paper->setZValue(-2);
    m_scene
        ->addRect(left, top, width - left - right, bottom - 2 * top,
            QPen(QColor(200, 200, 200), 0, Qt::DotLine))
        ->setZValue(-1.5);
    for (QDomElement e = m_page.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        auto* band = new DesignBand(e, width - left - right);
        band->setPos(left, top + attr(e, "Top"));
        m_scene->addItem(band);
        m_bands << band;
        for (QDomElement child = e.firstChildElement(); !child.isNull();
             child = child.nextSiblingElement())
            new DesignObject(child, this, band);
    }
    m_scene->setSceneRect(-20, -20, width + 40, bottom + 40);
}

DesignObject* ReportDesigner::selection() const
{
    const QList<QGraphicsItem*> items = m_scene->selectedItems();
    return items.isEmpty() ? nullptr : dynamic_cast<DesignObject*>(items.first());
}

QStringList ReportDesigner::objectNames() const
{
    QStringList names;
    for (DesignBand* band : m_bands)
        for (QGraphicsItem* child : band->childItems())
            if (auto* object = dynamic_cast<DesignObject*>(child))
                names << object->element().attribute(QStringLiteral("Name"));
    return names;
}

bool ReportDesigner::selectObject(const QString& name)
{
    m_scene->clearSelection();
    for (DesignBand* band : m_bands)
        for (QGraphicsItem* child : band->childItems())
            if (auto* object = dynamic_cast<DesignObject*>(child);
                object && object->element().attribute(QStringLiteral("Name")) == name) {
                object->setSelected(true);
                m_view->ensureVisible(object);
                return true;
            }
    return false;
}

QString ReportDesigner::selectedObject() const
{
    DesignObject* object = selection();
    return object ? object->element().attribute(QStringLiteral("Name")) : QString();
}

DesignBand* ReportDesigner::bandAt(const QPointF& scenePos) const
{
    for (DesignBand* band : m_bands)
        if (band->sceneBoundingRect().contains(scenePos))
            return band;
    return nullptr;
}

void ReportDesigner::objectMoved(DesignObject* object)
{
    // An object let go over another band moves into that band.
    DesignBand* current = static_cast<DesignBand*>(object->parentItem());
    DesignBand* target = bandAt(object->scenePos());
    if (target && target != current) {
        const QPointF scenePos = object->scenePos();
        QDomElement element = object->element();
        current->element().removeChild(element);
        target->element().appendChild(element);
        object->setParentItem(target);
        object->setPos(target->mapFromScene(scenePos));
    }
    QDomElement element = object->element();
    element.setAttribute(QStringLiteral("Left"), num(object->pos().x()));
    element.setAttribute(QStringLiteral("Top"), num(object->pos().y()));
    object->reload();
    changed();
}

void ReportDesigner::moveSelection(const QPointF& delta)
{
    if (DesignObject* object = selection()) {
        object->setPos(object->pos() + delta);
        objectMoved(object);
    }
}

void ReportDesigner::resizeSelection(const QSizeF& size)
{
    if (DesignObject* object = selection()) {
        QDomElement element = object->element();
        element.setAttribute(QStringLiteral("Width"), num(size.width()));
        element.setAttribute(QStringLiteral("Height"), num(size.height()));
        object->reload();
        changed();
    }
}

void ReportDesigner::setSelectionText(const QString& value) { m_text->setPlainText(value); }

void ReportDesigner::showProperties()
{
    DesignObject* object = selection();
    const bool memo = object && object->item().kind == ItemKind::Memo;
    m_updating = true;
    for (QWidget* w : std::initializer_list<QWidget*> {
             m_text, m_fontName, m_fontSize, m_bold, m_italic, m_hAlign })
        w->setEnabled(memo);
    for (QCheckBox* box : m_frame)
        box->setEnabled(memo);
    m_frameWidth->setEnabled(object != nullptr);
    if (object) {
        const Item& item = object->item();
        m_text->setPlainText(item.text);
        m_fontName->setCurrentText(item.font.family);
        m_fontSize->setValue(qRound(item.font.pixelHeight));
        m_bold->setChecked(item.font.bold);
        m_italic->setChecked(item.font.italic);
        m_hAlign->setCurrentIndex(static_cast<int>(item.hAlign) == 0 ? 0
                : item.hAlign == HAlign::Center                      ? 1
                : item.hAlign == HAlign::Right                       ? 2
                                                                     : 3);
        const int sides[] = { FrameLeft, FrameRight, FrameTop, FrameBottom };
        for (int i = 0; i < 4; ++i)
            m_frame[i]->setChecked(item.frame.sides & sides[i]);
        m_frameWidth->setValue(item.frame.pen.width);
    } else {
        m_text->clear();
    }
    m_updating = false;
}

void ReportDesigner::applyProperties()
{
    DesignObject* object = selection();
    if (m_updating || !object)
        return;
    QDomElement e = object->element();
    if (object->item().kind == ItemKind::Memo) {
        QString value = m_text->toPlainText();
        value.replace(QLatin1String("\n"), QLatin1String("\r\n"));
        e.setAttribute(QStringLiteral("Text"), value);
        e.setAttribute(QStringLiteral("ParentFont"), QStringLiteral("False"));
        e.setAttribute(QStringLiteral("Font.Name"), m_fontName->currentText());
        e.setAttribute(QStringLiteral("Font.Height"), QString::number(-m_fontSize->value()));
        const FontSpec& font = object->item().font;
        const int style = (m_bold->isChecked() ? 1 : 0) | (m_italic->isChecked() ? 2 : 0)
            | (font.underline ? 4 : 0) | (font.strikeOut ? 8 : 0);
        e.setAttribute(QStringLiteral("Font.Style"), QString::number(style));
        e.setAttribute(QStringLiteral("HAlign"), m_hAlign->currentData().toString());
        QStringList sides;
        const char* names[] = { "ftLeft", "ftRight", "ftTop", "ftBottom" };
        for (int i = 0; i < 4; ++i)
            if (m_frame[i]->isChecked())
                sides << QString::fromLatin1(names[i]);
        e.setAttribute(QStringLiteral("Frame.Typ"), u'[' + sides.join(u',') + u']');
    }
    e.setAttribute(QStringLiteral("Frame.Width"), num(m_frameWidth->value()));
    object->reload();
    changed();
}

QString ReportDesigner::uniqueName(const QString& prefix) const
{
    QSet<QString> taken;
    const QDomNodeList all = m_document.elementsByTagName(QStringLiteral("*"));
    for (int i = 0; i < all.count(); ++i)
        taken.insert(all.item(i).toElement().attribute(QStringLiteral("Name")));
    for (int n = 1;; ++n)
        if (!taken.contains(prefix + QString::number(n)))
            return prefix + QString::number(n);
}

DesignObject* ReportDesigner::addObject(
    const QString& tag, const QList<QPair<QString, QString>>& attributes)
{
    if (m_bands.isEmpty()) {
        platform::ui::MsgBox(text(QStringLiteral("dsgNoPage")), platform::ui::vbExclamation);
        return nullptr;
    }
    DesignBand* band = m_bands.first();
    if (DesignObject* object = selection())
        band = static_cast<DesignBand*>(object->parentItem());
    QDomElement e = m_document.createElement(tag);
    e.setAttribute(QStringLiteral("Name"),
        uniqueName(tag == QLatin1String("TfrxLineView") ? QStringLiteral("Line")
                                                        : QStringLiteral("Memo")));
    for (const auto& [name, value] : attributes)
        e.setAttribute(name, value);
    band->element().appendChild(e);
    auto* object = new DesignObject(e, this, band);
    m_scene->clearSelection();
    object->setSelected(true);
    changed();
    return object;
}

void ReportDesigner::addMemo()
{
    addObject(QStringLiteral("TfrxMemoView"),
        { { QStringLiteral("Left"), QStringLiteral("8") },
            { QStringLiteral("Top"), QStringLiteral("0") },
            { QStringLiteral("Width"), QStringLiteral("120") },
            { QStringLiteral("Height"), QStringLiteral("20") },
            { QStringLiteral("Font.Name"), QStringLiteral("宋体") },
            { QStringLiteral("Font.Height"), QStringLiteral("-13") },
            { QStringLiteral("Font.Charset"), QStringLiteral("134") },
            { QStringLiteral("ParentFont"), QStringLiteral("False") },
            { QStringLiteral("Text"), text(QStringLiteral("dsgText")) } });
}

void ReportDesigner::addLine()
{
    addObject(QStringLiteral("TfrxLineView"),
        { { QStringLiteral("Left"), QStringLiteral("8") },
            { QStringLiteral("Top"), QStringLiteral("2") },
            { QStringLiteral("Width"), QStringLiteral("200") },
            { QStringLiteral("Height"), QStringLiteral("0") },
            { QStringLiteral("Frame.Typ"), QStringLiteral("[ftTop]") } });
}

void ReportDesigner::deleteSelection()
{
    DesignObject* object = selection();
    if (!object)
        return;
    QDomElement e = object->element();
    e.parentNode().removeChild(e);
    delete object;
    changed();
    showProperties();
}

void ReportDesigner::changed()
{
    m_modified = true;
    m_scene->update();
}

bool ReportDesigner::save()
{
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(m_document.toByteArray(2)) < 0
        || !file.commit()) {
        platform::ui::MsgBox(text(QStringLiteral("dsgSaveFailed")).arg(file.errorString()),
            platform::ui::vbExclamation);
        return false;
    }
    m_modified = false;
    m_saved = true;
    return true;
}

void ReportDesigner::closeEvent(QCloseEvent* event)
{
    if (m_modified) {
        const int answer = platform::ui::MsgBox(text(QStringLiteral("dsgAskSave")),
            platform::ui::vbYesNoCancel | platform::ui::vbQuestion);
        if (answer == platform::ui::vbCancel || (answer == platform::ui::vbYes && !save())) {
            event->ignore();
            return;
        }
    }
    event->accept();
    QDialog::closeEvent(event);
}

} // namespace platform::report
