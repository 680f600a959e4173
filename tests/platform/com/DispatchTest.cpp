/*
 * Tests the Automation dispatch layer with a small type library built from constant tables:
 * interface ITest with four methods and its coclass Tester. Fixture binds the C++ methods to the
 * interface description. It then creates one Tester through an AutoObjectFactory registered with a
 * ComServer and holds it as IDispatch. Calls go through GetIDsOfNames and Invoke, mostly by
 * callByName, to check name lookup, argument conversion, error reports, type information, the
 * apartment rule and when the server may unload.
 */
#include "platform/com/ErrorInfo.h"
#include "platform/com/Runtime.h"
#include "platform/com/Server.h"

#include <gtest/gtest.h>

#include <thread>

using namespace platform::com;

namespace {

struct ITest : IDispatch {
    static constexpr IID iid = Guid::parse("{6C1D4C39-8E0B-4B7E-9F59-0C6E2B1C7A01}");
    virtual HRESULT Add(std::int32_t a, std::int32_t b, Variant* sum) = 0;
    virtual HRESULT Echo(const Variant& value) = 0;
    virtual HRESULT Fail() = 0;
    virtual HRESULT Take(IDispatch* object) = 0;

protected:
    // Protected: an ITest is released through its reference count, never deleted through this
    // interface.
    ~ITest() = default;
};

// Sum is the out and return value, so callers pass two arguments and receive the sum as the call's
// result.
constexpr ParamDesc addParams[] = { { u"A", VT_I4, PARAMFLAG_FIN }, { u"B", VT_I4, PARAMFLAG_FIN },
    { u"Sum", VT_VARIANT | VT_BYREF, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL } };
constexpr ParamDesc echoParams[] = { { u"Value", VT_VARIANT, PARAMFLAG_FIN } };
constexpr ParamDesc takeParams[] = { { u"Object", VT_DISPATCH, PARAMFLAG_FIN } };
// Each entry is dispid, name, vtable slot and parameters; the slots start at 7, after IDispatch's
// seven.
constexpr FuncDesc funcs[] = {
    { 1, u"Add", 7, addParams },
    { 2, u"Echo", 8, echoParams },
    { 3, u"Fail", 9, {} },
    { 4, u"Take", 10, takeParams },
};
constexpr Guid classId = Guid::parse("{6C1D4C39-8E0B-4B7E-9F59-0C6E2B1C7A02}");
constexpr TypeAttr types[] = {
    { ITest::iid, TKIND_INTERFACE, u"ITest", u"", 1, 0, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION,
        funcs, u"IDispatch", 11 },
    { classId, TKIND_COCLASS, u"Tester", u"Tester Object", 1, 0, TYPEFLAG_FCANCREATE, {}, u"", 0,
        &ITest::iid },
};
constexpr TypeLibData testLib { Guid::parse("{6C1D4C39-8E0B-4B7E-9F59-0C6E2B1C7A00}"), u"ComTest",
    u"ComTest Library", 1, 0, 0x0409, SYS_WIN32, 0, {}, types };

class Tester final : public AutoObject<ITest> {
public:
    explicit Tester(AutoObjectFactory& f)
        : AutoObject(f)
    {
    }
    HRESULT Add(std::int32_t a, std::int32_t b, Variant* sum) override
    {
        *sum = Variant(a + b);
        return S_OK;
    }
    HRESULT Echo(const Variant& value) override
    {
        echoed = value;
        return S_OK;
    }
    // The test below expects this description back with source "ComTest.Tester", library and
    // coclass names, and code E_UNEXPECTED.
    HRESULT Fail() override { return returnFailure(ComError(QStringLiteral("坏了"))); }
    HRESULT Take(IDispatch* object) override
    {
        taken = object;
        return S_OK;
    }
    Variant echoed;
    IDispatch* taken = nullptr;
};

std::vector<MethodBinding> testerBindings()
{
    return { bindMethod(&ITest::Add), bindMethod(&ITest::Echo), bindMethod(&ITest::Fail),
        bindMethod(&ITest::Take) };
}

struct Fixture : ::testing::Test {
    Fixture()
    {
        // bindMethods returns one text per mismatch, so an empty list means every described method
        // found a binding whose slot and arguments fit.
        EXPECT_TRUE(factory.defaultInterface()->bindMethods(testerBindings()).isEmpty());
        EXPECT_EQ(factory.CreateInstance(nullptr, IDispatch::iid, object.putVoid()), S_OK);
    }
    // The stored IDispatch points into the ITest base, so it is cast to ITest before down to
    // Tester.
    Tester& tester() { return *static_cast<Tester*>(static_cast<ITest*>(object.get())); }

    // Declared in this order, so destruction runs object, factory, server: the instance is
    // released before the factory and server it counts against.
    ComServer server { testLib };
    AutoObjectFactory factory { server, classId,
        [](AutoObjectFactory& f) -> IUnknown* { return static_cast<ITest*>(new Tester(f)); },
        Instancing::MultiInstance, ThreadingModel::Apartment };
    ComPtr<IDispatch> object;
};

}

TEST(Dispatch, SlotsOfTheInterfaceShapes)
{
    EXPECT_EQ(detail::vtableSlot(&IUnknown::QueryInterface), 0);
    EXPECT_EQ(detail::vtableSlot(&IUnknown::Release), 2);
    EXPECT_EQ(detail::vtableSlot(&IDispatch::GetTypeInfoCount), 3);
    EXPECT_EQ(detail::vtableSlot(&IDispatch::Invoke), 6);
    EXPECT_EQ(detail::vtableSlot(&IClassFactory::LockServer), 4);
    EXPECT_EQ(detail::vtableSlot(&ISupportErrorInfo::InterfaceSupportsErrorInfo), 3);
    EXPECT_EQ(detail::vtableSlot(&ITest::Add), 7);
}

TEST_F(Fixture, ResolvesNamesWithoutLetterCase)
{
    const QString names[] = { QStringLiteral("aDD"), QStringLiteral("b"), QStringLiteral("a") };
    // Names after the first are the method's parameters: "b" is parameter 1 and "a" parameter 0,
    // matched without regard to case.
    DISPID ids[3] = {};
    EXPECT_EQ(object->GetIDsOfNames(IID {}, names, 3, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(ids[2], 0);

    const QString unknown[] = { QStringLiteral("Subtract") };
    EXPECT_EQ(object->GetIDsOfNames(IID {}, unknown, 1, 0, ids), DISP_E_UNKNOWNNAME);
    // An unknown name still fills its place with DISPID_UNKNOWN.
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
}

TEST_F(Fixture, ConvertsArgumentsAndReturnsTheResult)
{
    std::int16_t b = 5;
    // A short and a reference to a short are both converted to the VT_I4 that Add declares.
    CallResult r = callByName(
        object.get(), QStringLiteral("add"), { Variant(std::int16_t(2)), Variant::byRef(&b) });
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_TRUE(r.value == Variant(7));

    QString text = QStringLiteral("甲");
    // A by-reference text reaches the method as a plain VT_BSTR.
    r = callByName(object.get(), QStringLiteral("Echo"), { Variant::byRef(&text) });
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(tester().echoed.vt(), VT_BSTR);
    EXPECT_EQ(tester().echoed.bstr(), text);
}

TEST_F(Fixture, RefusesWrongArguments)
{
    struct Case {
        const char* name;
        std::vector<Variant> args;
        HRESULT hr;
        std::uint32_t argErr;
    };
    // A wrong count has no single argument to blame, hence ~0u; 1e12 does not fit VT_I4.
    const Case cases[] = {
        { "too few", { Variant(1) }, DISP_E_BADPARAMCOUNT, ~0u },
        { "too many", { Variant(1), Variant(2), Variant(3) }, DISP_E_BADPARAMCOUNT, ~0u },
        // rgvarg holds the arguments reversed: the first of two is index 1.
        { "first not a number", { Variant(u"x"), Variant(2) }, DISP_E_TYPEMISMATCH, 1 },
        { "second null", { Variant(1), Variant::null() }, DISP_E_TYPEMISMATCH, 0 },
        { "second overflows", { Variant(1), Variant(1e12) }, DISP_E_OVERFLOW, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CallResult r = callByName(object.get(), QStringLiteral("Add"), c.args);
        EXPECT_EQ(r.hr, c.hr);
        EXPECT_EQ(r.argErr, c.argErr);
    }
    const CallResult r
        = callByName(object.get(), QStringLiteral("Take"), { Variant(u"not an object") });
    EXPECT_EQ(r.hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(r.argErr, 0u);
}

TEST_F(Fixture, NamedArgumentsAreRefused)
{
    Variant args[2] = { Variant(1), Variant(2) };
    DISPID named[1] = { 0 };
    // Two arguments, one of them named; a named argument is refused before Add runs.
    DispParams p { args, named, 2, 1 };
    EXPECT_EQ(object->Invoke(1, IID {}, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr),
        DISP_E_NONAMEDARGS);
}

TEST_F(Fixture, FailedMethodBecomesAnException)
{
    const CallResult r = callByName(object.get(), QStringLiteral("Fail"));
    EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(r.excep.scode, E_UNEXPECTED);
    EXPECT_EQ(r.excep.bstrSource, QStringLiteral("ComTest.Tester"));
    EXPECT_EQ(r.excep.bstrDescription, QStringLiteral("坏了"));

    ComPtr<ISupportErrorInfo> support = object.as<ISupportErrorInfo>();
    ASSERT_TRUE(support);
    // Tester also answers ISupportErrorInfo for ITest, so callers know error info is available.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(ITest::iid), S_OK);
}

TEST_F(Fixture, TypeInformation)
{
    std::uint32_t count = 0;
    EXPECT_EQ(object->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    // Only index 0 exists, matching the count of one above.
    EXPECT_EQ(object->GetTypeInfo(1, 0, info.put()), DISP_E_BADINDEX);
    ASSERT_EQ(object->GetTypeInfo(0, 0, info.put()), S_OK);
    const TypeAttr* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, ITest::iid);
    QString names[4];
    std::uint32_t n = 0;
    EXPECT_EQ(info->GetNames(1, names, 4, &n), S_OK);
    // The method's name plus its two parameter names fill three of the four places.
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(names[2], QStringLiteral("B"));
}

TEST_F(Fixture, CallsFromAnotherThreadAreRefused)
{
    HRESULT hr = S_OK;
    // The object was made on the test's thread under the apartment model, so a call from another
    // thread is refused with RPC_E_WRONG_THREAD.
    std::thread other([&] { hr = callByName(object.get(), QStringLiteral("Fail")).hr; });
    other.join();
    EXPECT_EQ(hr, RPC_E_WRONG_THREAD);
}

TEST_F(Fixture, DescriptionThatDoesNotFitTheInterfaceIsReported)
{
    std::vector<MethodBinding> b = testerBindings();
    // Echo's binding is removed and Fail's is put in slot 8 instead; exactly one problem, naming
    // Echo, is expected.
    b.erase(b.begin() + 1); // Echo missing
    b.push_back(bindMethod(&ITest::Fail));
    b.back().slot = 8; // a different argument list in Echo's slot
    const QStringList problems = factory.defaultInterface()->bindMethods(b);
    EXPECT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems.value(0).startsWith(QStringLiteral("Echo")));
}

TEST_F(Fixture, ObjectsAndLocksKeepTheServer)
{
    // A live object keeps the server loaded, and so does a lock until it is released.
    EXPECT_EQ(server.canUnloadNow(), S_FALSE);
    object.reset();
    EXPECT_EQ(server.canUnloadNow(), S_OK);
    factory.LockServer(true);
    EXPECT_EQ(server.canUnloadNow(), S_FALSE);
    factory.LockServer(false);
    EXPECT_EQ(server.canUnloadNow(), S_OK);
    // Set to non-null first, so the test sees that a failed lookup clears it.
    void* p = reinterpret_cast<void*>(1);
    // ITest::iid is no class id, so no factory is found. The class's own factory exists but does
    // not give IDispatch.
    EXPECT_EQ(server.getClassObject(ITest::iid, IClassFactory::iid, &p), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(server.getClassObject(classId, IDispatch::iid, &p), E_NOINTERFACE);
}
