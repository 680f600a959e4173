#include "ClinicData.h"

#include "platform/com/ErrorInfo.h"
#include "platform/com/Registry.h"
#include "platform/com/Runtime.h"
#include "platform/ui/TestScript.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace platform::com;
using platform::ui::TestScript;

namespace {

constexpr CLSID vexaFr = Guid::parse("{0AED5E2C-92ED-41A0-922C-A2A65E245B90}");
const QString progId = QStringLiteral("Vexaprint.Vexa_Fr");

QString libraryPath() { return QString::fromUtf8(VEXAPRINT_LIBRARY); }

template <class Fn> Fn exported(const char* name)
{
    void* handle = dlopen(VEXAPRINT_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_TRUE(handle) << "the library is loaded by the runtime first";
    Fn fn = handle ? reinterpret_cast<Fn>(dlsym(handle, name)) : nullptr;
    if (handle)
        dlclose(handle);
    return fn;
}

struct Library : ::testing::Test {
    Library()
    {
        previous = qgetenv("PELLORA_COM_REGISTRY");
        Registry::setStorePath(dir.filePath(QStringLiteral("com-registry.json")));
        EXPECT_EQ(registerServer(libraryPath(), false), S_OK);
    }
    ~Library() override { qputenv("PELLORA_COM_REGISTRY", previous); }

    QTemporaryDir dir;
    QByteArray previous;
};

QString sheetTemplate()
{
    return qEnvironmentVariable("PELLORA_SOURCE_DIR")
        + QStringLiteral("/template/Chufangqian_q.fr3");
}

// The printing driver's late-bound sequence, with the argument types it passes. Kind 0 shows the
// report in its modal preview window: `duringPreview` runs there, then the window is closed as a
// user would close it. Tells whether a preview showed.
bool printLikeTheDriver(IDispatch* report, ClinicData& data, std::int16_t printKind,
    std::int16_t printDialog, const QString& templatePath,
    const std::function<void(QWidget*)>& duringPreview = {})
{
    auto expectOk = [&](const char* name, std::vector<Variant> args) {
        const CallResult r = callByName(report, QString::fromLatin1(name), std::move(args));
        EXPECT_EQ(r.hr, S_OK) << name << ' ' << qPrintable(r.excep.bstrDescription);
    };
    expectOk("MCreate", { Variant(std::int16_t(0)) });
    expectOk("MClearAll", {});
    struct Set {
        std::int16_t slot;
        std::shared_ptr<platform::ado::Recordset> rs;
        const char16_t* name;
    };
    for (const Set& s : { Set { 1, data.visit, u"a" }, Set { 2, data.lines, u"b" },
             Set { 3, data.clinic, u"c" } }) {
        IDispatch* rs = platform::ado::recordsetDispatch(s.rs).detach();
        expectOk("MSetData",
            { Variant(s.slot), Variant::byRef(&rs), Variant(s.name), Variant(std::int16_t(0)),
                Variant(u""), Variant(u"") });
        rs->Release();
    }
    bool shown = false;
    QTimer closer;
    closer.setSingleShot(true);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* preview = QApplication::activeModalWidget()) {
            shown = true;
            if (duringPreview)
                duringPreview(preview);
            preview->close();
        }
    });
    if (printKind == 0)
        closer.start(0);
    expectOk("MPrintReport",
        { Variant::byRef(&printKind), Variant::byRef(&printDialog), Variant(std::int16_t(0)),
            Variant(templatePath), Variant(u"") });
    expectOk("MClose", {});
    return shown;
}

}

TEST_F(Library, RegistrationWritesTheClassKeys)
{
    const RegistryTree reg = Registry::read();
    const QString cls = QStringLiteral("CLSID\\{0AED5E2C-92ED-41A0-922C-A2A65E245B90}");
    struct Case {
        QString key;
        QString name;
        QString value;
    };
    const Case cases[] = {
        { cls, {}, QStringLiteral("Vexa_Fr Object") },
        { cls + QStringLiteral("\\InprocServer32"), {}, libraryPath() },
        { cls + QStringLiteral("\\InprocServer32"), QStringLiteral("ThreadingModel"),
            QStringLiteral("Apartment") },
        { progId, {}, QStringLiteral("Vexa_Fr Object") },
        { progId + QStringLiteral("\\Clsid"), {}, vexaFr.toString() },
        { cls + QStringLiteral("\\ProgID"), {}, progId },
        { cls + QStringLiteral("\\Version"), {}, QStringLiteral("1.0") },
        { cls + QStringLiteral("\\TypeLib"), {},
            QStringLiteral("{60983B38-213F-4E15-ADEA-045498E38606}") },
        { QStringLiteral("TypeLib\\{60983B38-213F-4E15-ADEA-045498E38606}\\1.0"), {},
            QStringLiteral("Vexaprint Library") },
        { QStringLiteral("Interface\\{0B59F418-F1AA-4D59-AD04-6DC01938C6A8}"), {},
            QStringLiteral("IVexa_Fr") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.key + u' ' + c.name));
        EXPECT_EQ(reg.value(c.key, c.name), std::optional<QString>(c.value));
    }

    ComPtr<IDispatch> object;
    EXPECT_EQ(CreateObject(progId, object), S_OK);
    ASSERT_TRUE(object);
    object.reset();

    EXPECT_EQ(registerServer(libraryPath(), true), S_OK);
    EXPECT_TRUE(Registry::read().keyPaths().isEmpty());
    EXPECT_EQ(CreateObject(progId, object), CO_E_CLASSSTRING);
    EXPECT_EQ(
        CoCreateInstance(vexaFr, nullptr, IDispatch::iid, object.putVoid()), REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(object);
}

TEST_F(Library, ExportsAnswerAsSpecified)
{
    ComPtr<IDispatch> object;
    ASSERT_EQ(CreateObject(progId, object), S_OK);
    auto canUnloadNow = exported<DllCanUnloadNowFn>("DllCanUnloadNow");
    auto getClassObject = exported<DllGetClassObjectFn>("DllGetClassObject");
    ASSERT_TRUE(canUnloadNow && getClassObject);

    EXPECT_EQ(canUnloadNow(), S_FALSE);
    ComPtr<IDispatch> second;
    ASSERT_EQ(CreateObject(progId, second), S_OK);
    EXPECT_NE(second.get(), object.get()); // every request makes a new object
    object.reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    second.reset();
    EXPECT_EQ(canUnloadNow(), S_OK);

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(vexaFr, IClassFactory::iid, factory.putVoid()), S_OK);
    EXPECT_EQ(factory->LockServer(true), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(false), S_OK);
    EXPECT_EQ(canUnloadNow(), S_OK);

    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(getClassObject(IDispatch::iid, IClassFactory::iid, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(getClassObject(vexaFr, IDispatch::iid, &out), E_NOINTERFACE);

    const auto* version = static_cast<const VersionInfo*>(exported<void*>("ComVersionInfo"));
    ASSERT_TRUE(version);
    EXPECT_EQ(version->fileVersion[0], 1);
    EXPECT_EQ(version->productVersion[3], 0);
    EXPECT_EQ(QString::fromUtf16(version->productName), QStringLiteral("Vexaprint"));

    ComPtr<TypeLib> lib;
    ASSERT_EQ(LoadTypeLib(libraryPath(), lib), S_OK);
    QString name;
    lib->GetDocumentation(-1, &name, nullptr, nullptr, nullptr);
    EXPECT_EQ(name, QStringLiteral("Vexaprint"));
}

// A missing template used to print an empty report and say nothing. The driver's sequence still
// succeeds call by call, but the server's own box names the file and no preview shows; the record
// sets are let go, and the next print with the template shows the sheet.
TEST_F(Library, AMissingTemplateIsToldByNameAndTheNextPrintShowsTheSheet)
{
    ClinicData data;
    const QString missing = dir.filePath(QStringLiteral("template/Chufangqian.fr3"));
    TestScript script;
    script.answer(platform::ui::vbOK, missing, QStringLiteral("FastReport"));
    ComPtr<IDispatch> report;
    ASSERT_EQ(CreateObject(progId, report), S_OK);
    EXPECT_FALSE(printLikeTheDriver(report.get(), data, 0, 1, missing));
    EXPECT_EQ(script.pending(), 0);
    report.reset();
    for (const auto& rs : { data.visit, data.lines, data.clinic }) {
        EXPECT_EQ(rs.use_count(), 2); // the fixture's and this loop's: the server let go
        EXPECT_EQ(rs->State(), platform::ado::adStateOpen);
    }

    ASSERT_EQ(CreateObject(progId, report), S_OK);
    EXPECT_TRUE(printLikeTheDriver(report.get(), data, 0, 0, sheetTemplate()));
    EXPECT_EQ(script.boxes().size(), 1);
}

// Another caller's MClose or MCreate, from a timer while the preview is open, used to free the
// report under the preview. The preview goes on with its pages; MClose lets go of the record
// sets at once; the window goes when the preview closes, and the server prints again.
TEST_F(Library, AnotherCallerClosesOrReplacesTheWindowUnderItsPreview)
{
    const char* const methods[] = { "MClose", "MCreate" };
    for (const char* method : methods) {
        SCOPED_TRACE(method);
        ClinicData data;
        TestScript script;
        ComPtr<IDispatch> printing;
        ComPtr<IDispatch> other;
        ASSERT_EQ(CreateObject(progId, printing), S_OK);
        ASSERT_EQ(CreateObject(progId, other), S_OK);
        const bool shown = printLikeTheDriver(
            printing.get(), data, 0, 0, sheetTemplate(), [&](QWidget* preview) {
                const std::vector<Variant> args = std::strcmp(method, "MCreate") == 0
                    ? std::vector<Variant> { Variant(std::int16_t(0)) }
                    : std::vector<Variant> {};
                EXPECT_EQ(callByName(other.get(), QString::fromLatin1(method), args).hr, S_OK);
                for (const auto& rs : { data.visit, data.lines, data.clinic })
                    EXPECT_EQ(rs.use_count(), 2); // the fixture's and this loop's
                preview->repaint();
                QCoreApplication::processEvents();
            });
        EXPECT_TRUE(shown);
        EXPECT_EQ(callByName(other.get(), QStringLiteral("MClose"), {}).hr, S_OK);
        EXPECT_TRUE(printLikeTheDriver(other.get(), data, 0, 0, sheetTemplate()));
        EXPECT_TRUE(script.boxes().isEmpty());
    }
}

// On a thread other than the interface thread a box would stay open there with nobody to answer
// it: MCreate used to show its refusal so and never return. MLanguage used to succeed there and
// rewrite the language table while the interface thread read it, corrupting the heap. Every call
// is refused with an error code and its error information instead, and neither the window nor
// the table is touched.
TEST_F(Library, OnAWorkerThreadCallsAreRefusedWithoutAnyBox)
{
    ClinicData data;
    TestScript script;
    ComPtr<IDispatch> gui;
    ASSERT_EQ(CreateObject(progId, gui), S_OK);
    struct Outcome {
        QString method;
        CallResult result;
    };
    const auto fromWorker = [&] {
        std::vector<Outcome> outcomes;
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        std::thread worker([&] {
            ComPtr<IDispatch> report;
            if (CreateObject(progId, report) == S_OK) {
                IDispatch* rs = platform::ado::recordsetDispatch(data.visit).detach();
                const std::pair<const char*, std::vector<Variant>> calls[] = {
                    { "MCreate", { Variant(std::int16_t(0)) } },
                    { "MClearAll", {} },
                    { "MSetData",
                        { Variant(1), Variant::byRef(&rs), Variant(u"a"), Variant(0), Variant(u""),
                            Variant(u"") } },
                    { "MPrintReport",
                        { Variant(0), Variant(0), Variant(0), Variant(sheetTemplate()),
                            Variant(u"") } },
                    { "MAddV", { Variant(u"x"), Variant(u"y") } },
                    { "MLanguage", { Variant(u"English") } },
                    { "MClose", {} },
                };
                for (const auto& [name, args] : calls)
                    outcomes.push_back({ QString::fromLatin1(name),
                        callByName(report.get(), QString::fromLatin1(name), args) });
                rs->Release();
            }
            done.set_value();
        });
        const bool returned
            = finished.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        EXPECT_TRUE(returned) << "a call on the worker thread never returned";
        if (returned)
            worker.join();
        else
            worker.detach();
        return outcomes;
    };

    // Without a window, and with one made on the interface thread.
    for (const bool windowExists : { false, true }) {
        SCOPED_TRACE(windowExists ? "a window exists" : "no window");
        if (windowExists) {
            ASSERT_EQ(callByName(gui.get(), QStringLiteral("MCreate"), { Variant(0) }).hr, S_OK);
        }
        const std::vector<Outcome> outcomes = fromWorker();
        ASSERT_EQ(outcomes.size(), 7u);
        for (const Outcome& o : outcomes) {
            SCOPED_TRACE(qPrintable(o.method));
            EXPECT_EQ(o.result.hr, DISP_E_EXCEPTION);
            EXPECT_EQ(o.result.excep.bstrSource, progId);
            EXPECT_EQ(o.result.excep.scode, RPC_E_WRONG_THREAD);
            EXPECT_TRUE(o.result.excep.bstrDescription.contains(QStringLiteral("界面线程")))
                << qPrintable(o.result.excep.bstrDescription);
        }
        EXPECT_TRUE(script.boxes().isEmpty());
        // The interface thread's window is still there and works, and its preview still speaks
        // Chinese.
        if (windowExists) {
            EXPECT_EQ(callByName(gui.get(), QStringLiteral("MClearAll"), {}).hr, S_OK);
            QString caption;
            QTimer::singleShot(0, [&] {
                if (QWidget* preview = QApplication::activeModalWidget()) {
                    caption = preview->windowTitle();
                    preview->close();
                }
            });
            EXPECT_EQ(
                callByName(gui.get(), QStringLiteral("MPrintReport"),
                    { Variant(0), Variant(0), Variant(0), Variant(sheetTemplate()), Variant(u"") })
                    .hr,
                S_OK);
            EXPECT_EQ(caption, QStringLiteral("打印预览"));
        }
        EXPECT_TRUE(script.boxes().isEmpty());
    }
    EXPECT_EQ(callByName(gui.get(), QStringLiteral("MClose"), {}).hr, S_OK);
    EXPECT_EQ(data.visit.use_count(), 1);
}

// Run under AddressSanitizer (PELLORA_SANITIZE) or valgrind, this is the leak check: every cycle
// creates an object and a host window, binds the three record sets and closes everything again.
TEST_F(Library, ThousandCreateBindCloseCycles)
{
    ClinicData data;
    platform::ui::TestScript script;
    const int cycles = qEnvironmentVariableIntValue("VEXAPRINT_CYCLES") > 0
        ? qEnvironmentVariableIntValue("VEXAPRINT_CYCLES")
        : 1000;
    for (int i = 0; i < cycles; ++i) {
        ComPtr<IDispatch> report;
        ASSERT_EQ(CreateObject(progId, report), S_OK);
        // The template is missing: the server says so in its box and shows nothing.
        script.answer(
            platform::ui::vbOK, QStringLiteral("Chufangqian.fr3"), QStringLiteral("FastReport"));
        printLikeTheDriver(
            report.get(), data, 0, 0, QStringLiteral("/nonexistent/Chufangqian.fr3"));
        if (HasFailure())
            break;
    }
    EXPECT_EQ(exported<DllCanUnloadNowFn>("DllCanUnloadNow")(), S_OK);
    EXPECT_EQ(data.lines.use_count(), 1);
    EXPECT_EQ(data.lines->RecordCount(), 3);
}
