#include "ClinicData.h"

#include "platform/com/ErrorInfo.h"
#include "platform/com/Runtime.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/TestScript.h"
#include "reportserver/UFrmMain.h"
#include "reportserver/UVexa_Fr.h"

#include <QDir>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <thread>

using namespace platform::com;
using platform::ado::Value;
using platform::ui::TestScript;
using platform::ui::vbOK;

namespace {

ComPtr<IDispatch> newObject()
{
    ComPtr<IDispatch> object;
    EXPECT_EQ(
        vexaprint::vexaFrFactory().CreateInstance(nullptr, IDispatch::iid, object.putVoid()), S_OK);
    return object;
}

IVexa_Fr* early(const ComPtr<IDispatch>& object) { return static_cast<IVexa_Fr*>(object.get()); }

HRESULT call(const ComPtr<IDispatch>& object, const char* name, std::vector<Variant> args = {})
{
    const CallResult r = callByName(object.get(), QString::fromLatin1(name), std::move(args));
    return r.hr;
}

Variant dispatchOf(const std::shared_ptr<platform::ado::Recordset>& rs)
{
    return Variant(platform::ado::recordsetDispatch(rs).get());
}

struct HostWindow : ::testing::Test {
    HostWindow() { EXPECT_EQ(early(object)->MCreate(0), S_OK); }
    ~HostWindow() override
    {
        early(object)->MClose();
        object.reset();
        EXPECT_EQ(vexaprint::server().objectCount(), 0);
    }
    TFrmMain& host() { return *FrmMain; }
    HRESULT setData(int slot, const std::shared_ptr<platform::ado::Recordset>& rs,
        const QString& name, int master = 0, const QString& index = {},
        const QString& masterFields = {})
    {
        return early(object)->MSetData(slot, platform::ado::recordsetDispatch(rs).get(),
            Variant(name), master, Variant(index), Variant(masterFields));
    }

    ClinicData data;
    ComPtr<IDispatch> object = newObject();
};

}

TEST(VexaprintTypeLibrary, DescribesTheInterfaceAndItsSlots)
{
    ComPtr<IDispatch> object = newObject();
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(object->GetTypeInfo(0, 0, info.put()), S_OK);
    const TypeAttr* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid.toString(), QStringLiteral("{0B59F418-F1AA-4D59-AD04-6DC01938C6A8}"));
    EXPECT_EQ(attr->flags, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE);
    EXPECT_EQ(QString::fromUtf16(attr->helpString),
        QStringLiteral("Dispatch interface for Vexa_Fr Object"));
    ASSERT_EQ(attr->funcs.size(), 17u);

    struct Method {
        const char* name;
        DISPID id;
        int slot;
        int params;
    };
    const Method methods[] = { { "MCreate", 201, 7, 1 }, { "MClose", 202, 8, 0 },
        { "MAddV", 203, 9, 2 }, { "MClearAll", 206, 10, 0 }, { "MPrintReport", 207, 11, 5 },
        { "MLanguage", 208, 12, 1 }, { "MReportCount", 209, 13, 1 }, { "MButtons", 211, 14, 9 },
        { "MAddData", 213, 15, 2 }, { "MSetPreview", 214, 16, 1 }, { "MZoomIn", 215, 17, 1 },
        { "MZoomOut", 216, 18, 1 }, { "MPrintOptions", 218, 19, 8 },
        { "MPreviewOptions", 219, 20, 14 }, { "MPreviewButtons", 220, 21, 15 },
        { "MSetData", 222, 22, 6 }, { "MSetPage", 223, 23, 1 } };
    for (std::size_t i = 0; i < std::size(methods); ++i) {
        SCOPED_TRACE(methods[i].name);
        const FuncDesc& f = attr->funcs[i];
        EXPECT_EQ(QString::fromUtf16(f.name), QString::fromLatin1(methods[i].name));
        EXPECT_EQ(f.memid, methods[i].id);
        EXPECT_EQ(f.slot, methods[i].slot);
        EXPECT_EQ(static_cast<int>(f.params.size()), methods[i].params);
    }
    // The interface's own table has the same slots as the description.
    EXPECT_EQ(detail::vtableSlot(&IVexa_Fr::MCreate), 7);
    EXPECT_EQ(detail::vtableSlot(&IVexa_Fr::MSetData), 22);
    EXPECT_EQ(detail::vtableSlot(&IVexa_Fr::MSetPage), 23);

    QString names[16];
    std::uint32_t n = 0;
    ASSERT_EQ(info->GetNames(218, names, 16, &n), S_OK);
    EXPECT_EQ(names[6], QStringLiteral("IntPrintRevese"));
    ASSERT_EQ(info->GetNames(220, names, 16, &n), S_OK);
    EXPECT_EQ(names[7], QStringLiteral("IntOutLine"));
    EXPECT_EQ(attr->funcs[6].params[0].flags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
    EXPECT_EQ(object->GetTypeInfo(1, 0, info.put()), DISP_E_BADINDEX);

    const TypeLibData& lib = vexaprint::typeLibrary();
    EXPECT_EQ(lib.libid.toString(), QStringLiteral("{60983B38-213F-4E15-ADEA-045498E38606}"));
    EXPECT_EQ(QString::fromUtf16(lib.helpString), QStringLiteral("Vexaprint Library"));
    EXPECT_EQ(lib.lcid, 0x0409u);
    EXPECT_EQ(vexaprint::vexaFrFactory().progId(), QStringLiteral("Vexaprint.Vexa_Fr"));
    EXPECT_EQ(vexaprint::vexaFrFactory().description(), QStringLiteral("Vexa_Fr Object"));
}

TEST(VexaprintDispatch, NamesResolveWithoutLetterCase)
{
    ComPtr<IDispatch> object = newObject();
    struct Case {
        const char16_t* name;
        HRESULT hr;
        DISPID id;
    };
    const Case cases[]
        = { { u"mclose", S_OK, 202 }, { u"MCLOSE", S_OK, 202 }, { u"msetdata", S_OK, 222 },
              { u"MSetPage", S_OK, 223 }, { u"MClose ", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN },
              { u"MPrint", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN },
              { u"MAddVariable", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN } };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        SCOPED_TRACE(qPrintable(name));
        DISPID id = 0;
        EXPECT_EQ(object->GetIDsOfNames(IID {}, &name, 1, 0, &id), c.hr);
        EXPECT_EQ(id, c.id);
    }
    TestScript script;
    EXPECT_EQ(call(object, "mclose"), S_OK); // no host window: nothing to close, no box
}

TEST_F(HostWindow, WrongArgumentsGiveTheStandardFailure)
{
    std::int16_t one = 1;
    struct Case {
        const char* name;
        const char* method;
        std::vector<Variant> args;
        HRESULT hr;
        std::uint32_t argErr;
    };
    const Case cases[] = {
        { "five of six", "MSetData",
            { Variant(1), dispatchOf(data.visit), Variant(u"a"), Variant(0), Variant(u"") },
            DISP_E_BADPARAMCOUNT, ~0u },
        { "argument to a method without", "MClearAll", { Variant(1) }, DISP_E_BADPARAMCOUNT, ~0u },
        { "slot as text", "MSetData",
            { Variant(u"一"), dispatchOf(data.visit), Variant(u"a"), Variant(0), Variant(u""),
                Variant(u"") },
            DISP_E_TYPEMISMATCH, 5 },
        { "record set as text", "MSetData",
            { Variant::byRef(&one), Variant(u"rs"), Variant(u"a"), Variant(0), Variant(u""),
                Variant(u"") },
            DISP_E_TYPEMISMATCH, 4 },
        { "master as null", "MSetData",
            { Variant(1), dispatchOf(data.visit), Variant(u"a"), Variant::null(), Variant(u""),
                Variant(u"") },
            DISP_E_TYPEMISMATCH, 2 },
        { "kind too big", "MPrintReport",
            { Variant(1e10), Variant(0), Variant(0), Variant(u"x.fr3"), Variant(u"") },
            DISP_E_OVERFLOW, 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CallResult r = callByName(object.get(), QString::fromLatin1(c.method), c.args);
        EXPECT_EQ(r.hr, c.hr);
        EXPECT_EQ(r.argErr, c.argErr);
    }
    EXPECT_FALSE(host().slot(1).dataSet->inUse());
}

TEST(VexaprintHost, TwoObjectsShareOneHostWindow)
{
    ComPtr<IDispatch> a = newObject();
    ComPtr<IDispatch> b = newObject();
    EXPECT_EQ(call(a, "MCreate", { Variant(std::int16_t(0)) }), S_OK);
    QPointer<TFrmMain> first = FrmMain;
    ASSERT_TRUE(first);
    EXPECT_EQ(call(b, "MCreate", { Variant(0) }), S_OK);
    EXPECT_TRUE(first.isNull()); // B's MCreate freed A's window
    ASSERT_TRUE(FrmMain);
    EXPECT_TRUE(FrmMain->isHidden());

    // A now acts on B's window.
    EXPECT_EQ(call(a, "MAddV", { Variant(u"Doctor"), Variant(u"王医生") }), S_OK);
    QVariant value;
    FrmMain->frxReportGetValue(QStringLiteral("doctor"), value);
    EXPECT_EQ(value.toString(), QStringLiteral("王医生"));

    // Releasing an object does not touch the window; A's MClose closes it for both.
    EXPECT_EQ(call(a, "MClose"), S_OK);
    EXPECT_TRUE(FrmMain.isNull());
    TestScript script;
    script.answer(vbOK, {}, QStringLiteral("FastReport"));
    EXPECT_EQ(call(b, "MClearAll"), S_OK);
    ASSERT_EQ(script.boxes().size(), 1);
    EXPECT_EQ(script.boxes()[0].flags, platform::ui::vbInformation);
    EXPECT_FALSE(script.boxes()[0].text.isEmpty());

    // MClose twice: the second does nothing and succeeds.
    EXPECT_EQ(call(b, "MClose"), S_OK);
    EXPECT_EQ(script.boxes().size(), 1);
}

TEST(VexaprintHost, ReleasingTheObjectKeepsTheWindow)
{
    ComPtr<IDispatch> a = newObject();
    EXPECT_EQ(call(a, "MCreate", { Variant(0) }), S_OK);
    a.reset();
    EXPECT_TRUE(FrmMain);
    ComPtr<IDispatch> b = newObject();
    EXPECT_EQ(call(b, "MClose"), S_OK);
    EXPECT_TRUE(FrmMain.isNull());
}

TEST(VexaprintHost, WithoutHostWindowEachMethodFailsInItsStyle)
{
    ComPtr<IDispatch> object = newObject();
    ClinicData data;
    const Variant rs = dispatchOf(data.visit);
    struct Case {
        const char* method;
        std::vector<Variant> args;
        const char* caption; // null: returned failure
    };
    const std::vector<Variant> nine(9, Variant(0));
    const Case cases[] = {
        { "MSetPreview", { Variant(2) }, nullptr },
        { "MAddV", { Variant(u"a"), Variant(u"b") }, nullptr },
        { "MAddData", { rs, Variant(u"x") }, nullptr },
        { "MReportCount", {}, nullptr },
        { "MZoomIn", { Variant(0) }, nullptr },
        { "MZoomOut", { Variant(0) }, nullptr },
        { "MSetPage", { Variant(1) }, nullptr },
        { "MPrintOptions", std::vector<Variant>(8, Variant(0)), nullptr },
        { "MPreviewOptions", std::vector<Variant>(14, Variant(0)), nullptr },
        { "MPreviewButtons", std::vector<Variant>(15, Variant(0)), nullptr },
        { "MClearAll", {}, "FastReport" },
        { "MPrintReport", { Variant(0), Variant(0), Variant(0), Variant(u"a.fr3"), Variant(u"") },
            "FastReport" },
        { "MButtons", nine, "FastReport" },
        { "MSetData", { Variant(1), rs, Variant(u"a"), Variant(0), Variant(u""), Variant(u"") },
            "MSetData" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        TestScript script;
        if (c.caption)
            script.answer(vbOK, {}, QString::fromLatin1(c.caption));
        const CallResult r = callByName(object.get(), QString::fromLatin1(c.method), c.args);
        if (c.caption) {
            EXPECT_EQ(r.hr, S_OK);
            EXPECT_EQ(script.boxes().size(), 1);
        } else {
            EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
            EXPECT_EQ(r.excep.scode, E_UNEXPECTED);
            EXPECT_EQ(r.excep.bstrSource, QStringLiteral("Vexaprint.Vexa_Fr"));
            EXPECT_FALSE(r.excep.bstrDescription.isEmpty());
            EXPECT_TRUE(script.boxes().isEmpty());
        }
    }
    // MLanguage uses nothing of the window.
    TestScript script;
    EXPECT_EQ(call(object, "MLanguage", { Variant(u"Chinese") }), S_OK);

    // Early-bound callers get E_UNEXPECTED and the error information.
    EXPECT_EQ(early(object)->MSetPreview(1), E_UNEXPECTED);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(info.put()), S_OK);
    QString source;
    IID iid;
    info->GetSource(&source);
    info->GetGUID(&iid);
    EXPECT_EQ(source, QStringLiteral("Vexaprint.Vexa_Fr"));
    EXPECT_EQ(iid, IVexa_Fr::iid);
}

TEST_F(HostWindow, SlotNumbersOutsideTwoToTwelveFillSlotOne)
{
    for (int number : { 0, 1, 13, -5 }) {
        SCOPED_TRACE(number);
        EXPECT_EQ(early(object)->MClearAll(), S_OK);
        EXPECT_EQ(setData(number, data.visit, QStringLiteral("a")), S_OK);
        EXPECT_TRUE(host().slot(1).dataSet->inUse());
        EXPECT_EQ(host().dataSets().size(), 1u);
    }
    // A second record set in the same slot replaces the first; an empty name keeps the user name.
    EXPECT_EQ(setData(1, data.lines, QString()), S_OK);
    vexaprint::DataSetView* a = host().findDataSet(QStringLiteral("A"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->fieldName(2), QStringLiteral("药品名称"));
    EXPECT_EQ(a->rowCount(), 3);
}

TEST_F(HostWindow, ClearAllKeepsUserNames)
{
    EXPECT_EQ(setData(2, data.lines, QStringLiteral("b")), S_OK);
    EXPECT_EQ(early(object)->MClearAll(), S_OK);
    EXPECT_FALSE(host().slot(2).dataSet->inUse());
    EXPECT_EQ(host().findDataSet(QStringLiteral("b")), nullptr);
    EXPECT_EQ(setData(2, data.lines, QString()), S_OK);
    EXPECT_TRUE(host().findDataSet(QStringLiteral("b")));
    EXPECT_EQ(host().slot(3).dataSet->UserName, QStringLiteral("Rs03"));
}

TEST_F(HostWindow, RefusedRecordSetsShowTheirBox)
{
    auto closed = platform::ado::Recordset::create();
    TestScript script;
    script.answer(vbOK, QStringLiteral("关闭"), QStringLiteral("MSetData"));
    EXPECT_EQ(setData(4, closed, QStringLiteral("d")), S_OK);
    EXPECT_FALSE(host().slot(4).dataSet->inUse());

    // An object that is not a record set.
    ComPtr<IDispatch> notRecordset = newObject();
    script.answer(vbOK, {}, QStringLiteral("MSetData"));
    EXPECT_EQ(early(object)->MSetData(
                  5, notRecordset.get(), Variant(u"e"), 0, Variant(u""), Variant(u"")),
        S_OK);
    EXPECT_FALSE(host().slot(5).dataSet->inUse());
    EXPECT_EQ(script.boxes().size(), 2);
}

TEST_F(HostWindow, SlotAsItsOwnMasterIsRefusedButKeepsTheData)
{
    TestScript script;
    script.answer(vbOK, {}, QStringLiteral("SetMaster"));
    EXPECT_EQ(setData(3, data.clinic, QStringLiteral("c"), 3), S_OK);
    EXPECT_EQ(script.boxes().size(), 1);
    EXPECT_TRUE(host().slot(3).dataSet->inUse());
    EXPECT_EQ(host().slot(3).table->master(), nullptr);
    EXPECT_EQ(host().findDataSet(QStringLiteral("c"))->rowCount(), 1);
}

TEST_F(HostWindow, DetailFollowsItsMasterRow)
{
    EXPECT_EQ(setData(1, data.visit, QStringLiteral("a")), S_OK);
    EXPECT_EQ(setData(2, data.lines, QStringLiteral("b"), 1, QStringLiteral("门诊编号"),
                  QStringLiteral("门诊编号")),
        S_OK);
    vexaprint::DataSetView* a = host().findDataSet(QStringLiteral("a"));
    vexaprint::DataSetView* b = host().findDataSet(QStringLiteral("b"));
    ASSERT_TRUE(a && b);
    const int drug = b->fieldIndex(QStringLiteral("药品名称"));
    a->setCurrentRow(0);
    ASSERT_EQ(b->rowCount(), 2);
    EXPECT_EQ(b->value(1, drug), Value(QStringLiteral("甲硝唑")));
    a->setCurrentRow(1);
    ASSERT_EQ(b->rowCount(), 1);
    EXPECT_EQ(b->value(0, drug), Value(QStringLiteral("维生素C")));

    // Linking the master to its own detail would be circular.
    TestScript script;
    script.answer(vbOK, QStringLiteral("循环"), QStringLiteral("SetMaster"));
    EXPECT_EQ(setData(1, data.visit, QString(), 2), S_OK);
    EXPECT_EQ(host().slot(1).table->master(), nullptr);
}

TEST_F(HostWindow, RecordSetsAreReadInPlaceAndStayOpen)
{
    EXPECT_EQ(setData(2, data.lines, QStringLiteral("b")), S_OK);
    vexaprint::DataSetView* b = host().findDataSet(QStringLiteral("b"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->rowCount(), 3);

    data.lines->AddNew();
    data.lines->Fields("门诊编号") = Value(QStringLiteral("202601050002"));
    data.lines->Fields("药品名称") = Value(QStringLiteral("板蓝根"));
    data.lines->Update();
    ASSERT_EQ(b->rowCount(), 4);
    EXPECT_EQ(
        b->value(3, b->fieldIndex(QStringLiteral("药品名称"))), Value(QStringLiteral("板蓝根")));
    EXPECT_EQ(data.lines.use_count(), 2); // the slot holds a reference, not a copy

    // Its dispatch face answers late-bound readers too.
    ComPtr<IDispatch> face = platform::ado::recordsetDispatch(data.lines);
    EXPECT_TRUE(
        callByName(face.get(), QStringLiteral("recordcount"), {}, DISPATCH_PROPERTYGET).value
        == Variant(4));
    EXPECT_TRUE(callByName(face.get(), QStringLiteral("State"), {}, DISPATCH_PROPERTYGET).value
        == Variant(1));
    EXPECT_EQ(callByName(face.get(), QStringLiteral("Close")).hr, DISP_E_UNKNOWNNAME);
    face.reset();

    EXPECT_EQ(early(object)->MClose(), S_OK);
    EXPECT_EQ(data.lines.use_count(), 1);
    EXPECT_EQ(data.lines->State(), platform::ado::adStateOpen);
    data.lines->MoveFirst();
    EXPECT_EQ(data.lines->RecordCount(), 4);
    data.lines->Close();
}

TEST_F(HostWindow, VariablesIgnoreTheCaseOfLettersAToZOnly)
{
    QVariant value(QStringLiteral("as passed"));
    host().frxReportGetValue(QStringLiteral("x"), value);
    EXPECT_EQ(value.toString(), QStringLiteral("as passed"));

    EXPECT_EQ(early(object)->MAddV(Variant(u"doctor"), Variant(u"王")), S_OK);
    EXPECT_EQ(host().IntAr, 0);
    EXPECT_EQ(early(object)->MAddV(Variant(u"DOCTOR"), Variant(12)), S_OK);
    EXPECT_EQ(host().IntAr, 0);
    EXPECT_EQ(host().StrV[0], QStringLiteral("DOCTOR"));
    host().frxReportGetValue(QStringLiteral("doctor"), value);
    EXPECT_EQ(value.toString(), QStringLiteral("12"));

    EXPECT_EQ(early(object)->MAddV(Variant(u"é"), Variant(u"small")), S_OK);
    EXPECT_EQ(early(object)->MAddV(Variant(u"É"), Variant(u"capital")), S_OK);
    EXPECT_EQ(host().IntAr, 2);
    host().frxReportGetValue(QStringLiteral("é"), value);
    EXPECT_EQ(value.toString(), QStringLiteral("small"));

    // MClearAll blanks the names but keeps the arrays, and later variables reuse them from 0.
    EXPECT_EQ(early(object)->MClearAll(), S_OK);
    EXPECT_EQ(host().IntAr, -1);
    EXPECT_EQ(host().StrV, QStringList({ QString(), QString(), QString() }));
    EXPECT_EQ(early(object)->MAddV(Variant(u"fee"), Variant(Currency { 50000 })), S_OK);
    EXPECT_EQ(host().IntAr, 0);
    EXPECT_EQ(host().VValue[0], QStringLiteral("5"));

    // A Null name or value is a returned failure that leaves no variable behind.
    EXPECT_EQ(early(object)->MAddV(Variant::null(), Variant(u"x")), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(early(object)->MAddV(Variant(u"ward"), Variant::null()), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(host().IntAr, 0);
    EXPECT_EQ(early(object)->MAddV(Variant(u"ward"), Variant(u"二病区")), S_OK);
    EXPECT_EQ(host().IntAr, 1);
    EXPECT_EQ(host().StrV[1], QStringLiteral("ward"));
}

TEST_F(HostWindow, RunTimeDataSets)
{
    EXPECT_EQ(early(object)->MAddData(
                  platform::ado::recordsetDispatch(data.lines).get(), Variant(u"Lines")),
        S_OK);
    EXPECT_TRUE(host().findComponent(QStringLiteral("AdoLines")));
    ASSERT_TRUE(host().findDataSet(QStringLiteral("lines")));
    EXPECT_EQ(host().findDataSet(QStringLiteral("lines"))->rowCount(), 3);

    // Refused calls leave nothing behind: no component keeps the name, nothing is counted. Before,
    // each one counted an empty entry, and a query named before its record set was refused kept
    // its name until the window went, so the next call failed on the name, not on its reason.
    auto closed = platform::ado::Recordset::create();
    {
        struct Refused {
            const char* name;
            Variant recordset;
            QString dataSetName;
            QString reason;
        };
        const Refused refused[] = {
            { "the name is taken", dispatchOf(data.visit), QStringLiteral("lines"),
                QStringLiteral("名为“Adolines”的组件已存在") },
            { "it collides with the window's own FrxPreview", dispatchOf(data.visit),
                QStringLiteral("Preview"), QStringLiteral("名为“FrxPreview”的组件已存在") },
            { "the record set is closed", dispatchOf(closed), QStringLiteral("1"),
                QStringLiteral("对象关闭时，不允许操作") },
            { "the record set is closed, again", dispatchOf(closed), QStringLiteral("1"),
                QStringLiteral("对象关闭时，不允许操作") },
            { "not a name", dispatchOf(data.visit), QStringLiteral("a-b"),
                QStringLiteral("“Adoa-b”不是有效的组件名称") },
        };
        for (const Refused& r : refused) {
            SCOPED_TRACE(r.name);
            const CallResult result = callByName(
                object.get(), QStringLiteral("MAddData"), { r.recordset, Variant(r.dataSetName) });
            EXPECT_EQ(result.hr, DISP_E_EXCEPTION);
            EXPECT_EQ(result.excep.scode, E_UNEXPECTED);
            EXPECT_TRUE(result.excep.bstrDescription.contains(r.reason))
                << qPrintable(result.excep.bstrDescription);
            EXPECT_EQ(host().IntArray, 1);
            EXPECT_EQ(host().StrAdo, QStringList({ QStringLiteral("AdoLines") }));
            EXPECT_EQ(host().StrDt, QStringList({ QStringLiteral("FrxLines") }));
        }
    }
    EXPECT_FALSE(host().findComponent(QStringLiteral("AdoPreview")));
    EXPECT_FALSE(host().findComponent(QStringLiteral("Ado1")));
    EXPECT_EQ(call(object, "MAddData", { dispatchOf(data.visit), Variant(u"1") }), S_OK);
    ASSERT_TRUE(host().findDataSet(QStringLiteral("1")));
    EXPECT_EQ(host().findDataSet(QStringLiteral("1"))->rowCount(), 2);

    EXPECT_EQ(early(object)->MClearAll(), S_OK);
    EXPECT_EQ(host().IntArray, 0);
    for (const char* name : { "AdoLines", "FrxLines", "Ado1", "Frx1" })
        EXPECT_FALSE(host().findComponent(QString::fromLatin1(name))) << name;
    EXPECT_TRUE(host().findComponent(QStringLiteral("FrxPreview")));
    EXPECT_TRUE(host().findComponent(QStringLiteral("ado01")));
    EXPECT_EQ(data.visit.use_count(), 1);
    EXPECT_EQ(early(object)->MAddData(
                  platform::ado::recordsetDispatch(data.visit).get(), Variant(u"lines")),
        S_OK);
    EXPECT_EQ(data.visit.use_count(), 2);
}

TEST_F(HostWindow, NewWindowState)
{
    EXPECT_EQ(host().IntAr, -1);
    EXPECT_EQ(host().IntArray, 0);
    EXPECT_FALSE(host().IsPreview);
    EXPECT_EQ(host().windowTitle(), QStringLiteral("FrmMain"));
    EXPECT_TRUE(host().isHidden());
    EXPECT_TRUE(host().dataSets().empty());
    EXPECT_EQ(host().slot(12).dataSet->UserName, QStringLiteral("Rs12"));
    EXPECT_EQ(early(object)->MClearAll(), S_OK);
    EXPECT_EQ(host().IntAr, -1);

    Variant count(5);
    EXPECT_EQ(early(object)->MReportCount(&count), S_OK);
    EXPECT_TRUE(count == Variant(0));
    EXPECT_EQ(
        early(object)->MPreviewButtons(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), S_OK);
    EXPECT_EQ(host().PreviewButtons.IntBZooM, 5);
    EXPECT_EQ(host().PreviewButtons.IntEmail, 15);
    EXPECT_EQ(early(object)->MPrintOptions(1, 2, 3, 4, 5, 6, 7, 8), S_OK);
    EXPECT_EQ(host().PrintOptions.IntPrintRevese, 6);
}

// Each of the three option methods keeps its arguments as one group; every argument lands in the
// field of its parameter's name (MPreviewButtons keeps IntZoom as IntBZooM).
TEST_F(HostWindow, OptionGroupsKeepEachArgumentUnderItsName)
{
    EXPECT_EQ(early(object)->MPrintOptions(1, 2, 3, 4, 5, 6, 7, 8), S_OK);
    EXPECT_EQ(early(object)->MPreviewOptions(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14), S_OK);
    EXPECT_EQ(
        early(object)->MPreviewButtons(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), S_OK);
    const vexaprint::PrintOptionFields& p = host().PrintOptions;
    const vexaprint::PreviewOptionFields& o = host().PreviewOptions;
    const vexaprint::PreviewButtonFields& b = host().PreviewButtons;
    using Kept = std::vector<std::pair<const char*, std::int32_t>>;
    const Kept groups[] = {
        { { "IntCollate", p.IntCollate }, { "IntCopies", p.IntCopies },
            { "IntPrintMode", p.IntPrintMode }, { "IntPrintOnSheet", p.IntPrintOnSheet },
            { "IntPrintPages", p.IntPrintPages }, { "IntPrintRevese", p.IntPrintRevese },
            { "IntShowDialog", p.IntShowDialog }, { "IntShowProgress", p.IntShowProgress } },
        { { "IntAllowEdit", o.IntAllowEdit }, { "IntDoubleBuffered", o.IntDoubleBuffered },
            { "IntMaximized", o.IntMaximized }, { "IntMdiChild", o.IntMdiChild },
            { "IntModal", o.IntModal }, { "IntOutLineExpand", o.IntOutLineExpand },
            { "IntOutLineVisible", o.IntOutLineVisible }, { "IntOutLineWidth", o.IntOutLineWidth },
            { "IntPagesInCache", o.IntPagesInCache },
            { "IntPictureCacheInFile", o.IntPictureCacheInFile },
            { "IntShowCaptions", o.IntShowCaptions },
            { "IntThumbnailVisible", o.IntThumbnailVisible }, { "IntZoom", o.IntZoom },
            { "IntZoomMode", o.IntZoomMode } },
        { { "IntPrint", b.IntPrint }, { "IntLoad", b.IntLoad }, { "IntSave", b.IntSave },
            { "IntExport", b.IntExport }, { "IntBZooM", b.IntBZooM }, { "IntFind", b.IntFind },
            { "IntOutLine", b.IntOutLine }, { "IntPageSetup", b.IntPageSetup },
            { "IntTools", b.IntTools }, { "IntEdit", b.IntEdit },
            { "IntNavigator", b.IntNavigator }, { "IntExportQuick", b.IntExportQuick },
            { "IntClose", b.IntClose }, { "IntFullScreen", b.IntFullScreen },
            { "IntEmail", b.IntEmail } },
    };
    for (const Kept& group : groups)
        for (std::size_t i = 0; i < group.size(); ++i)
            EXPECT_EQ(group[i].second, static_cast<std::int32_t>(i + 1)) << group[i].first;
}

TEST_F(HostWindow, CallsFromAnotherThreadAreRefused)
{
    HRESULT hr = S_OK;
    std::thread other([&] { hr = early(object)->MClearAll(); });
    other.join();
    EXPECT_EQ(hr, RPC_E_WRONG_THREAD);
}

TEST(VexaprintHost, ChildOfAWindowOfThisProgram)
{
    QWidget parent;
    parent.resize(640, 480);
    ComPtr<IDispatch> object = newObject();
    EXPECT_EQ(
        call(object, "MCreate", { Variant(static_cast<std::int32_t>(parent.winId())) }), S_OK);
    ASSERT_TRUE(FrmMain);
    EXPECT_EQ(FrmMain->parentWidget(), &parent);
    EXPECT_TRUE(FrmMain->isHidden());
    EXPECT_EQ(call(object, "MSetPreview", { Variant(2) }), S_OK);
    EXPECT_TRUE(FrmMain->isVisibleTo(&parent));
    EXPECT_EQ(FrmMain->geometry(), parent.rect());
    EXPECT_TRUE(FrmMain->IsPreview);
    EXPECT_EQ(call(object, "MClose"), S_OK);
}

TEST(VexaprintHost, ForeignWindowWhereThePlatformCannotShowsItsBox)
{
    if (QGuiApplication::platformName() != QStringLiteral("offscreen"))
        GTEST_SKIP() << "only the offscreen platform refuses foreign windows";
    ComPtr<IDispatch> object = newObject();
    TestScript script;
    script.answer(vbOK, {}, QStringLiteral("Vexaprint"));
    EXPECT_EQ(call(object, "MCreate", { Variant(0x3a00007) }), S_OK);
    EXPECT_TRUE(FrmMain.isNull());
}

// Runs where the windowing system lets a window of this program live inside one it did not make
// (ctest runs it under Xvfb); a raw window stands for the caller's foreign window.
TEST(VexaprintHost, ChildOfAForeignWindow)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs a windowing system with foreign windows";
    QWindow foreign;
    foreign.resize(400, 300);
    foreign.create();
    ComPtr<IDispatch> object = newObject();
    TestScript script;
    EXPECT_EQ(
        call(object, "MCreate", { Variant(static_cast<std::int32_t>(foreign.winId())) }), S_OK);
    ASSERT_TRUE(FrmMain);
    ASSERT_TRUE(FrmMain->windowHandle());
    ASSERT_TRUE(FrmMain->windowHandle()->parent());
    EXPECT_EQ(FrmMain->windowHandle()->parent()->winId(), foreign.winId());
    EXPECT_TRUE(FrmMain->isHidden());
    EXPECT_EQ(call(object, "MSetPreview", { Variant(1) }), S_OK);
    EXPECT_TRUE(FrmMain->isVisible());
    EXPECT_EQ(call(object, "MClose"), S_OK);
    EXPECT_TRUE(FrmMain.isNull());
    EXPECT_TRUE(foreign.handle());
}

// A picture of the host window inside a window of this program, after the embedded preview took
// over: build/pictures/vexaprint-embedded.png.
TEST(VexaprintHost, PictureOfTheEmbeddedPreview)
{
    ClinicData data;
    QWidget parent;
    parent.resize(900, 640);
    ComPtr<IDispatch> object = newObject();
    TestScript script;
    script.setLenient(true);
    EXPECT_EQ(
        call(object, "MCreate", { Variant(static_cast<std::int32_t>(parent.winId())) }), S_OK);
    EXPECT_EQ(call(object, "MSetData",
                  { Variant(1), dispatchOf(data.visit), Variant(u"a"), Variant(0), Variant(u""),
                      Variant(u"") }),
        S_OK);
    EXPECT_EQ(call(object, "MSetData",
                  { Variant(2), dispatchOf(data.lines), Variant(u"b"), Variant(0), Variant(u""),
                      Variant(u"") }),
        S_OK);
    EXPECT_EQ(call(object, "MSetData",
                  { Variant(3), dispatchOf(data.clinic), Variant(u"c"), Variant(0), Variant(u""),
                      Variant(u"") }),
        S_OK);
    EXPECT_EQ(call(object, "MSetPreview", { Variant(2) }), S_OK);
    const QString templateFile = qEnvironmentVariable("PELLORA_SOURCE_DIR")
        + QStringLiteral("/template/Chufangqian_q.fr3");
    EXPECT_EQ(call(object, "MPrintReport",
                  { Variant(0), Variant(0), Variant(0), Variant(templateFile), Variant(u"") }),
        S_OK);
    parent.show();
    ASSERT_TRUE(FrmMain);
    EXPECT_EQ(FrmMain->geometry(), parent.rect());
    const QString folder = qEnvironmentVariable("PELLORA_BINARY_DIR") + QStringLiteral("/pictures");
    QDir().mkpath(folder);
    EXPECT_TRUE(parent.grab().save(folder + QStringLiteral("/vexaprint-embedded.png")));
    EXPECT_EQ(call(object, "MClose"), S_OK);
}
