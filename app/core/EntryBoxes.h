#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QLineEdit;
class QWidget;

namespace kit {

// The text-box array of an editor (txtZX_0, txtZX_1, ...) and what its boxes do by themselves:
// the mnemonic filled from the name while it is typed, the whole text selected on entering a box,
// a dictionary picker opened by a click, Enter moving on to the next box, and the check that the
// required boxes are filled.
class EntryBoxes : public QObject {
    Q_OBJECT

public:
    EntryBoxes(QWidget* form, const QString& prefix);

    QLineEdit* operator[](int index) const;
    const std::vector<QLineEdit*>& boxes() const { return m_boxes; }

    // Whenever the name box holds two or more characters, the initials box holds their mnemonic;
    // a shorter name leaves it as it is. Hand edits of the initials box stay until the name
    // changes again.
    void fillInitials(int nameBox, int initialsBox);
    // Entering any box selects the whole text of boxes first to last, under the label.
    void selectOnEntry(int first, int last, const QString& label);
    // A click in the box runs the action (a picker), under the empty label.
    void onClick(int box, std::function<void()> action);
    // Enter in a box from first to last is swallowed; from a box before last it moves the focus to
    // the next box by index.
    void enterMovesOn(int first, int last);

    // The first empty box from first to last gets "内容填写有误！" and the mark; false then.
    bool requireFilled(int first, int last) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int indexOf(QObject* box) const;
    void selectRange();

    std::vector<QLineEdit*> m_boxes;
    int m_selectFirst = -1;
    int m_selectLast = -1;
    QString m_selectLabel;
    int m_enterFirst = -1;
    int m_enterLast = -1;
};

}
