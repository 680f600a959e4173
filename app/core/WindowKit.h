#pragma once

#include "app/core/Trap.h"
#include "platform/ui/Interaction.h"

#include <QAbstractButton>
#include <QDialog>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;

namespace platform::ado {
class Recordset;
struct Statement;
}

// What every window of the program is built from: the failure trap its handlers run under, its
// control arrays, the way an opener loads and shows it, the registry through which windows open
// each other without including each other, and the small interfaces a picker hands its pick back
// through.
namespace kit {

// The children of form named prefix_0, prefix_1, ... as a control array: element i is the child
// named prefix_i, null where the form has no such child. The array is as long as the highest
// index found plus one.
template <typename T> std::vector<T*> controlArray(const QWidget* form, const QString& prefix)
{
    std::vector<T*> array;
    const QString head = prefix + u'_';
    for (T* child : form->findChildren<T*>()) {
        const QString name = child->objectName();
        if (!name.startsWith(head))
            continue;
        bool ok = false;
        const int index = name.mid(head.size()).toInt(&ok);
        if (!ok || index < 0)
            continue;
        if (std::size_t(index) >= array.size())
            array.resize(std::size_t(index) + 1, nullptr);
        array[std::size_t(index)] = child;
    }
    return array;
}

// A dialog of fixed size with a title bar and, when closable, a close box: no minimise or maximise
// box under any window manager, kept above its owner.
void setFixedDialog(QWidget* dialog, bool closable = true);

// Centres the window on its owner when it shows, and again while it is shown whenever the owner
// moves or changes size (an owner maximised by the window manager after the window opened).
void keepCentredOnOwner(QWidget* window);

// A password box: every character shows as "*", whatever the style would draw.
void maskWithStars(QLineEdit* box);

// Wires the clicks of a button array to one handler that takes the index.
void onClicked(
    const std::vector<QAbstractButton*>& buttons, const std::function<void(int)>& handler);

// The click of a control that has none of its own (a text box that opens a picker): the left
// button released over it. The handler runs before the control sees the release, and may open a
// modal window.
void onClick(QWidget* control, const std::function<void()>& handler);

// The control getting the focus, whatever gave it.
void onFocusIn(QWidget* control, const std::function<void()>& handler);

// The item chosen from a list box's list: -1 for none, and for an editable box whose text was
// typed over the choice (the box keeps the index of the item last chosen).
int chosenIndex(const QComboBox* box);

// A value label of fixed width that shows a long value ending in "…" with the whole value as its
// tooltip; its text stays the whole value.
void elideWithToolTip(QLabel* label);

// A picker's hand-back of a dictionary item: the item's text goes into the opener's box of that
// name.
class TextPickTarget {
public:
    virtual ~TextPickTarget() = default;
    virtual void takeText(const QString& control, const QString& text) = 0;
};

// A dictionary window that changed a kind the opener lists: the opener's list of that name is
// refilled with the kind's items.
class ListReloadTarget {
public:
    virtual ~ListReloadTarget() = default;
    virtual void reloadList(const QString& control, qint16 kind) = 0;
};

// The drug catalogue's pick: the drug's number and name.
class DrugPickTarget {
public:
    virtual ~DrugPickTarget() = default;
    virtual void takeDrug(qint32 id, const QString& name) = 0;
};

// The register's pick for a visit: the insured person's number.
class PatientPickTarget {
public:
    virtual ~PatientPickTarget() = default;
    virtual void takePatient(qint32 id) = 0;
};

// The templates editor's pick: the template's number.
class TemplatePickTarget {
public:
    virtual ~TemplatePickTarget() = default;
    virtual void takeTemplate(qint32 id) = 0;
};

// A list window that the Excel import refills once it has imported rows into its table.
class ImportRefreshTarget {
public:
    virtual ~ImportRefreshTarget() = default;
    virtual void 导入刷新() = 0;
};

// The one open window of that name: the owner chain of `from` first, then every top-level window.
QWidget* findWindow(const QWidget* from, const QString& name);
std::vector<QWidget*> topLevelWindows();

// The nearest window in the owner chain of the picker that takes picks of this kind, then any
// top-level window that does; null when none is open.
template <typename Target> Target* pickTarget(const QWidget* picker)
{
    for (QWidget* w = picker ? picker->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* t = dynamic_cast<Target*>(w))
            return t;
    }
    for (QWidget* w : topLevelWindows()) {
        if (w != picker)
            if (auto* t = dynamic_cast<Target*>(w))
                return t;
    }
    return nullptr;
}

// A window of the program. Its constructor builds the controls and never fails; its data are read
// by load(), which the opener runs under the window's load label. Every way of closing it (a
// button, the close box, Escape) unloads it, once.
class Window : public QDialog, public TextPickTarget, public ListReloadTarget {
public:
    explicit Window(QWidget* owner = nullptr);
    ~Window() override;

    virtual void load() { }
    // The label a failed load is reported under.
    virtual QString loadLabel() const { return {}; }
    // Whether the window still shows after its load failed.
    virtual bool showsAfterFailedLoad() const { return true; }
    // Whether a load that ran to its end left something to show; false when it told the user why
    // there is nothing (the window then closes unshown).
    virtual bool showsAfterLoad() const { return true; }

    // By default a pick goes into the window's box of that name, and a list of that name is
    // refilled with the kind's dictionary items.
    void takeText(const QString& control, const QString& text) override;
    void reloadList(const QString& control, qint16 kind) override;

    void done(int result) override;

protected:
    // What closing the window does first; by default the shared connection is closed (CloseDb).
    // A failure is reported and the window closes all the same.
    virtual void unload();

private:
    bool m_unloaded = false;
};

// The row an editor loaded, kept open from its load to its save. The save writes back through the
// record set the load read, so that the write finds the row only while it still holds what the
// editor showed: another station's change made meanwhile is refused, not overwritten. An editor
// whose load did not run to its end never writes: its boxes hold what it never read, and a save
// would put them over what is stored.
class LoadedRow {
public:
    // The load of a stored row ran to its end: takes over modMain::gRs, the record set the row was
    // read through. It is kept by the editor, not in gRs, which the pickers the editor opens
    // replace.
    void keep();
    // The load of an editor that adds a row ran to its end; there is no stored row to keep.
    void keepNew();
    // The save of a stored row: the kept record set. Null when the save was refused (with a
    // message) because the load did not keep a row.
    platform::ado::Recordset* row();
    // The save of a new row: sql, which selects none, opened afresh and kept; the caller adds the
    // row. Null when the save was refused (with a message) because the load did not run to its
    // end.
    platform::ado::Recordset* newRow(const platform::ado::Statement& sql);
    // Closes the row once written; a failure is reported.
    void close();

private:
    std::shared_ptr<platform::ado::Recordset> m_rs;
    bool m_loaded = false;
};

// Loads the window under its label, then shows it modally unless the load failed and the window
// does not show after that; once it has closed, the keyboard goes back to its owner
// (platform::ui::execModal). Returns whether it was shown.
template <typename W> bool openModal(W& window)
{
    const bool loaded = trap(window.loadLabel(), [&] { window.load(); });
    if (loaded ? !window.showsAfterLoad() : !window.showsAfterFailedLoad())
        return false;
    platform::ui::execModal(window);
    return true;
}

// What an opener sets in the window before showing it: its public variables by name
// ("PJ_Lx", "Lbmc", "frmUp", ...).
using OpenArgs = QHash<QString, QVariant>;
using Opener = std::function<void(QWidget* owner, const OpenArgs& args)>;

// Windows are registered by the program's entry (app/) with the variables an opener may set, and
// opened by name, so that no window includes a window of another subsystem.
void registerWindow(const QString& formName, const QStringList& variables, Opener opener);
bool isRegistered(const QString& formName);
// Opens the registered window modally over owner and returns when it has closed. An unknown name
// or a variable the window does not declare is a failure (VbError 5) for the caller's trap, and
// nothing opens: a misspelt variable would otherwise leave the window in its default mode without
// a word.
void openWindow(const QString& formName, QWidget* owner, const OpenArgs& args = {});

// The usual opener of a window class: set its variables, load, show.
template <typename W> Opener modalOpener(std::function<void(W&, const OpenArgs&)> setup = {})
{
    return [setup](QWidget* owner, const OpenArgs& args) {
        W window(owner);
        if (setup)
            setup(window, args);
        openModal(window);
    };
}

}
