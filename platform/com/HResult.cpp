/*
 * Turns result codes into text for people. systemMessage gives the Chinese wording for each code
 * it lists, and hresultText gives the code as an eight-digit hexadecimal number.
 */
#include "platform/com/HResult.h"

namespace platform::com {

QString systemMessage(HRESULT hr)
{
    // Only the codes listed here have wording. S_FALSE, E_ABORT and any other code give an empty
    // string, and fillExcepInfo then leaves that empty string as the description.
    switch (hr) {
    case S_OK:
        return QStringLiteral("操作成功完成。");
    case E_NOTIMPL:
        return QStringLiteral("未实现");
    case E_NOINTERFACE:
        return QStringLiteral("不支持此接口");
    case E_POINTER:
        return QStringLiteral("无效指针");
    case E_FAIL:
        return QStringLiteral("未指定的错误");
    case E_UNEXPECTED:
        return QStringLiteral("灾难性故障");
    case E_OUTOFMEMORY:
        return QStringLiteral("内存不足，无法完成此操作。");
    case E_INVALIDARG:
        return QStringLiteral("参数错误。");
    case E_ACCESSDENIED:
        return QStringLiteral("拒绝访问。");
    case CLASS_E_NOAGGREGATION:
        return QStringLiteral("无法将此类作为聚合的一部分创建");
    case CLASS_E_CLASSNOTAVAILABLE:
        return QStringLiteral("ClassFactory 无法提供请求的类");
    case REGDB_E_CLASSNOTREG:
        return QStringLiteral("没有注册类");
    case REGDB_E_READREGDB:
        return QStringLiteral("无法从注册表中读取项");
    case REGDB_E_INVALIDVALUE:
        return QStringLiteral("注册表中的值无效");
    case REGDB_E_WRITEREGDB:
        return QStringLiteral("无法将项写入注册表");
    case SELFREG_E_TYPELIB:
        return QStringLiteral("无法注册类型库");
    case SELFREG_E_CLASS:
        return QStringLiteral("无法注册类");
    case CO_E_CLASSSTRING:
        return QStringLiteral("无效的类字符串");
    case CO_E_DLLNOTFOUND:
        return QStringLiteral("找不到 DLL");
    case CO_E_ERRORINDLL:
        return QStringLiteral("DLL 映像中有错误");
    case RPC_E_WRONG_THREAD:
        return QStringLiteral("应用程序调用一个已为另一线程整理的接口。");
    case DISP_E_UNKNOWNINTERFACE:
        return QStringLiteral("未知接口。");
    case DISP_E_MEMBERNOTFOUND:
        return QStringLiteral("找不到成员。");
    case DISP_E_PARAMNOTFOUND:
        return QStringLiteral("找不到参数。");
    case DISP_E_TYPEMISMATCH:
        return QStringLiteral("类型不匹配。");
    case DISP_E_UNKNOWNNAME:
        return QStringLiteral("未知名称。");
    case DISP_E_NONAMEDARGS:
        return QStringLiteral("无命名参数。");
    case DISP_E_BADVARTYPE:
        return QStringLiteral("变量类型错误。");
    case DISP_E_EXCEPTION:
        return QStringLiteral("发生意外。");
    case DISP_E_OVERFLOW:
        return QStringLiteral("溢出。");
    case DISP_E_BADINDEX:
        return QStringLiteral("无效索引。");
    case DISP_E_BADPARAMCOUNT:
        return QStringLiteral("无效的参数数目。");
    case DISP_E_PARAMNOTOPTIONAL:
        return QStringLiteral("参数不可选。");
    case TYPE_E_ELEMENTNOTFOUND:
        return QStringLiteral("找不到元素。");
    case TYPE_E_LIBNOTREGISTERED:
        return QStringLiteral("库没有注册。");
    case TYPE_E_CANTLOADLIBRARY:
        return QStringLiteral("加载类型库/DLL 时出错。");
    // These two are Win32 errors put through HRESULT_FROM_WIN32, so they match 0x8007007E and
    // 0x8007007F.
    case ERROR_MOD_NOT_FOUND_HR:
        return QStringLiteral("找不到指定的模块。");
    case ERROR_PROC_NOT_FOUND_HR:
        return QStringLiteral("找不到指定的程序。");
    default:
        return {};
    }
}

QString hresultText(HRESULT hr)
{
    // The code is read as unsigned, so a failure shows its high bit instead of a minus sign,
    // padded to eight digits. Upper-casing also turns the prefix into "0X", which replace turns
    // back. E_POINTER gives "0x80004003" and S_OK gives "0x00000000".
    return QStringLiteral("0x%1")
        .arg(static_cast<std::uint32_t>(hr), 8, 16, QLatin1Char('0'))
        .toUpper()
        .replace(QStringLiteral("0X"), QStringLiteral("0x"));
}

}
