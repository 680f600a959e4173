#include "platform/report/ui/PreviewPane.h"

#include "platform/report/Report.h"
#include "platform/report/render/Output.h"
#include "platform/report/ui/Language.h"
#include "platform/report/ui/PageSetupDialog.h"
#include "platform/report/ui/PreviewView.h"
#include "platform/ui/Interaction.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

namespace platform::report {

using language::text;

PreviewPane::PreviewPane(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PreviewPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("PreviewToolBar"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_view = new PreviewView(this);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_view, 1);

    addCommand("btnPrint", QStringLiteral("prvPrint"), &PreviewPane::printReport);
    addCommand("btnExportPdf", QStringLiteral("prvExportPdf"), &PreviewPane::exportPdf);
    addCommand("btnExportImage", QStringLiteral("prvExportImage"), &PreviewPane::exportImages);
    m_toolBar->addSeparator()->setObjectName(QStringLiteral("sepZoom"));
    QAction* zoomIn = m_toolBar->addAction(text(QStringLiteral("prvZoomIn")), this,
        [this] { m_view->setZoom(m_view->zoom() + 0.25); });
    zoomIn->setObjectName(QStringLiteral("btnZoomIn"));
    QAction* zoomOut = m_toolBar->addAction(text(QStringLiteral("prvZoomOut")), this,
        [this] { m_view->setZoom(m_view->zoom() - 0.25); });
    zoomOut->setObjectName(QStringLiteral("btnZoomOut"));
    const struct {
        const char* name;
        const char* textName;
        ZoomMode mode;
    } modes[] = {
        { "btnZoom100", "prvZoomDefault", ZoomMode::Default },
        { "btnWholePage", "prvWholePage", ZoomMode::WholePage },
        { "btnPageWidth", "prvPageWidth", ZoomMode::PageWidth },
        { "btnManyPages", "prvManyPages", ZoomMode::ManyPages },
    };
    for (const auto& m : modes) {
        const ZoomMode mode = m.mode;
        QAction* action
            = m_toolBar->addAction(text(QString::fromLatin1(m.textName)), this, [this, mode] {
                  if (mode == ZoomMode::Default)
                      m_view->setZoom(1.0);
                  else
                      m_view->setZoomMode(mode);
              });
        action->setObjectName(QString::fromLatin1(m.name));
    }
    addCommand("btnFind", QStringLiteral("prvFind"), &PreviewPane::find);
    addCommand("btnPageSetup", QStringLiteral("prvPageSetup"), &PreviewPane::pageSetup);
    m_toolBar->addSeparator()->setObjectName(QStringLiteral("sepNavigator"));
    QAction* first = m_toolBar->addAction(
        text(QStringLiteral("prvFirst")), this, [this] { m_view->goToPage(0); });
    first->setObjectName(QStringLiteral("btnFirst"));
    QAction* prior = m_toolBar->addAction(text(QStringLiteral("prvPrior")), this,
        [this] { m_view->goToPage(std::max(0, m_view->currentPage() - 1)); });
    prior->setObjectName(QStringLiteral("btnPrior"));
    m_pageBox = new QSpinBox(this);
    m_pageBox->setObjectName(QStringLiteral("edtPage"));
    m_pageBox->setMinimum(1);
    m_toolBar->addWidget(m_pageBox)->setObjectName(QStringLiteral("actPage"));
    connect(m_pageBox, &QSpinBox::editingFinished, this,
        [this] { m_view->goToPage(m_pageBox->value() - 1); });
    QAction* next = m_toolBar->addAction(text(QStringLiteral("prvNext")), this,
        [this] { m_view->goToPage(std::min(m_view->pageCount() - 1, m_view->currentPage() + 1)); });
    next->setObjectName(QStringLiteral("btnNext"));
    QAction* last = m_toolBar->addAction(text(QStringLiteral("prvLast")), this,
        [this] { m_view->goToPage(m_view->pageCount() - 1); });
    last->setObjectName(QStringLiteral("btnLast"));
    m_toolBar->addSeparator();
    addCommand("btnFullScreen", QStringLiteral("prvFullScreen"), &PreviewPane::toggleFullScreen);
    addCommand("btnClose", QStringLiteral("prvClose"), &PreviewPane::closePreview);
    m_pageInfo = new QLabel(this);
    m_pageInfo->setObjectName(QStringLiteral("lblPage"));
    m_toolBar->addWidget(m_pageInfo);

    connect(m_view, &PreviewView::currentPageChanged, this, &PreviewPane::updatePageInfo);
    updatePageInfo();
}

QAction* PreviewPane::addCommand(
    const char* name, const QString& textName, void (PreviewPane::*slot)())
{
    QAction* action = m_toolBar->addAction(text(textName), this, slot);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

void PreviewPane::setReport(Report* report) { m_report = report; }

void PreviewPane::setDocument(const PreparedDocument* document)
{
    m_document = document;
    m_view->setDocument(document);
    m_findIndex = -1;
    m_findPage = 0;
    updatePageInfo();
}

void PreviewPane::applyOptions(const PreviewOptions& options)
{
    const auto show = [this](const char* name, bool visible) {
        if (auto* action = m_toolBar->findChild<QAction*>(QString::fromLatin1(name)))
            action->setVisible(visible);
    };
    const unsigned b = options.buttons;
    show("btnPrint", b & pbPrint);
    // Quick export is the PDF alone; the full export offers pictures too.
    show("btnExportPdf", b & (pbExport | pbExportQuick));
    show("btnExportImage", b & pbExport);
    for (const char* name : { "sepZoom", "btnZoomIn", "btnZoomOut", "btnZoom100", "btnWholePage",
             "btnPageWidth", "btnManyPages" })
        show(name, b & pbZoom);
    show("btnFind", b & pbFind);
    show("btnPageSetup", b & pbPageSetup);
    for (const char* name :
        { "sepNavigator", "btnFirst", "btnPrior", "actPage", "btnNext", "btnLast" })
        show(name, b & pbNavigator);
    show("btnFullScreen", !(b & pbNoFullScreen));
    show("btnClose", !(b & pbNoClose));
    if (options.zoomMode == ZoomMode::Default)
        m_view->setZoom(options.zoom);
    else
        m_view->setZoomMode(options.zoomMode);
}

void PreviewPane::updatePageInfo()
{
    const int count = m_view->pageCount();
    m_pageBox->setMaximum(std::max(1, count));
    m_pageBox->setValue(m_view->currentPage() + 1);
    m_pageInfo->setText(
        text(QStringLiteral("prvPageOf")).arg(count ? m_view->currentPage() + 1 : 0).arg(count));
}

void PreviewPane::printReport()
{
    if (!m_report && !m_document)
        return;
    const PrintResult result = m_report
        ? printDocument(m_report->prepared(), printRequestFor(*m_report), this)
        : printDocument(*m_document, m_printRequest, this);
    if (result.failed())
        platform::ui::MsgBox(
            text(QStringLiteral("prvPrintFailed")).arg(result.error), platform::ui::vbExclamation);
    else if (!result.notice.isEmpty())
        platform::ui::MsgBox(result.notice, platform::ui::vbInformation);
}

void PreviewPane::exportPdf()
{
    if (!m_document)
        return;
    QString path = platform::ui::GetSaveFileName(
        text(QStringLiteral("prvExportPdf")), text(QStringLiteral("prvPdfFilter")));
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".pdf");
    QString error;
    if (!writePdf(*m_document, path, &error))
        platform::ui::MsgBox(
            text(QStringLiteral("prvExportFailed")).arg(error), platform::ui::vbExclamation);
}

void PreviewPane::exportImages()
{
    if (!m_document)
        return;
    QString path = platform::ui::GetSaveFileName(
        text(QStringLiteral("prvExportImage")), text(QStringLiteral("prvImageFilter")));
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".png");
    QString error;
    if (!writeImages(*m_document, path, 200, nullptr, &error))
        platform::ui::MsgBox(
            text(QStringLiteral("prvExportFailed")).arg(error), platform::ui::vbExclamation);
}

void PreviewPane::find()
{
    const auto answer = platform::ui::InputBox(
        text(QStringLiteral("prvFindPrompt")), text(QStringLiteral("prvFind")), m_findText);
    if (!answer || answer->isEmpty())
        return;
    if (*answer != m_findText) {
        m_findText = *answer;
        m_findPage = m_view->currentPage();
        m_findIndex = -1;
    }
    if (!findText(m_findText))
        platform::ui::MsgBox(
            text(QStringLiteral("prvNotFound")).arg(m_findText), platform::ui::vbInformation);
}

bool PreviewPane::findText(const QString& wanted)
{
    if (!m_document || m_document->pages.empty() || wanted.isEmpty())
        return false;
    const int pages = m_document->pageCount();
    // Once round the document, starting after the last hit.
    for (int step = 0; step <= pages; ++step) {
        const int page = (m_findPage + step) % pages;
        const auto& primitives = m_document->pages[page].primitives;
        const int start = step == 0 ? m_findIndex + 1 : 0;
        for (int i = start; i < static_cast<int>(primitives.size()); ++i) {
            const auto* t = std::get_if<TextPrimitive>(&primitives[i]);
            if (t && t->text.contains(wanted, Qt::CaseInsensitive)) {
                m_findPage = page;
                m_findIndex = i;
                m_view->highlight(page, t->rect);
                updatePageInfo();
                return true;
            }
        }
    }
    m_view->highlight(-1, {});
    return false;
}

void PreviewPane::pageSetup()
{
    if (!m_report)
        return;
    PageSetupDialog dialog(m_report->pageSetup(), this);
    if (platform::ui::execModal(dialog) != QDialog::Accepted)
        return;
    m_report->applyPageSetup(dialog.setup());
    setDocument(&m_report->prepared());
}

void PreviewPane::toggleFullScreen()
{
    QWidget* top = window();
    if (top->isFullScreen())
        top->showNormal();
    else
        top->showFullScreen();
}

void PreviewPane::closePreview() { window()->close(); }

} // namespace platform::report
