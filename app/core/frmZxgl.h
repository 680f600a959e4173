#pragma once

#include "app/core/WindowKit.h"

#include <QDialog>
#include <QListWidget>
#include <QString>

#include <memory>

namespace Ui {
class frmZxgl;
}

// The item list of the dictionary window. It starts the drag of its selected item itself and
// accepts a drop only from that drag; what the drop does is the window's business.
class ZxglList : public QListWidget {
    Q_OBJECT

public:
    explicit ZxglList(QWidget* parent = nullptr);

signals:
    void dragStarted();
    // The drop point, in viewport coordinates.
    void dropped(const QPoint& pos);

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool m_dragging = false;
};

// The six small dictionaries (药品规格, 药品类别, 村组, 单位, 常用医嘱, 疾病名称), kept one at a
// time, and the picker that hands the selected item back to its opener when it closes.
//
// An opener sets Lbmc, frmUp and (for code 2) Upmod, then shows the window modally with itself as
// owner. On closing, Upzx finds the opener window by its objectName (frmYpgl, frmAEDyp, frmXNHry,
// frmCf, frmKfhj, frmAEDry), first among the owners and then among all windows, and hands the item
// to its box of the fixed name (txtZX_0, txtMz_7, ...) or has it reload its list lstLb, through
// the pick interfaces of the window kit. An opener that is not open is left alone.
class frmZxgl : public kit::Window {
    Q_OBJECT

public:
    // The dictionary name, one of the six; kept after the window closes.
    static QString Lbmc;
    // Hand-back code: where the selected item goes on closing; 0 nowhere. Reset on every close.
    static qint16 frmUp;
    // With code 2 only: the drug editor's box (1 category, 2 specification, 3 unit).
    static qint16 Upmod;

    explicit frmZxgl(QWidget* parent = nullptr);
    ~frmZxgl() override;

    // Loads the window for Lbmc. Throws platform::VbError when PJ_Zxlb holds no kind for Lbmc, so
    // that it is reported and nothing is shown.
    void load() override;
    bool showsAfterFailedLoad() const override { return false; }

    void 刷新杂项();
    void eCmdzx_Click(int index);
    void Upzx(qint16& sbUp, qint16& sbMod);

    void ListM_OLEStartDrag();
    // pos in ListM's viewport coordinates; a point outside the viewport appends.
    void ListM_OLEDragDrop(const QPoint& pos);

    qint16 kind() const { return m_kind; }

private:
    void addItem();
    void renameItem();
    void deleteItem();
    void unload() override;
    QString selectedText() const;
    int selectedIndex() const;
    // Makes the item of this text the selected one.
    void selectItem(const QString& text);
    // Shows the message and focuses the list when nothing is selected.
    bool requireSelection();
    // Asks for a name into m_name; true when it is neither cancelled, empty nor held by the kind.
    bool askName(const QString& title, const QString& defaultText);
    void renumber();

    std::unique_ptr<Ui::frmZxgl> ui;
    qint16 m_kind = 0;
    QString m_name;
    qint16 m_count = 0;
    qint16 m_code = 0;
    int m_dragIndex = -1;
};
