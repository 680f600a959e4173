#pragma once

#include <QString>
#include <QWidget>

class QMenu;

// What the visit list's popup does to the list's current row, by the window that lists the
// visits.
class VisitRowActions {
public:
    virtual ~VisitRowActions() = default;
    // 患者姓名 of the current row.
    virtual QString rowPatient() const = 0;
    // Lists only this patient's visits, the name shown in the search box.
    virtual void listPatient(const QString& name) = 0;
    virtual void printRowSheet() = 0;
    virtual void showPatientYear() = 0;
    virtual void showRowDetail() = 0;
    virtual void exportRow() = 0;
    virtual void deleteRow() = 0;
};

// Holds the popup of the visit list; never shown itself. It lives and ends with its visit window.
class frmMenu : public QWidget {
    Q_OBJECT

public:
    frmMenu(QWidget* owner, VisitRowActions* visits);

    // The patient name popup item 0 hands to the search box.
    QString 传入a;

    // Opens the popup at the global position; the chosen item runs once the popup has closed.
    void popup(const QPoint& at);
    QMenu* mnu_tcbc() const { return m_menu; }
    void mnu_tcbcs_Click(int index);

private:
    VisitRowActions* m_visits;
    QMenu* m_menu;
};
