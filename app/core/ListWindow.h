#pragma once

#include "app/core/BoundList.h"
#include "app/core/WindowKit.h"
#include "platform/ado/Statement.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

class QListWidgetItem;

namespace Ui {
class ListWindow;
}

namespace kit {

// What one list of the list-window pattern is: its captions, its table and columns, the dictionary
// kind that groups it, the columns the quick search looks in, and its delete guard.
struct ListSpec {
    QString formName;
    QString caption;
    QString groupFrame; // framLeft
    QString listFrame; // framRight
    QString groupButton; // cmdLb
    QString searchTip; // txtCzxx
    QString table;
    // The grid's columns in order, the first the record's number (编号).
    QString columns;
    QString groupColumn;
    QStringList searchColumns;
    qint16 groupKind = 0;
    // The dictionary that cmdLb opens and the hand-back code that has it reload lstLb.
    QString groupDictionary;
    qint16 groupHandBack = 0;
    // The first rows by number that the picker modes list at loading.
    int pickerRows = 0;
    QString totalsLabel;
    QString exportName;
    // After the clinic's name.
    QString printTitle;
    // Rows that refer to the record (its number bound to "?"): while there is one it is not
    // deleted, and the refusal says why.
    QString usageQuery;
    QString refusal;
    // Whether 修改(&E) in a picker mode picks, as a double-click does, instead of editing.
    bool editButtonPicks = false;
};

// A list window: the group list (a dictionary kind) with its dictionary button on the left; the
// button row (add, edit, delete, import, export, print, exit), the quick search and the bound grid
// with its totals row on the right. Its picker modes hand the current row back to the opener. The
// drug catalogue and the register are two of these; each adds its editor and its hand-backs.
class ListWindow : public Window, public ImportRefreshTarget {
    Q_OBJECT

public:
    ~ListWindow() override;

    // 0 manages the list; the picker modes are the window's own. Set by the opener before load,
    // reset when the window closes.
    qint16 PJ_Lx = 0;

    QString loadLabel() const override;

    // The group list and the whole list again, after the Excel import.
    void 导入刷新() override;

    void cmdLb_Click();
    // In management mode edits the current row, in a picker mode hands it back; on the header or
    // the totals row nothing happens.
    void Fg_DBlClick();
    void cmdMLr_Click(int index);
    void lstLb_Click(QListWidgetItem* item);
    void txtCzxx_Change();

    const BoundList& list() const { return m_list; }

protected:
    // The mode goes back to 0 and the shared connection is closed.
    void unload() override;

    ListWindow(QWidget* owner, ListSpec spec);

    // The whole list, or its first `limit` rows by number.
    void fillAll(int limit = 0);
    // As the window lists at loading: the whole list, or in a picker mode its first rows.
    void fillFirst();
    void fillGroups();
    // The number in the first column of the current row.
    qint32 currentId() const;
    QString currentText(int col) const;

    // The list as it is to be shown after a delete, an import or an editor's save.
    virtual void refreshAfterChange() = 0;
    virtual void addRecord() = 0;
    // The current row is a data row.
    virtual void editRecord() = 0;
    virtual void pick(qint16 mode) = 0;

    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillWhere(const platform::ado::Statement& condition);
    void deleteRecord();
    void arrange();

    std::unique_ptr<Ui::ListWindow> ui;
    ListSpec m_spec;
    BoundList m_list;
};

// A LIKE pattern that finds the text anywhere, its own % and _ taken as plain characters; for
// "column like ? escape '\'".
QString containsPattern(const QString& text);

}
