#pragma once

#include "app/core/WindowKit.h"
#include "app/core/modMain.h"
#include "platform/ado/Engine.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace Ui {
class frmDrExcel;
}

// The import of drugs (PJ_Spxx) or insured persons (PJ_Chry) from Sheet1 of an Excel workbook.
// Target columns are bound to sheet columns by number in PJ_Sjdrtem, which holds the bindings of
// the current import only. Every sheet row becomes a new row with its mnemonic; then every category
// or village the table uses and its dictionary lacks is added to the dictionary. The rows and the
// dictionary pass are one transaction: an import either lands whole or leaves both as they were.
// After an import the opener's 导入刷新 refills its list and the window closes.
class frmDrExcel : public kit::Window {
    Q_OBJECT

public:
    explicit frmDrExcel(QWidget* parent = nullptr);
    ~frmDrExcel() override;

    void load() override;

    // Fills Combo1 with the current target's columns and selects the first.
    void 绑定();
    // Shows the bindings of PJ_Sjdrtem in Fg2.
    void 刷新();
    // Adds the item to the dictionary of that kind unless it is empty or already there. Runs on the
    // shared connection as it stands, so that it joins the import's transaction.
    void 更新村组(const QString& 名称, qint16 类别);

    void Option_Click(int index);
    void eButton1_Click();
    void eButton2_Click();
    void Fg2_DblClick();
    void eButton3_Click();

protected:
    // Closing leaves the shared connection open.
    void unload() override { }

private:
    struct Target {
        const char* table;
        std::vector<const char*> columns;
        // The column whose text gives the mnemonic, and the dictionary column and kind.
        const char* nameColumn;
        const char* dictionaryColumn;
        qint16 kind;
    };
    struct Binding {
        QString column;
        int sheetColumn = 0;
    };

    const Target& target() const;
    // The bindings as the table returns them; a column outside the target's list is refused.
    std::vector<Binding> readBindings();
    // Opens the workbook and reads Sheet1 into gXlsRs, first row as captions; throws naming the
    // file when it cannot be read.
    void openSheet(const QString& path);
    // Says what is wrong with a critical message and returns false when the import cannot run.
    bool checkBindings(const std::vector<Binding>& bindings);
    bool checkSheet(const std::vector<Binding>& bindings);
    void importRows(const std::vector<Binding>& bindings);
    void completeDictionary();

    std::unique_ptr<Ui::frmDrExcel> ui;
    int m_target = 0;
    QString m_path;
    // The sheet's column count as last shown; 0 before a workbook is shown.
    int m_sheetColumns = 0;
    // The sheet's rows converted to the bound columns' types, between the checks and the import.
    std::vector<platform::ado::Row> m_rows;
};
