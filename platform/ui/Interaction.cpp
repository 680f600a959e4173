#include "platform/ui/Interaction.h"

#include "platform/ui/ProcessWide.h"
#include "platform/ui/QtLanguage.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace platform::ui {

namespace {

    QString g_defaultTitle;

    // One responder and one reporter per process, also for the copy of this code that a server
    // library loaded into the process carries.
    struct Shared {
        Responder* current = nullptr;
        FailureReporter reporter;
    };

    Shared& shared()
    {
        static Shared local;
        return processWide("platform.ui.Interaction.shared", local);
    }

    std::map<int, std::function<void()>>& endHooks()
    {
        static std::map<int, std::function<void()>> hooks;
        return hooks;
    }

    QString captionOrDefault(const QString& title)
    {
        return title.isEmpty() ? defaultTitle() : title;
    }

    QWidget* ownerWindow()
    {
        if (QWidget* modal = QApplication::activeModalWidget())
            return modal;
        if (QWidget* active = QApplication::activeWindow())
            return active;
        // No window is active right after another modal window closed (or on a platform without
        // activation); a single visible window is still the one the user works in.
        QWidget* only = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip)
                continue;
            if (only)
                return nullptr;
            only = w;
        }
        return only;
    }

    bool refusedWithoutScript(const QString& what, const QString& text)
    {
        return refusedWithoutResponder(what, text);
    }

    struct ButtonSpec {
        QMessageBox::StandardButton button;
        const char16_t* text;
        int result;
    };

    // The buttons of a Chinese desktop's message box, in the order it shows them.
    QList<ButtonSpec> buttonsFor(int buttons)
    {
        const ButtonSpec ok { QMessageBox::Ok, u"确定", vbOK };
        const ButtonSpec cancel { QMessageBox::Cancel, u"取消", vbCancel };
        const ButtonSpec abort { QMessageBox::Abort, u"中止(&A)", vbAbort };
        const ButtonSpec retry { QMessageBox::Retry, u"重试(&R)", vbRetry };
        const ButtonSpec ignore { QMessageBox::Ignore, u"忽略(&I)", vbIgnore };
        const ButtonSpec yes { QMessageBox::Yes, u"是(&Y)", vbYes };
        const ButtonSpec no { QMessageBox::No, u"否(&N)", vbNo };
        switch (buttons & 7) {
        case vbOKCancel:
            return { ok, cancel };
        case vbAbortRetryIgnore:
            return { abort, retry, ignore };
        case vbYesNoCancel:
            return { yes, no, cancel };
        case vbYesNo:
            return { yes, no };
        case vbRetryCancel:
            return { retry, cancel };
        default:
            return { ok };
        }
    }

    // The frame the window manager puts around a box: the box's own once known, else its owner's,
    // else a title bar's height above and a thin border.
    QMargins frameAround(const QWidget* box)
    {
        const QWidget* owner = box->parentWidget() ? box->parentWidget()->window() : nullptr;
        for (const QWidget* w : { box, owner }) {
            if (w && w->windowHandle() && !w->windowHandle()->frameMargins().isNull())
                return w->windowHandle()->frameMargins();
        }
        const int title = box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, box);
        return { 4, title + 4, 4, 4 };
    }

    // True when a line of the label's text is wider than the label: a run with no place to break
    // (a long file name) is cut at the label's edge.
    bool runsPastItsEdge(const QLabel* label)
    {
        const QRect room = label->contentsRect();
        const QRect needed = label->fontMetrics().boundingRect(
            room, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, label->text());
        return needed.width() > room.width();
    }

    // The widest a box may grow by Qt's own rule; a wider layout would be squeezed into it.
    int widestBox(const QRect& screen)
    {
        return screen.width() <= 1024 ? screen.width() : std::min(screen.width() - 480, 1000);
    }

    // A message box whose text the user sees whole on any screen. Its text is plain text, as the
    // caller wrote it (a name from a chosen file may look like markup). A text the label cannot
    // hold on this screen (a run with no place to break wider than the box may grow, or more lines
    // than the screen is high) goes into a view that breaks such a run anywhere and scrolls, so
    // the box, its buttons included, stays on the screen. The label keeps the text for copying.
    class WholeTextBox final : public QMessageBox {
    public:
        WholeTextBox(Icon icon, const QString& caption, const QString& prompt, QWidget* owner)
            : QMessageBox(icon, caption, QString(), NoButton, owner)
        {
            setTextFormat(Qt::PlainText);
            setText(prompt);
        }

    protected:
        void showEvent(QShowEvent* event) override
        {
            // Sizes the box to its label and places it.
            QMessageBox::showEvent(event);
            if (event->spontaneous() || !moveTextToView() || testAttribute(Qt::WA_Moved))
                return;
            adjustPosition(parentWidget());
            setAttribute(Qt::WA_Moved, false);
        }

    private:
        bool moveTextToView()
        {
            auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            if (!label || label->isHidden() || !layout())
                return false;
            layout()->activate();
            const QRect screenArea = screen()->availableGeometry();
            const QMargins frame = frameAround(this);
            const int roomWidth = std::min(
                widestBox(screenArea), screenArea.width() - frame.left() - frame.right());
            const int roomHeight = screenArea.height() - frame.top() - frame.bottom();
            const bool cut = runsPastItsEdge(label);
            if (!cut && width() <= roomWidth && height() <= roomHeight)
                return false;

            const int besideText = width() - label->width();
            const int aroundText = height() - label->height();
            const int textWidth = cut || width() > roomWidth
                ? std::max(roomWidth - besideText, fontMetrics().height() * 8)
                : label->width();
            const int textHeight = std::max(roomHeight - aroundText, fontMetrics().height() * 3);

            QString lines = text();
            lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            lines.replace(u'\r', u'\n');
            auto* view = new QTextEdit(this);
            view->setObjectName(QStringLiteral("msgboxText"));
            view->setReadOnly(true);
            view->setFrameShape(QFrame::NoFrame);
            view->setFocusPolicy(Qt::NoFocus);
            view->viewport()->setAutoFillBackground(false);
            view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            view->setLineWrapMode(QTextEdit::WidgetWidth);
            view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            view->document()->setDocumentMargin(0);
            view->setPlainText(lines);
            // Measured apart: the view lays its document out at its own width, not yet the one it
            // is about to get.
            QTextDocument measure;
            measure.setDefaultFont(view->font());
            measure.setDocumentMargin(0);
            measure.setDefaultTextOption(view->document()->defaultTextOption());
            measure.setPlainText(lines);
            measure.setTextWidth(textWidth);
            int viewHeight = int(std::ceil(measure.size().height()));
            if (viewHeight > textHeight)
                viewHeight = textHeight;
            view->setFixedSize(textWidth, viewHeight);
            delete layout()->replaceWidget(label, view);
            label->hide();
            view->show();
            // The box sizes itself again to what its layout now holds, before it reaches the
            // screen.
            QEvent request(QEvent::LayoutRequest);
            QCoreApplication::sendEvent(this, &request);
            return true;
        }
    };

    // The chooser as a Chinese desktop shows it; an empty path when the user cancelled.
    QString chosenPath(QFileDialog& dialog)
    {
        showChineseFileDetails(dialog);
        if (dialog.exec() != QDialog::Accepted)
            return {};
        return dialog.selectedFiles().value(0);
    }

    QMessageBox::Icon iconFor(int buttons)
    {
        switch (buttons & 0x70) {
        case vbCritical:
            return QMessageBox::Critical;
        case vbQuestion:
            return QMessageBox::Question;
        case vbExclamation:
            return QMessageBox::Warning;
        case vbInformation:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
        }
    }

}

namespace {

    // Asks for the owner's activation until the window system has given it (the application's
    // focus window is the owner's), then lets go. It stops early when the owner is gone or hidden,
    // when another modal window is up, or when a window other than the one active at the close
    // took the activation: that was the user's choice, or a new window's.
    class ActivationReturn final : public QObject {
    public:
        explicit ActivationReturn(QWidget* owner)
            : QObject(owner)
            , m_owner(owner)
            , m_activeAtClose(QGuiApplication::focusWindow())
        {
            // One per owner: a later close takes over from an earlier one.
            setObjectName(QString::fromLatin1(kName));
            for (QObject* other : owner->children()) {
                if (other != this && other->objectName() == QLatin1String(kName))
                    other->deleteLater();
            }
            m_timer.setInterval(FocusReturn::kActivationRetryMs);
            connect(&m_timer, &QTimer::timeout, this, [this] { retry(); });
            ask();
            m_timer.start();
        }

    private:
        static constexpr const char* kName = "platform_ui_activationReturn";

        void ask()
        {
            m_owner->raise();
            m_owner->activateWindow();
        }

        bool settled() const
        {
            if (!m_owner || !m_owner->isVisible())
                return true;
            QWindow* focus = QGuiApplication::focusWindow();
            if (focus && focus == m_owner->windowHandle())
                return true;
            if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != m_owner)
                return true;
            return focus && focus != m_activeAtClose && focus->isVisible();
        }

        void retry()
        {
            if (settled() || ++m_asked > FocusReturn::kActivationRetries) {
                m_timer.stop();
                deleteLater();
                return;
            }
            ask();
        }

        QPointer<QWidget> m_owner;
        QPointer<QWindow> m_activeAtClose;
        QTimer m_timer;
        int m_asked = 0;
    };

}

FocusReturn::FocusReturn(QWidget* owner)
    : m_owner(owner ? owner->window() : nullptr)
    , m_focus(m_owner ? m_owner->focusWidget() : nullptr)
{
    if (m_owner && QApplication::focusWidget() && QApplication::focusWidget()->window() == m_owner)
        m_focus = QApplication::focusWidget();
}

FocusReturn::~FocusReturn()
{
    if (!m_owner || !m_owner->isVisible())
        return;
    // Set before the activation arrives, so the owner's activation gives it the keyboard.
    if (m_focus && m_focus->window() == m_owner && m_focus->isVisible() && m_focus->isEnabled())
        m_focus->setFocus(Qt::ActiveWindowFocusReason);
    else
        m_owner->setFocus(Qt::ActiveWindowFocusReason);
    new ActivationReturn(m_owner);
}

int execModal(QDialog& dialog)
{
    QWidget* owner = dialog.parentWidget() ? dialog.parentWidget() : ownerWindow();
    const FocusReturn focusBack(owner);
    return dialog.exec();
}

void setDefaultTitle(const QString& title) { g_defaultTitle = title; }

QString defaultTitle()
{
    return g_defaultTitle.isEmpty() ? QCoreApplication::applicationName() : g_defaultTitle;
}

int MsgBox(const QString& prompt, int buttons, const QString& title)
{
    const QString caption = captionOrDefault(title);
    if (Responder* script = responder())
        return script->onMessage(prompt, buttons, caption);
    const QList<ButtonSpec> specs = buttonsFor(buttons);
    if (refusedWithoutScript(QStringLiteral("Message box"), prompt))
        return specs.size() == 1 ? vbOK : ((buttons & 7) == vbYesNo ? vbNo : vbCancel);

    QWidget* owner = ownerWindow();
    const FocusReturn focusBack(owner);
    WholeTextBox box(iconFor(buttons), caption, prompt, owner);
    std::map<QAbstractButton*, int> results;
    for (const ButtonSpec& spec : specs) {
        QPushButton* b = box.addButton(spec.button);
        b->setText(QString::fromUtf16(spec.text));
        results[b] = spec.result;
    }
    const int defaultIndex = ((buttons >> 8) & 3);
    if (defaultIndex < specs.size())
        box.setDefaultButton(specs[defaultIndex].button);
    box.exec();
    const auto found = results.find(box.clickedButton());
    if (found != results.end())
        return found->second;
    return specs.size() == 1 ? vbOK : vbCancel;
}

std::optional<QString> InputBox(
    const QString& prompt, const QString& title, const QString& defaultText)
{
    const QString caption = captionOrDefault(title);
    if (Responder* script = responder())
        return script->onInput(prompt, caption, defaultText);
    if (refusedWithoutScript(QStringLiteral("Input box"), prompt))
        return std::nullopt;
    QWidget* owner = ownerWindow();
    const FocusReturn focusBack(owner);
    QInputDialog dlg(owner);
    dlg.setWindowTitle(caption);
    dlg.setLabelText(prompt);
    dlg.setTextValue(defaultText);
    dlg.setOkButtonText(QStringLiteral("确定"));
    dlg.setCancelButtonText(QStringLiteral("取消"));
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.textValue();
}

QString qtFileFilter(const QString& filter)
{
    if (!filter.contains(QLatin1Char('|')))
        return filter;
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        const QString patterns
            = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
        // Qt reads the patterns from the last parentheses; a description that already shows them
        // is kept as it stands.
        static const QRegularExpression shown(QStringLiteral("\\(([^()]*)\\)$"));
        const QRegularExpressionMatch m = shown.match(description);
        if (m.hasMatch()
            && m.captured(1)
                    .split(QRegularExpression(QStringLiteral("[ ;]")), Qt::SkipEmptyParts)
                    .join(QLatin1Char(' '))
                == patterns)
            out << description;
        else
            out << QStringLiteral("%1 (%2)").arg(description, patterns);
    }
    return out.join(QStringLiteral(";;"));
}

QString GetOpenFileName(const QString& title, const QString& filter, const QString& startDir)
{
    if (Responder* script = responder())
        return script->onFile(Responder::Kind::OpenFile, title, filter);
    if (refusedWithoutScript(QStringLiteral("Open-file dialog"), title))
        return {};
    QWidget* owner = ownerWindow();
    const FocusReturn focusBack(owner);
    QFileDialog dialog(owner, title, startDir, qtFileFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return chosenPath(dialog);
}

QString GetSaveFileName(const QString& title, const QString& filter, const QString& startDir)
{
    if (Responder* script = responder())
        return script->onFile(Responder::Kind::SaveFile, title, filter);
    if (refusedWithoutScript(QStringLiteral("Save-file dialog"), title))
        return {};
    QWidget* owner = ownerWindow();
    const FocusReturn focusBack(owner);
    QFileDialog dialog(owner, title, startDir, qtFileFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    return chosenPath(dialog);
}

QString BrowseForFolder(const QString& title, const QString& startDir)
{
    if (Responder* script = responder())
        return script->onFile(Responder::Kind::Folder, title, {});
    if (refusedWithoutScript(QStringLiteral("Folder dialog"), title))
        return {};
    QWidget* owner = ownerWindow();
    const FocusReturn focusBack(owner);
    QFileDialog dialog(owner, title, startDir);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return chosenPath(dialog);
}

bool ShellOpen(const QString& path)
{
    if (Responder* script = responder())
        return script->onShell(path);
    if (refusedWithoutScript(QStringLiteral("Shell open"), path))
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

int addBeforeEndHook(std::function<void()> hook)
{
    static int next = 0;
    const int id = ++next;
    endHooks()[id] = std::move(hook);
    return id;
}

void removeBeforeEndHook(int id) { endHooks().erase(id); }

void EndProgram()
{
    if (Responder* script = responder()) {
        script->onEndProgram();
        return;
    }
    if (refusedWithoutScript(QStringLiteral("End of the program"), {}))
        return;
    // Copy first: a hook may remove itself.
    const auto hooks = endHooks();
    for (const auto& [id, hook] : hooks)
        hook();
    std::fflush(nullptr);
    std::exit(0);
}

Responder* setResponder(Responder* r) { return std::exchange(shared().current, r); }

Responder* responder() { return shared().current; }

FailureReporter setFailureReporter(FailureReporter reporter)
{
    return std::exchange(shared().reporter, std::move(reporter));
}

bool hasFailureReporter() { return static_cast<bool>(shared().reporter); }

void reportFailure(const QString& message)
{
    if (const FailureReporter& reporter = shared().reporter)
        reporter(message);
    else
        qWarning("%s", qUtf8Printable(message));
}

bool refusedWithoutResponder(const QString& what, const QString& text)
{
    if (!hasFailureReporter())
        return false;
    reportFailure(QStringLiteral("%1 shown with no TestScript installed: \"%2\"").arg(what, text));
    return true;
}

}
