/*
 * Defines the result-code type and its constants, keeping the Windows 32-bit layout. The top bit
 * marks failure, which is why an HRESULT is signed and success is just hr >= 0. Constants are
 * written as unsigned hexadecimal numbers and turned into the signed type by makeHResult, which
 * keeps the bit pattern.
 */
#pragma once

#include <QString>

#include <cstdint>

// Result codes of the COM-like runtime, with the numeric values a Windows caller would see, so
// that error numbers shown to users and written in logs keep their usual meaning.
namespace platform::com {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using DISPID = std::int32_t;
using LCID = std::uint32_t;

// Keeps the bits as they are: 0x80004005u becomes -2147467259.
constexpr HRESULT makeHResult(std::uint32_t value) { return static_cast<HRESULT>(value); }
// S_FALSE (1) also counts as success, so a caller that needs S_OK exactly must compare with S_OK.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// Puts a Win32 error's low 16 bits under facility 7 and sets the failure bit. For example, 5 gives
// 0x80070005, which is E_ACCESSDENIED, and 0 stays a success.
constexpr HRESULT HRESULT_FROM_WIN32(std::uint32_t error)
{
    return error == 0 ? 0 : makeHResult((error & 0xFFFFu) | 0x80070000u);
}

constexpr HRESULT S_OK = 0;
// A success code; GetErrorInfo returns it when no error information is pending.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = makeHResult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = makeHResult(0x80004002u);
constexpr HRESULT E_POINTER = makeHResult(0x80004003u);
constexpr HRESULT E_ABORT = makeHResult(0x80004004u);
constexpr HRESULT E_FAIL = makeHResult(0x80004005u);
constexpr HRESULT E_UNEXPECTED = makeHResult(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = makeHResult(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = makeHResult(0x80070057u);
constexpr HRESULT E_ACCESSDENIED = makeHResult(0x80070005u);
constexpr HRESULT CLASS_E_NOAGGREGATION = makeHResult(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = makeHResult(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = makeHResult(0x80040154u);
constexpr HRESULT REGDB_E_READREGDB = makeHResult(0x80040150u);
constexpr HRESULT REGDB_E_WRITEREGDB = makeHResult(0x80040151u);
constexpr HRESULT REGDB_E_INVALIDVALUE = makeHResult(0x80040153u);
constexpr HRESULT SELFREG_E_TYPELIB = makeHResult(0x80040200u);
constexpr HRESULT SELFREG_E_CLASS = makeHResult(0x80040201u);
constexpr HRESULT CO_E_CLASSSTRING = makeHResult(0x800401F3u);
constexpr HRESULT CO_E_DLLNOTFOUND = makeHResult(0x800401F8u);
constexpr HRESULT CO_E_ERRORINDLL = makeHResult(0x800401F9u);
constexpr HRESULT RPC_E_WRONG_THREAD = makeHResult(0x8001010Eu);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = makeHResult(0x80020001u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = makeHResult(0x80020003u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = makeHResult(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = makeHResult(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = makeHResult(0x80020006u);
constexpr HRESULT DISP_E_NONAMEDARGS = makeHResult(0x80020007u);
constexpr HRESULT DISP_E_BADVARTYPE = makeHResult(0x80020008u);
constexpr HRESULT DISP_E_EXCEPTION = makeHResult(0x80020009u);
constexpr HRESULT DISP_E_OVERFLOW = makeHResult(0x8002000Au);
constexpr HRESULT DISP_E_BADINDEX = makeHResult(0x8002000Bu);
constexpr HRESULT DISP_E_BADPARAMCOUNT = makeHResult(0x8002000Eu);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = makeHResult(0x8002000Fu);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = makeHResult(0x8002802Bu);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = makeHResult(0x8002801Du);
constexpr HRESULT TYPE_E_CANTLOADLIBRARY = makeHResult(0x80029C4Au);
constexpr HRESULT ERROR_MOD_NOT_FOUND_HR = HRESULT_FROM_WIN32(126);
constexpr HRESULT ERROR_PROC_NOT_FOUND_HR = HRESULT_FROM_WIN32(127);

constexpr DISPID DISPID_UNKNOWN = -1;
// Dispatch id 0 names an object's default member, as in COM.
constexpr DISPID DISPID_VALUE = 0;

// The system's text for a result code, as a Chinese desktop words it; empty for unknown codes.
QString systemMessage(HRESULT hr);

// "0x80040154", the form in which error numbers are written for people.
QString hresultText(HRESULT hr);

}
