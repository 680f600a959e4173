#pragma once

#include <QDialog>
#include <QDomDocument>
#include <QDomElement>
#include <QPointF>
#include <QSizeF>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGraphicsScene;
class QGraphicsView;
class QPlainTextEdit;
class QSpinBox;

namespace platform::report {

class DesignBand;
class DesignObject;

// A modest template designer: the bands and objects of the template's first page, selected,
// moved and resized with the mouse; a memo's text, font, alignment and frame edited at the side;
// memos and lines added and deleted. It edits the template's XML in place, so whatever it does
// not understand is written back as it was read.
class ReportDesigner : public QDialog {
    Q_OBJECT
public:
    explicit ReportDesigner(const QString& fileName, QWidget* parent = nullptr);
    ~ReportDesigner() override;

    bool saved() const { return m_saved; }
    bool modified() const { return m_modified; }
    QString loadError() const { return m_loadError; }

    // What the mouse and the side panel do, open to tests.
    bool selectObject(const QString& name);
    QString selectedObject() const;
    void moveSelection(const QPointF& delta);
    void resizeSelection(const QSizeF& size);
    void setSelectionText(const QString& text);
    void addMemo();
    void addLine();
    void deleteSelection();
    bool save();
    QStringList objectNames() const;

    // Called by the scene's objects when the mouse let go of them.
    void objectMoved(DesignObject* object);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void buildScene();
    void showProperties();
    void applyProperties();
    void changed();
    DesignObject* selection() const;
    DesignBand* bandAt(const QPointF& scenePos) const;
    QString uniqueName(const QString& prefix) const;
    DesignObject* addObject(const QString& tag, const QList<QPair<QString, QString>>& attributes);

    QString m_fileName;
    QDomDocument m_document;
    QDomElement m_page;
    QString m_loadError;
    bool m_modified = false;
    bool m_saved = false;
    bool m_updating = false;
    QGraphicsScene* m_scene = nullptr;
    QGraphicsView* m_view = nullptr;
    QList<DesignBand*> m_bands;
    QPlainTextEdit* m_text = nullptr;
    QComboBox* m_fontName = nullptr;
    QSpinBox* m_fontSize = nullptr;
    QCheckBox* m_bold = nullptr;
    QCheckBox* m_italic = nullptr;
    QComboBox* m_hAlign = nullptr;
    QCheckBox* m_frame[4] = {};
    QDoubleSpinBox* m_frameWidth = nullptr;
};

} // namespace platform::report
