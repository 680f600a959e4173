#pragma once

#include "platform/com/TypeLib.h"
#include "platform/com/Unknown.h"

#include <QString>

#include <initializer_list>
#include <vector>

// The client side of the runtime: finding a class by its programmatic identifier, loading its
// server library and creating objects through the class factory; calling objects late, by name.
namespace platform::com {

using DllGetClassObjectFn = HRESULT (*)(const CLSID& rclsid, const IID& riid, void** ppv);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();

// Failures set the thread's error information with a description fit for the user.
// Unknown identifier: CO_E_CLASSSTRING. A store that cannot be read or is damaged:
// REGDB_E_READREGDB; one that another user could have written: E_ACCESSDENIED (Registry::load).
HRESULT CLSIDFromProgID(const QString& progId, CLSID& clsid);
// Class without a registered server library: REGDB_E_CLASSNOTREG; one registered by a path that is
// not absolute: REGDB_E_INVALIDVALUE. A library that is missing gives
// HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), one that another user could have put there (see
// untrustedPathReason) E_ACCESSDENIED, one that does not load or lacks the export
// CO_E_ERRORINDLL / HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND).
HRESULT CoGetClassObject(const CLSID& clsid, const IID& riid, void** ppv);
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, const IID& riid, void** ppv);
// Identifier -> class -> library -> class factory -> object, asking for IDispatch.
HRESULT CreateObject(const QString& progId, ComPtr<IDispatch>& object);
// CreateObject for a program that brings its own server library: when the store names a library
// for the class that no longer exists (another installation's, since removed), `ownLibrary` is
// registered in its place and the creation tried once more. Nothing else is taken over: a store
// refused by its trust rules, a registration naming a library that exists, a class not registered
// at all, or an own library that is missing or refused leave the first failure and its error
// information as they were.
HRESULT CreateObjectWithOwnServer(
    const QString& progId, const QString& ownLibrary, ComPtr<IDispatch>& object);
// Asks every loaded server library whether it can be unloaded and lets go of those that can.
void CoFreeUnusedLibraries();

// Calls DllRegisterServer (or DllUnregisterServer) of a server library; loading failures as above.
HRESULT registerServer(const QString& libraryPath, bool unregister);
// The embedded type library of a server library.
HRESULT LoadTypeLib(const QString& libraryPath, ComPtr<TypeLib>& lib);

// A late-bound call as an Automation client makes it: GetIDsOfNames, then Invoke with the
// arguments in their natural order (reversed into the argument block here).
struct CallResult {
    HRESULT hr = S_OK;
    Variant value;
    ExcepInfo excep; // filled when hr is DISP_E_EXCEPTION
    std::uint32_t argErr = ~0u; // index into the reversed argument block on a conversion failure
};
CallResult callByName(IDispatch* object, const QString& name, std::vector<Variant> args = {},
    std::uint16_t flags = DISPATCH_METHOD);

}
