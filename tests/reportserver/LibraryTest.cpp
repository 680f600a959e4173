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

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace platform::com;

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

// The printing driver's late-bound sequence, with the argument types it passes.
void printLikeTheDriver(IDispatch* report, ClinicData& data, std::int16_t printKind,
    std::int16_t printDialog, const QString& templatePath)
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
    // Kind 0 shows the (empty) report in its modal preview window: close it as a user would.
    if (printKind == 0)
        QTimer::singleShot(0, [] {
            if (QWidget* preview = QApplication::activeModalWidget())
                preview->close();
        });
    expectOk("MPrintReport",
        { Variant::byRef(&printKind), Variant::byRef(&printDialog), Variant(std::int16_t(0)),
            Variant(templatePath), Variant(u"") });
    expectOk("MClose", {});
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

TEST_F(Library, TheDriverSequenceSucceedsWithoutATemplate)
{
    ClinicData data;
    ComPtr<IDispatch> report;
    ASSERT_EQ(CreateObject(progId, report), S_OK);
    platform::ui::TestScript script; // any box would fail the test
    printLikeTheDriver(
        report.get(), data, 0, 1, dir.filePath(QStringLiteral("template/Chufangqian.fr3")));
    report.reset();
    for (const auto& rs : { data.visit, data.lines, data.clinic }) {
        EXPECT_EQ(rs.use_count(), 2); // the fixture's and this loop's: the server let go
        EXPECT_EQ(rs->State(), platform::ado::adStateOpen);
    }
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
        printLikeTheDriver(
            report.get(), data, 0, 0, QStringLiteral("/nonexistent/Chufangqian.fr3"));
        if (HasFailure())
            break;
    }
    EXPECT_EQ(exported<DllCanUnloadNowFn>("DllCanUnloadNow")(), S_OK);
    EXPECT_EQ(data.lines.use_count(), 1);
    EXPECT_EQ(data.lines->RecordCount(), 3);
}
