#include "app/prescribing/PrintCfq.h"

#include "app/core/WindowKit.h"
#include "app/core/modMain.h"
#include "platform/ado/RecordsetDispatch.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Runtime.h"
#include "platform/com/Variant.h"
#include "platform/vb/VbError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <vector>

using platform::ado::Statement;
using platform::com::CallResult;
using platform::com::ComPtr;
using platform::com::IDispatch;
using platform::com::Variant;

namespace modMain {

ComPtr<IDispatch> gReport;

namespace {

    // What VB's CreateObject raises when a class cannot be made.
    constexpr long kCannotCreateObject = 429;

    // Data sets "a", "b" and "c", in slot order. The visit number is bound as a parameter.
    Statement visitStatement(const QString& visitNo)
    {
        return Statement(
            QStringLiteral("select 患者姓名,性别,年龄,合疗帐号,村组,身份证号,患者电话,疾病名称,"
                           "一般诊疗费,诊疗费报销,药品费用,合规费用,药品报销,"
                           "(诊疗费报销+药品报销) as 门诊统筹补偿,个人自付总额,就诊日期,复诊,"
                           "输液观察,门诊编号 from PJ_mzjl where 门诊编号=?"),
            { visitNo });
    }

    Statement linesStatement(const QString& visitNo)
    {
        return Statement(
            QStringLiteral("select 药品名称,规格,单位,剂量,拆包,医嘱,单价,小计,药品编号,报销 "
                           "from PJ_Sfjl where 门诊编号=? order by 编号"),
            { visitNo });
    }

    Statement clinicStatement()
    {
        return Statement(
            QStringLiteral("select 门诊名称,医师,药师,处方笺抬头 from PJ_Conn where 编号=1 "));
    }

    // The server goes before the application does: its host window is a widget.
    void releaseReportAtExit()
    {
        static const bool added = [] {
            qAddPostRoutine([] { gReport.reset(); });
            return true;
        }();
        Q_UNUSED(added);
    }

    // A failed late call raises what VB raises for it: the server's own number and text when the
    // method failed, else the dispatch layer's.
    void call(const char* method, std::vector<Variant> args = {})
    {
        const CallResult r = platform::com::callByName(
            gReport.get(), QString::fromLatin1(method), std::move(args));
        if (platform::com::SUCCEEDED(r.hr))
            return;
        if (r.hr == platform::com::DISP_E_EXCEPTION)
            throw platform::VbError(r.excep.scode != 0 ? long(r.excep.scode) : long(r.hr),
                r.excep.bstrDescription, r.excep.bstrSource);
        throw platform::VbError(long(r.hr), platform::com::systemMessage(r.hr));
    }

    // A path as the shell takes it in a command the user is asked to type.
    QString shellWord(const QString& path)
    {
        const bool plain = !path.isEmpty() && std::all_of(path.begin(), path.end(), [](QChar c) {
            return c.unicode() > 127 || c.isLetterOrNumber()
                || QStringLiteral("_./:@%+=,-").contains(c);
        });
        if (plain)
            return path;
        QString quoted = path;
        quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
        return QLatin1Char('\'') + quoted + QLatin1Char('\'');
    }

    // What the user can do when the registered report server's file is gone. An installation
    // holds the program and its server, not the registration tool; the installer it came from
    // copies the server in and registers it.
    QString advice(const QString& folder, const QString& ownServer)
    {
        const QString update = QStringLiteral("pellora-install --update ") + shellWord(folder);
        if (!QFileInfo::exists(ownServer))
            return QStringLiteral("本安装的报表服务器文件 %1 不存在。"
                                  "请用安装程序把本安装更新完整：%2")
                .arg(ownServer, update);
        return QStringLiteral("报表服务器的注册指向的文件已不存在，本安装的报表服务器 %1 "
                              "未能替它注册。请用安装程序重新注册本安装的报表服务器：%2")
            .arg(ownServer, update);
    }

    // The record set of a data set: on the shared connection as it is, or on a new one when a
    // picker closed it since the last query.
    void openDataSet(RecordsetPtr& rs, const Statement& sql)
    {
        if (gConn && gConn->State() == platform::ado::adStateOpen)
            OpenRs(rs, sql);
        else
            OpenDb(sql, rs, gDbType);
    }

}

void PrintCfq(
    const QString& visitNo, qint16 printKind, const QString& templateFile, qint16 printDialog)
{
    RecordsetPtr data[3];
    const bool printed = kit::trap(QStringLiteral("打印处方签"), [&] {
        ComPtr<IDispatch> report;
        // A registration left by another installation that has since gone is taken over by this
        // installation's own server.
        const QFileInfo program(ProgramFolder());
        const QString folder = program.canonicalFilePath().isEmpty() ? program.absoluteFilePath()
                                                                     : program.canonicalFilePath();
        const QString ownServer = QDir(folder).filePath(QStringLiteral("libVexaprint.so"));
        const platform::com::HRESULT hr = platform::com::CreateObjectWithOwnServer(
            QStringLiteral("Vexaprint.Vexa_Fr"), ownServer, report);
        if (platform::com::FAILED(hr)) {
            platform::com::ExcepInfo info;
            platform::com::fillExcepInfo(hr, info);
            QString text = QStringLiteral("ActiveX 部件不能创建对象：") + info.bstrDescription;
            if (hr == platform::com::ERROR_MOD_NOT_FOUND_HR)
                text += QStringLiteral("\r\n") + advice(folder, ownServer);
            throw platform::VbError(kCannotCreateObject, text);
        }
        releaseReportAtExit();
        gReport = report;

        call("MCreate", { Variant(std::int16_t(0)) });
        call("MClearAll");
        const Statement statements[3]
            = { visitStatement(visitNo), linesStatement(visitNo), clinicStatement() };
        const char16_t* names[3] = { u"a", u"b", u"c" };
        for (int n = 0; n < 3; ++n) {
            openDataSet(data[n], statements[n]);
            // The server keeps its own reference to the record set until MClose.
            const ComPtr<IDispatch> rs = platform::ado::recordsetDispatch(data[n]);
            IDispatch* raw = rs.get();
            call("MSetData",
                { Variant(std::int16_t(n + 1)), Variant::byRef(&raw), Variant(names[n]),
                    Variant(std::int16_t(0)), Variant(u""), Variant(u"") });
        }

        gAppPath = ProgramFolder().trimmed();
        if (!gAppPath.endsWith(QLatin1Char('/')))
            gAppPath += QLatin1Char('/');
        qint16 kind = printKind;
        qint16 dialog = printDialog;
        call("MPrintReport",
            { Variant::byRef(&kind), Variant::byRef(&dialog), Variant(std::int16_t(0)),
                Variant(gAppPath + QStringLiteral("template/") + templateFile), Variant(u"") });
        call("MClose");
        gReport.reset();
    });
    if (!printed)
        return;
    for (RecordsetPtr& rs : data)
        CloseRs(rs);
}

}
