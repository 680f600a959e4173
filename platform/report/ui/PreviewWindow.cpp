#include "platform/report/ui/PreviewWindow.h"

#include "platform/report/ui/Language.h"
#include "platform/report/ui/PreviewPane.h"
#include "platform/ui/Interaction.h"

#include <QVBoxLayout>

namespace platform::report {

PreviewWindow::PreviewWindow(
    const PreparedDocument* document, const PreviewOptions& options, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("PreviewWindow"));
    setWindowTitle(language::text(QStringLiteral("prvCaption")));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pane = new PreviewPane(this);
    layout->addWidget(m_pane);
    resize(900, 1000);
    if (options.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    m_pane->setDocument(document);
    m_pane->applyOptions(options);
}

void showPreview(const PreparedDocument& doc, const PrintRequest& print, QWidget* parent,
    const PreviewOptions& options)
{
    // Page setup lays a report out again; a document alone has nothing to lay out.
    PreviewOptions shown = options;
    shown.buttons &= ~pbPageSetup;
    PreviewWindow window(&doc, shown, parent);
    window.pane()->setPrintRequest(print);
    platform::ui::execModal(window);
}

} // namespace platform::report
