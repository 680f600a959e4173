/*
 * Gives every window its shared behaviour through small QObject filters that are installed on the
 * widget they serve and parented to it, so each is deleted with that widget. Windows open each
 * other through a file-local registry keyed by form name: registerWindow stores the variables a
 * window allows and its opener, and openWindow checks the arguments against them before it runs
 * the opener. Window closes the shared connection once, on its first done. LoadedRow carries the
 * record set an editor read from its load through to its save, taking it out of the shared
 * modMain::gRs.
 */
#include "app/core/WindowKit.h"

#include "app/core/modChangyong.h"
#include "app/core/modMain.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/Statement.h"
#include "platform/vb/VbError.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>

#include <map>
#include <utility>

namespace kit {

namespace {

    struct Registration {
        QStringList variables;
        Opener opener;
    };

    std::map<QString, Registration>& registry()
    {
        static std::map<QString, Registration> windows;
        return windows;
    }

}

namespace {

    // Some window managers offer minimise on every dialog whatever its hints say; a minimised modal
    // dialog leaves the user before an empty screen, so it comes straight back.
    class StayRestored : public QObject {
    public:
        using QObject::QObject;

        // The restore is queued so that it runs after this state change has been delivered rather
        // than inside it. Returning false lets the dialog see the change as usual.
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && event->type() == QEvent::WindowStateChange
                && (w->windowState() & Qt::WindowMinimized)) {
                QMetaObject::invokeMethod(
                    w,
                    [w] {
                        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
                        w->raise();
                        w->activateWindow();
                    },
                    Qt::QueuedConnection);
            }
            return false;
        }
    };

}

void setFixedDialog(QWidget* dialog, bool closable)
{
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::MSWindowsFixedSizeDialogHint;
    if (closable)
        flags |= Qt::WindowCloseButtonHint;
    dialog->setWindowFlags(flags);
    // The fixed size is never smaller than the layout needs: a size of 200x100 with a hint of
    // 250x80 is fixed at 250x100.
    dialog->setFixedSize(dialog->size().expandedTo(dialog->sizeHint()));
    // The filter is the dialog's child and goes with it.
    dialog->installEventFilter(new StayRestored(dialog));
}

namespace {

    // A style sheet would do the same at several times the cost of showing the login.
    class StarMask : public QProxyStyle {
    public:
        int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
            QStyleHintReturn* returnData) const override
        {
            // The style hint is the character code itself.
            if (hint == SH_LineEdit_PasswordCharacter)
                return u'*';
            return QProxyStyle::styleHint(hint, option, widget, returnData);
        }
    };

}

void maskWithStars(QLineEdit* box)
{
    box->setEchoMode(QLineEdit::Password);
    // One style for every box, kept by the application: a widget does not own its style, and one
    // that went with the box would be gone before the box had let go of it.
    static QPointer<StarMask> style;
    if (!style) {
        style = new StarMask;
        // Parented to the application so that it lives until the application ends; the QPointer
        // turns null if it is destroyed, and the next call makes a new one.
        style->setParent(QCoreApplication::instance());
    }
    box->setStyle(style);
}

namespace {

    class CentreOnOwner : public QObject {
    public:
        explicit CentreOnOwner(QWidget* window)
            : QObject(window)
            , m_window(window)
        {
            // Watches its own window for Show and the owner's top-level window for moves and
            // resizes.
            window->installEventFilter(this);
            if (QWidget* owner = window->parentWidget())
                owner->window()->installEventFilter(this);
        }

        bool eventFilter(QObject* watched, QEvent* event) override
        {
            const QEvent::Type t = event->type();
            // Owner events move the window only while it is visible; a hidden window is centred
            // when it next shows.
            if (watched == m_window && t == QEvent::Show)
                centre();
            else if (watched != m_window && m_window && m_window->isVisible()
                && (t == QEvent::Resize || t == QEvent::Move || t == QEvent::WindowStateChange))
                centre();
            return false;
        }

    private:
        void centre()
        {
            QWidget* owner
                = m_window->parentWidget() ? m_window->parentWidget()->window() : nullptr;
            // With no owner, or an owner not on screen, the window keeps its position.
            if (!owner || !owner->isVisible())
                return;
            const QRect frame = owner->frameGeometry();
            QRect mine = m_window->frameGeometry();
            // Frame geometries include the title bars. With an owner frame at (100,100) sized
            // 800x600, the centre is (499,399), and a 200x100 window moves to (400,350).
            mine.moveCenter(frame.center());
            m_window->move(mine.topLeft());
        }

        // Owner events are acted on only while this still points at a live window.
        QPointer<QWidget> m_window;
    };

}

// The filter is the window's child, so the window owns it.
void keepCentredOnOwner(QWidget* window) { new CentreOnOwner(window); }

namespace {

    // Runs a handler on one kind of event of the control it watches; the event goes on to the
    // control.
    class EventHook : public QObject {
    public:
        EventHook(QWidget* control, QEvent::Type type, std::function<void()> handler)
            : QObject(control)
            , m_control(control)
            , m_type(type)
            , m_handler(std::move(handler))
        {
            control->installEventFilter(this);
        }

        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (watched != m_control || event->type() != m_type)
                return false;
            if (m_type == QEvent::MouseButtonRelease) {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                // A release off the control ends a press dragged away, which is no click; other
                // buttons are ignored.
                if (mouse->button() != Qt::LeftButton
                    || !m_control->rect().contains(mouse->position().toPoint()))
                    return false;
            }
            m_handler();
            // Returning false hands the event on to the control after the handler ran.
            return false;
        }

    private:
        // A plain pointer is enough: the hook is the control's child and dies with it.
        QWidget* m_control;
        QEvent::Type m_type;
        std::function<void()> m_handler;
    };

}

void onClick(QWidget* control, const std::function<void()>& handler)
{
    if (control)
        new EventHook(control, QEvent::MouseButtonRelease, handler);
}

void onFocusIn(QWidget* control, const std::function<void()>& handler)
{
    if (control)
        new EventHook(control, QEvent::FocusIn, handler);
}

namespace {

    // Paints the label's text cut to its room and keeps its tooltip the whole text when cut.
    class ElidedPaint : public QObject {
    public:
        explicit ElidedPaint(QLabel* label)
            : QObject(label)
            , m_label(label)
        {
            label->installEventFilter(this);
        }

        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() != QEvent::Paint)
                return false;
            // Text is drawn inside the margin on every side, as QLabel itself would.
            const QRect room = m_label->contentsRect().adjusted(
                m_label->margin(), m_label->margin(), -m_label->margin(), -m_label->margin());
            const QString whole = m_label->text();
            const QString shown
                = m_label->fontMetrics().elidedText(whole, Qt::ElideRight, room.width());
            // The tooltip is empty when the whole text fits, so a short value shows none.
            const QString tip = shown == whole ? QString() : whole;
            // Set only on change, since this runs on every paint.
            if (m_label->toolTip() != tip)
                m_label->setToolTip(tip);
            QPainter painter(m_label);
            painter.setPen(m_label->palette().color(m_label->foregroundRole()));
            painter.drawText(room, int(m_label->alignment()), shown);
            // Returning true replaces QLabel's own painting.
            return true;
        }

    private:
        QLabel* m_label;
    };

}

void elideWithToolTip(QLabel* label)
{
    if (label)
        new ElidedPaint(label);
}

void onClicked(
    const std::vector<QAbstractButton*>& buttons, const std::function<void(int)>& handler)
{
    // Null entries are skipped but keep their place, so an index always matches the array: in {b0,
    // null, b2}, b2 reports 2.
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (QAbstractButton* b = buttons[i])
            QObject::connect(b, &QAbstractButton::clicked, b, [handler, i] { handler(int(i)); });
    }
}

std::vector<QWidget*> topLevelWindows()
{
    const QWidgetList all = QApplication::topLevelWidgets();
    return std::vector<QWidget*>(all.begin(), all.end());
}

QWidget* findWindow(const QWidget* from, const QString& name)
{
    // The window itself is not checked; a named window in its owner chain wins over a top-level
    // one of the same name.
    for (QWidget* w = from ? from->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (w->objectName() == name)
            return w;
    }
    for (QWidget* w : topLevelWindows()) {
        if (w->objectName() == name)
            return w;
    }
    return nullptr;
}

Window::Window(QWidget* owner)
    : QDialog(owner)
{
}

Window::~Window() = default;

void Window::takeText(const QString& control, const QString& text)
{
    // A name with no such child is ignored.
    if (auto* box = findChild<QWidget*>(control))
        modChangyong::setBoxText(box, text);
}

void Window::reloadList(const QString& control, qint16 kind)
{
    auto* box = findChild<QListWidget*>(control);
    if (!box)
        return;
    // The read goes through the shared gSql and gRs, so gRs is closed once the list is filled.
    modMain::gSql = platform::ado::Statement(
        QStringLiteral("select 名称 from PJ_Zaxiang where 类别=?"), { kind });
    modChangyong::addSqltoList(box);
    modMain::CloseRs(modMain::gRs);
}

void Window::done(int result)
{
    // done can run more than once (a button, then the close box); unload runs only on the first. A
    // failure is reported with no label, and the dialog closes anyway.
    if (!m_unloaded) {
        m_unloaded = true;
        trap(QString(), [&] { unload(); });
    }
    QDialog::done(result);
}

void Window::unload() { modMain::CloseDb(); }

void LoadedRow::keep()
{
    // gRs is left null so that a later CloseRs(gRs), or a picker reusing gRs, cannot touch the
    // kept row.
    m_rs = std::exchange(modMain::gRs, nullptr);
    m_loaded = true;
}

void LoadedRow::keepNew() { m_loaded = true; }

namespace {

    // A load that did not run to its end has been reported already.
    void refuseUnloadedSave()
    {
        platform::ui::MsgBox(
            QStringLiteral("数据载入失败，程序拒绝保存！"), platform::ui::vbCritical);
    }

}

platform::ado::Recordset* LoadedRow::row()
{
    // Never read afresh: a row read now would take the boxes' texts over changes the editor never
    // showed.
    if (!m_rs) {
        refuseUnloadedSave();
        return nullptr;
    }
    return m_rs.get();
}

platform::ado::Recordset* LoadedRow::newRow(const platform::ado::Statement& sql)
{
    // m_loaded is set only by keep or keepNew, so a load that failed before either one refuses
    // here.
    if (!m_loaded) {
        refuseUnloadedSave();
        return nullptr;
    }
    // Let go of, not closed: a row a refused save left unwritten would make closing fail.
    m_rs.reset();
    modMain::gSql = sql;
    // keep then takes over the gRs this opens.
    modMain::OpenSqlRs();
    keep();
    return m_rs.get();
}

// CloseRs is given the kept pointer, not gRs.
void LoadedRow::close() { modMain::CloseRs(m_rs); }

int chosenIndex(const QComboBox* box)
{
    const int index = box->currentIndex();
    // Items "A" and "B" with index 1 and the text "Bx" typed over give -1.
    if (index >= 0 && box->isEditable() && box->currentText() != box->itemText(index))
        return -1;
    return index;
}

void registerWindow(const QString& formName, const QStringList& variables, Opener opener)
{
    // Registering a name again replaces its variables and opener.
    registry()[formName] = { variables, std::move(opener) };
}

bool isRegistered(const QString& formName) { return registry().count(formName) != 0; }

void openWindow(const QString& formName, QWidget* owner, const OpenArgs& args)
{
    const auto found = registry().find(formName);
    if (found == registry().end())
        throw platform::VbError(
            platform::vberr::InvalidProcedureCall, QStringLiteral("窗体%1不可用").arg(formName));
    for (auto it = args.cbegin(); it != args.cend(); ++it) {
        // Every argument is checked before anything opens, so a bad name leaves no window half set
        // up.
        if (!found->second.variables.contains(it.key()))
            throw platform::VbError(platform::vberr::InvalidProcedureCall,
                QStringLiteral("窗体%1没有变量%2").arg(formName, it.key()));
    }
    // A copy: the opener may register windows itself.
    const Opener opener = found->second.opener;
    opener(owner, args);
}

}
