#include "app/core/frmDrExcel.h"

#include "ui_frmDrExcel.h"

#include "app/core/Gtpinyin.h"
#include "app/core/modChangyong.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/Transaction.h"
#include "platform/ui/Interaction.h"
#include "platform/vb/VbError.h"
#include "platform/xls/XlsError.h"
#include "platform/xls/XlsWriter.h"

#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;
using modMain::gConn;
using modMain::gRs;
using modMain::gRs2;
using modMain::gSql;
using modMain::gXlsConn;
using modMain::gXlsRs;
using platform::ado::Recordset;
using platform::ado::Statement;
using platform::ado::Value;
using platform::ui::MsgBox;
using platform::ui::vbCritical;

namespace {

// A statement read on the shared connection as it stands. Unlike OpenRs it lets a failure through
// to the caller, which must undo the import.
void openOnShared(modMain::RecordsetPtr& rs, const Statement& sql)
{
    rs = Recordset::create();
    rs->setCursorLocation(platform::ado::adUseClient);
    rs->Open(sql, gConn, platform::ado::adOpenStatic, platform::ado::adLockReadOnly);
}

// A cell that holds no value is stored as "00".
Value cellValue(const Value& cell)
{
    if (cell.isNull() || cell.isEmpty() || cell.str().isEmpty())
        return Value(u"00"_s);
    return cell;
}

}

const frmDrExcel::Target& frmDrExcel::target() const
{
    static const Target targets[] = {
        { "PJ_Spxx", { "类别", "学名", "规格", "单位", "售价", "进价", "产地", "拆包量", "报销" },
            "学名", "类别", 1 },
        { "PJ_Chry",
            { "姓名", "性别", "年龄", "出生日期", "联系方式", "医疗证号", "身份证号", "村组",
                "婚姻状况", "民族", "文化", "职业" },
            "姓名", "村组", 4 },
    };
    return targets[m_target];
}

frmDrExcel::frmDrExcel(QWidget* parent)
    : kit::Window(parent)
    , ui(std::make_unique<Ui::frmDrExcel>())
{
    ui->setupUi(this);
    kit::setFixedDialog(this);
    kit::keepCentredOnOwner(this);
    ui->Prg->setVisible(false);

    connect(ui->Option1, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            Option_Click(0);
    });
    connect(ui->Option2, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            Option_Click(1);
    });
    connect(ui->eButton1, &QPushButton::clicked, this, &frmDrExcel::eButton1_Click);
    connect(ui->eButton2, &QPushButton::clicked, this, &frmDrExcel::eButton2_Click);
    connect(ui->eButton3, &QPushButton::clicked, this, &frmDrExcel::eButton3_Click);
    connect(ui->Fg2, &platform::grid::FlexGrid::dblClick, this, &frmDrExcel::Fg2_DblClick);
}

frmDrExcel::~frmDrExcel() = default;

void frmDrExcel::load()
{
    Gtpinyin::InitLetterTables();
    {
        const QSignalBlocker block(ui->Option1);
        ui->Option1->setChecked(true);
    }
    Option_Click(0);
}

void frmDrExcel::Option_Click(int index)
{
    kit::trap(QString(), [&] {
        m_target = index;
        gSql = Statement(u"delete PJ_Sjdrtem from PJ_Sjdrtem"_s);
        modMain::OpenSqlRs();
        modMain::CloseRs(gRs);
        绑定();
        刷新();
    });
}

void frmDrExcel::绑定()
{
    ui->Combo1->clear();
    for (const char* column : target().columns)
        ui->Combo1->addItem(QString::fromUtf8(column));
    ui->Combo1->setCurrentIndex(0);
}

void frmDrExcel::刷新()
{
    gSql = Statement(u"select 数据库字段,对应的Excel列 from PJ_Sjdrtem"_s);
    modChangyong::CallAdo(ui->Fg2);
    modMain::CloseRs(gRs);
}

void frmDrExcel::openSheet(const QString& path)
{
    modMain::OpenExcel(path, 1);
    // The opener has reported why; this names the file the step gives up on.
    if (!gXlsConn || gXlsConn->State() != platform::ado::adStateOpen)
        throw platform::xls::XlsError(
            platform::xls::XlsError::FileAccess, u"无法打开Excel文件：%1"_s.arg(path));
    gXlsRs->setCursorLocation(platform::ado::adUseClient);
    gXlsRs->Open(Statement(u"select * from [Sheet1$]"_s), gXlsConn, platform::ado::adOpenStatic,
        platform::ado::adLockReadOnly);
}

void frmDrExcel::eButton1_Click()
{
    kit::trap(QString(), [&] {
        const QString path
            = platform::ui::GetOpenFileName(u"打开Excel文件"_s, u"Excel文件 (*.xls)|*.xls"_s);
        if (path.isEmpty())
            return;
        openSheet(path);
        ui->Fg->clear();
        ui->Fg->bind(std::shared_ptr<const Recordset>(gXlsRs));
        // The import reads the workbook the user has seen, not one that failed to open.
        m_path = path;
        m_sheetColumns = gXlsRs->fieldCount();
        modMain::CloseRs(gXlsRs);
    });
}

void frmDrExcel::eButton2_Click()
{
    kit::trap(QString(), [&] {
        const QString column = ui->Combo1->currentText();
        const int last = m_sheetColumns > 0 ? m_sheetColumns : platform::xls::MaxColumns;
        bool whole = false;
        const int number = ui->Text1->text().trimmed().toInt(&whole);
        if (!whole || number < 1 || number > last) {
            MsgBox(u"对应的Excel列应为1到%1之间的整数！"_s.arg(last), vbCritical);
            ui->Text1->setFocus();
            return;
        }
        gSql = Statement(u"select 数据库字段 from PJ_Sjdrtem where 数据库字段=?"_s, { column });
        modMain::OpenSqlRs();
        const bool held = !gRs->eof();
        modMain::CloseRs(gRs);
        if (held) {
            MsgBox(u"不能重复！"_s, vbCritical);
            return;
        }
        gSql = Statement(u"insert into PJ_Sjdrtem (数据库字段,对应的Excel列) values (?,?)"_s,
            { column, qint16(number) });
        modMain::OpenSqlRs();
        modMain::CloseRs(gRs);
        刷新();
    });
}

void frmDrExcel::Fg2_DblClick()
{
    kit::trap(QString(), [&] {
        const int row = ui->Fg2->row();
        if (row < 1 || row >= ui->Fg2->rows() || ui->Fg2->textMatrix(row, 0).isEmpty())
            return;
        gSql = Statement(
            u"delete from PJ_Sjdrtem where 数据库字段=?"_s, { ui->Fg2->textMatrix(row, 0) });
        modMain::OpenSqlRs();
        modMain::CloseRs(gRs);
        刷新();
    });
}

std::vector<frmDrExcel::Binding> frmDrExcel::readBindings()
{
    gSql = Statement(u"select 数据库字段,对应的Excel列 from PJ_Sjdrtem"_s);
    modMain::OpenSqlRs();
    std::vector<Binding> bindings;
    for (; !gRs->eof(); gRs->MoveNext())
        bindings.push_back({ gRs->Fields(0).value().str(), gRs->Fields(1).value().toInt() });
    modMain::CloseRs(gRs);
    return bindings;
}

bool frmDrExcel::checkBindings(const std::vector<Binding>& bindings)
{
    if (bindings.empty()) {
        MsgBox(u"请先绑定字段！"_s, vbCritical);
        return false;
    }
    const Target& t = target();
    QStringList offered;
    for (const char* column : t.columns)
        offered << QString::fromUtf8(column);
    QStringList bound;
    for (const Binding& b : bindings) {
        // The names go into the statement as identifiers: only the target's own columns may.
        if (!offered.contains(b.column)) {
            MsgBox(u"“%1”不是可导入的字段！"_s.arg(b.column), vbCritical);
            return false;
        }
        bound << b.column;
    }
    const QStringList required
        = m_target == 0 ? QStringList { u"学名"_s } : QStringList { u"姓名"_s, u"出生日期"_s };
    for (const QString& column : required) {
        if (!bound.contains(column)) {
            MsgBox(u"请绑定“%1”字段！"_s.arg(column), vbCritical);
            return false;
        }
    }
    return true;
}

bool frmDrExcel::checkSheet(const std::vector<Binding>& bindings)
{
    const int columns = gXlsRs->fieldCount();
    const int rows = gXlsRs->rowCount();
    if (rows == 0) {
        MsgBox(u"工作表Sheet1中没有数据，没有导入任何内容。"_s, platform::ui::vbInformation);
        return false;
    }
    for (const Binding& b : bindings) {
        if (b.sheetColumn < 1 || b.sheetColumn > columns) {
            MsgBox(u"“%1”对应的Excel列%2超出了工作表的列数（%3列）！"_s.arg(b.column)
                       .arg(b.sheetColumn)
                       .arg(columns),
                vbCritical);
            return false;
        }
    }
    std::vector<platform::ado::ColumnKind> kinds;
    for (std::size_t k = 0; k < bindings.size(); ++k)
        kinds.push_back(gRs->fieldKind(int(k)));
    m_rows.clear();
    m_rows.reserve(std::size_t(rows));
    for (int r = 0; r < rows; ++r) {
        platform::ado::Row row;
        row.reserve(bindings.size());
        for (std::size_t k = 0; k < bindings.size(); ++k) {
            const Value value = cellValue(gXlsRs->value(r, bindings[k].sheetColumn - 1));
            try {
                row.push_back(platform::ado::coerceToColumn(value, kinds[k]));
            } catch (const std::exception&) {
                // The sheet's first row holds the captions: data rows count from row 2.
                MsgBox(u"Excel第%1行第%2列的“%3”不能导入到“%4”字段！"_s.arg(r + 2)
                           .arg(bindings[k].sheetColumn)
                           .arg(value.str(), bindings[k].column),
                    vbCritical);
                m_rows.clear();
                return false;
            }
        }
        m_rows.push_back(std::move(row));
    }
    return true;
}

void frmDrExcel::eButton3_Click()
{
    kit::trap(QString(), [&] {
        if (m_path.isEmpty()) {
            MsgBox(u"请先打开Excel文件！"_s, vbCritical);
            return;
        }
        const std::vector<Binding> bindings = readBindings();
        if (!checkBindings(bindings))
            return;

        const Target& t = target();
        QStringList names;
        for (const Binding& b : bindings)
            names << b.column;
        // Read for the columns' types only; the rows are added by statement.
        gSql = Statement(u"select "_s + names.join(u',') + u",助记符 from "_s
            + QString::fromUtf8(t.table) + u" where 1=0"_s);
        modMain::OpenSqlRs();
        openSheet(m_path);
        if (!checkSheet(bindings)) {
            modMain::CloseRs(gXlsRs);
            modMain::CloseRs(gRs);
            return;
        }

        ui->Prg->setVisible(true);
        {
            // Rolled back unless committed, so a failure part-way (a full disk, a refused row)
            // leaves the table and the dictionaries as they were, and running the import again
            // does not add its first rows twice.
            platform::ado::Transaction transaction(gConn);
            importRows(bindings);
            completeDictionary();
            transaction.commit();
        }
        ui->Prg->setValue(0);
        ui->Prg->setVisible(false);
        modMain::CloseRs(gRs);
        MsgBox(u"导入完成！"_s, platform::ui::vbInformation);
        modMain::CloseRs(gXlsRs);

        // The list window of the imported table refills itself; another opener is left alone.
        const QString list = m_target == 0 ? u"frmYpgl"_s : u"frmXNHry"_s;
        if (auto* opener = kit::pickTarget<kit::ImportRefreshTarget>(this)) {
            if (auto* w = dynamic_cast<QWidget*>(opener); w && w->objectName() == list)
                opener->导入刷新();
        }
        accept();
    });
    if (!ui->Prg->isHidden()) {
        ui->Prg->setValue(0);
        ui->Prg->setVisible(false);
    }
    m_rows.clear();
    if (gRs && gRs->State() == platform::ado::adStateOpen)
        modMain::CloseRs(gRs);
}

void frmDrExcel::importRows(const std::vector<Binding>& bindings)
{
    const Target& t = target();
    QStringList columns;
    int name = -1;
    int birth = -1;
    for (std::size_t k = 0; k < bindings.size(); ++k) {
        columns << bindings[k].column;
        if (bindings[k].column == QString::fromUtf8(t.nameColumn))
            name = int(k);
        if (m_target == 1 && bindings[k].column == u"出生日期")
            birth = int(k);
    }
    columns << u"助记符"_s;
    const int perRow = int(columns.size());
    const QString placeholders = u'(' + QString(u"?,"_s).repeated(perRow - 1) + u"?)"_s;
    // Rows go in several to a statement, within the engine's limit of 999 parameters.
    const int perStatement = std::max(1, 999 / perRow);
    const QString head = u"insert into "_s + QString::fromUtf8(t.table) + u" ("_s
        + columns.join(u',') + u") values "_s;

    const int rows = int(m_rows.size());
    ui->Prg->setMaximum(rows);
    ui->Prg->setValue(0);
    for (int first = 0; first < rows; first += perStatement) {
        const int count = std::min(perStatement, rows - first);
        std::vector<Value> params;
        params.reserve(std::size_t(count * perRow));
        for (int r = first; r < first + count; ++r) {
            platform::ado::Row& row = m_rows[std::size_t(r)];
            if (birth >= 0)
                row[std::size_t(birth)] = Value(row[std::size_t(birth)].toDate().date());
            const QString mnemonic = Gtpinyin::GetInitials(row[std::size_t(name)].str());
            for (Value& v : row)
                params.push_back(std::move(v));
            params.push_back(Value(mnemonic));
        }
        QStringList values;
        for (int i = 0; i < count; ++i)
            values << placeholders;
        gConn->Execute(Statement(head + values.join(u','), std::move(params)));
        ui->Prg->setValue(first + count);
    }
    m_rows.clear();
}

namespace {

// SQLite's NOCASE, which the dictionary's names compare by, folds the ASCII letters only.
QString nocaseKey(const QString& name)
{
    QString key = name;
    for (QChar& c : key)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return key;
}

// The numbering of new dictionary items: the code after that of the last stored row of the whole
// table, the order after the kind's items. Read once and counted up, it numbers a pass of many new
// names as adding them one by one does, without reading the dictionary again for each.
struct DictionaryNumbering {
    qint16 code = 1;
    qint16 order = 1;
    QSet<QString> held; // the kind's names, as NOCASE compares them
    std::vector<Value> pending; // items numbered and not yet stored, four values each
};

DictionaryNumbering readNumbering(modMain::RecordsetPtr& rs, qint16 kind)
{
    DictionaryNumbering n;
    openOnShared(rs, Statement(u"select 代码 from PJ_Zaxiang"_s));
    if (!rs->eof()) {
        rs->MoveLast();
        n.code = Value(rs->Fields(0).value().toDouble() + 1).toInt();
    }
    modMain::CloseRs(rs);
    openOnShared(rs, Statement(u"select 名称 from PJ_Zaxiang where 类别=?"_s, { kind }));
    int items = 0;
    for (; !rs->eof(); rs->MoveNext(), ++items)
        n.held.insert(nocaseKey(rs->Fields(0).value().str()));
    modMain::CloseRs(rs);
    n.order = qint16(items + 1);
    return n;
}

// Stores the items numbered so far, several to a statement within the engine's 999 parameters.
void storeItems(DictionaryNumbering& n)
{
    if (n.pending.empty())
        return;
    const int rows = int(n.pending.size() / 4);
    QStringList values;
    for (int i = 0; i < rows; ++i)
        values << u"(?,?,?,?)"_s;
    gConn->Execute(
        Statement(u"insert into PJ_Zaxiang (排序,名称,类别,代码) values "_s + values.join(u','),
            std::move(n.pending)));
    n.pending.clear();
}

void addItem(DictionaryNumbering& n, const QString& name, qint16 kind)
{
    if (name.isEmpty() || n.held.contains(nocaseKey(name)))
        return;
    for (Value v : { Value(n.order), Value(name), Value(kind), Value(n.code) })
        n.pending.push_back(std::move(v));
    if (n.pending.size() >= 4 * 249)
        storeItems(n);
    n.held.insert(nocaseKey(name));
    n.code = qint16(n.code + 1);
    n.order = qint16(n.order + 1);
}

}

void frmDrExcel::completeDictionary()
{
    const Target& t = target();
    modMain::RecordsetPtr walk;
    openOnShared(walk,
        Statement(u"select "_s + QString::fromUtf8(t.dictionaryColumn) + u" from "_s
            + QString::fromUtf8(t.table)));
    ui->Prg->setValue(0);
    ui->Prg->setMaximum(walk->rowCount());
    DictionaryNumbering numbering = readNumbering(gRs2, t.kind);
    int done = 0;
    for (; !walk->eof(); walk->MoveNext()) {
        addItem(numbering, walk->Fields(0).value().str(), t.kind);
        ui->Prg->setValue(++done);
    }
    storeItems(numbering);
    walk->Close();
}

void frmDrExcel::更新村组(const QString& 名称, qint16 类别)
{
    if (名称.isEmpty())
        return;
    DictionaryNumbering numbering = readNumbering(gRs2, 类别);
    addItem(numbering, 名称, 类别);
    storeItems(numbering);
}
