// Windows of the administration core under the SQL Server storage, against a recording server:
// what they send, and what the server's answers make of it.
#include "RecordingServer.h"
#include "TempInstall.h"
#include "WindowTest.h"
#include "app/Windows.h"
#include "app/core/frmAEDry.h"
#include "app/core/frmSjql.h"
#include "app/core/modMain.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/TestScript.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using platform::ado::Column;
using platform::ado::ColumnKind;
using platform::ado::QueryResult;
using platform::ado::Statement;
using platform::ui::TestScript;
using testkit::child;
namespace ui = platform::ui;

namespace {

class SqlServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pellora::registerWindows();
        RecordingServer::install();
        RecordingServer::state() = {};
        modMain::gDbType = 1;
        modMain::gSqlIP = u"recording"_s;
        modMain::gSqlName = u"卫生室"_s;
        modMain::gSqlUser = u"sa"_s;
        modMain::gSqlPass = u"pw"_s;
    }
    void TearDown() override
    {
        modMain::CloseRs(modMain::gRs);
        modMain::CloseDb();
        modMain::gDbType = 0;
        modMain::gSqlIP.clear();
    }

    TempInstall inst;
};

}

// The storage settings live only in the local file; the clean-up reaches the server without
// asking it for them, and empties the ticked groups there in one transaction.
TEST_F(SqlServerTest, CleanUpNeverAsksTheServerForTheLocalSettings)
{
    frmSjql w;
    w.show();
    child<QCheckBox>(&w, "Check1")->setChecked(true);
    child<QCheckBox>(&w, "Check4")->setChecked(true);
    TestScript script;
    script.answer(ui::vbYes, u"您确认要清理软件信息吗？"_s);
    script.answer(ui::vbOK, u"任务完成！"_s);
    child<QPushButton>(&w, "cmdYs")->click();
    EXPECT_EQ(script.pending(), 0);
    EXPECT_EQ(script.boxes().size(), 2);
    EXPECT_FALSE(w.isVisible());

    const RecordingServer::State& server = RecordingServer::state();
    for (const QString& text : server.texts())
        EXPECT_FALSE(text.contains(u"PJ_Sys"_s, Qt::CaseInsensitive)) << text.toStdString();
    QStringList deletes;
    for (const RecordingServer::Sent& s : server.sent) {
        if (s.statement.text.startsWith(u"delete"_s)) {
            deletes << s.statement.text;
            EXPECT_TRUE(s.inTransaction) << s.statement.text.toStdString();
        }
    }
    EXPECT_EQ(deletes,
        (QStringList { u"delete PJ_Spxx  from PJ_Spxx"_s, u"delete PJ_mzjl  from PJ_mzjl"_s,
            u"delete PJ_Sfjl from PJ_Sfjl"_s }));
    EXPECT_EQ(server.commits, 1);
}

// A sheet imported twice leaves two persons alike in every field the editor shows. Changing one
// of them writes it back by its number; found by its values, both would match and the change
// would be refused.
TEST_F(SqlServerTest, ThePersonEditorWritesOneOfTwoLikePersonsBackByItsNumber)
{
    const QStringList fields = { u"村组"_s, u"姓名"_s, u"助记符"_s, u"性别"_s, u"年龄"_s,
        u"出生日期"_s, u"身份证号"_s, u"医疗证号"_s, u"联系方式"_s };
    const QStringList values = { u"东村"_s, u"张三"_s, u"ZS"_s, u"男"_s, u"30"_s, u"1994-01-01"_s,
        u"610101199401010011"_s, u"A001"_s, u"139"_s };
    RecordingServer::State& server = RecordingServer::state();
    // Persons 7 and 8 hold the same values; the editor opens person 8.
    server.answer = [&](const Statement& s) {
        QueryResult r;
        if (!s.text.contains(u"PJ_Chry"_s))
            return r;
        r.hasRows = true;
        r.table = u"PJ_Chry"_s;
        for (const QString& f : fields)
            r.columns.push_back(
                { f, f == u"年龄"_s ? ColumnKind::Integer16 : ColumnKind::Text, {}, f });
        platform::ado::Row row(values.begin(), values.end());
        row[4] = 30;
        if (s.text.contains(u"$IDENTITY"_s)) {
            r.columns.push_back({ u"编号"_s, ColumnKind::Integer32, u"INT IDENTITY"_s, u"编号"_s });
            row.push_back(8);
        }
        r.rows = platform::ado::Rows(int(r.columns.size()));
        r.rows.push_back(row);
        return r;
    };
    server.changed = [](const Statement& s) -> qint64 {
        if (!s.text.startsWith(u"UPDATE"_s))
            return 1;
        return s.text.endsWith(u" AND [编号]=?"_s) && s.params.back().toInt() == 8 ? 1 : 2;
    };

    frmAEDry editor;
    editor.frmUp = 1;
    editor.Upmod = 8;
    editor.load();
    editor.show();
    EXPECT_EQ(child<QLineEdit>(&editor, "txtZX_1")->text(), u"张三"_s);
    child<QLineEdit>(&editor, "txtZX_8")->setText(u"13800000000"_s);
    TestScript script;
    script.answer(ui::vbOK, u"数据修改成功!"_s);
    child<QPushButton>(&editor, "eButOK")->click();
    EXPECT_EQ(script.pending(), 0);
    EXPECT_EQ(script.boxes().size(), 1);
    EXPECT_FALSE(editor.isVisible());

    QList<Statement> updates;
    for (const RecordingServer::Sent& s : server.sent)
        if (s.statement.text.startsWith(u"UPDATE"_s))
            updates << s.statement;
    ASSERT_EQ(updates.size(), 1);
    // The number, after the values the editor read in the columns it writes.
    EXPECT_TRUE(updates[0].text.endsWith(u" AND [编号]=?"_s)) << updates[0].text.toStdString();
    EXPECT_EQ(updates[0].params.back().toInt(), 8);
    bool written = false;
    for (const platform::ado::Value& v : updates[0].params)
        written = written || v.toString() == u"13800000000"_s;
    EXPECT_TRUE(written);
    EXPECT_EQ(server.rollbacks, 0);
}
