#pragma once

#include <QString>
#include <QWidget>

class QMenu;
class frmKfhj;

// Holds the popup of the visit list; never shown itself. It lives and ends with its visit window.
class frmMenu : public QWidget {
    Q_OBJECT

public:
    explicit frmMenu(frmKfhj* visits);

    // The patient name popup item 0 hands to the search box.
    QString 传入a;

    // Opens the popup at the global position; the chosen item runs once the popup has closed.
    void popup(const QPoint& at);
    QMenu* mnu_tcbc() const { return m_menu; }
    void mnu_tcbcs_Click(int index);

private:
    frmKfhj* m_visits;
    QMenu* m_menu;
};
