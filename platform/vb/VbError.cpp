/*
 * Builds VbError exceptions, supplies the built-in texts for known error numbers, and keeps the
 * one program-wide Err object that records caught failures. A VbError made from a number alone
 * takes its text from standardDescription. Raise throws such an error. set copies a caught
 * exception's number and texts into Err, which then counts as pending until Number is reset by
 * Clear.
 */
#include "platform/vb/VbError.h"

#include <new>

namespace platform {

VbError::VbError(long number, QString description, QString source)
    : m_number(number)
    , m_description(std::move(description))
    , m_source(std::move(source))
{
    // The what() text is built once and kept as UTF-8 bytes in m_what, so the pointer that what()
    // returns stays valid as long as the exception does. Error 13, for example, gives "13: "
    // followed by its description.
    m_what = QStringLiteral("%1: %2").arg(m_number).arg(m_description).toUtf8();
}

// Delegating leaves the source empty. A number that standardDescription does not know gets an
// empty description, so what() then holds only the number and ": ".
VbError::VbError(long number)
    : VbError(number, standardDescription(number))
{
}

QString VbError::standardDescription(long number)
{
    // The texts of the Chinese run-time library and ADO, which is what the clinic's desktop shows.
    switch (number) {
    case vberr::InvalidProcedureCall:
        return QStringLiteral("无效的过程调用或参数");
    case vberr::Overflow:
        return QStringLiteral("溢出");
    case vberr::OutOfMemory:
        return QStringLiteral("内存溢出");
    case vberr::SubscriptOutOfRange:
        return QStringLiteral("下标越界");
    case vberr::DivisionByZero:
        return QStringLiteral("除数为零");
    case vberr::TypeMismatch:
        return QStringLiteral("类型不匹配");
    case vberr::InternalError:
        return QStringLiteral("内部错误");
    case vberr::FileNotFound:
        return QStringLiteral("文件未找到");
    case vberr::FileAlreadyExists:
        return QStringLiteral("文件已存在");
    case vberr::PathNotFound:
        return QStringLiteral("路径未找到");
    case vberr::ObjectNotSet:
        return QStringLiteral("对象变量或 With 块变量未设置");
    case vberr::InvalidUseOfNull:
        return QStringLiteral("无效使用 Null");
    case vberr::InvalidPropertyValue:
        return QStringLiteral("无效的属性值");
    case vberr::NoCurrentRecord:
        return QStringLiteral(
            "BOF 或 EOF 中有一个是“真”，或者当前的记录已被删除，所需的操作要求一个当前的记录。");
    case vberr::DatabaseExists:
        return QStringLiteral("数据库已存在。");
    case vberr::ItemNotFound:
        return QStringLiteral("在对应所需名称或序数的集合中，未找到项目。");
    case vberr::OperationNotAllowed:
        return QStringLiteral("在此上下文中不允许操作。");
    case vberr::ObjectClosed:
        return QStringLiteral("对象关闭时，不允许操作。");
    case vberr::ObjectOpen:
        return QStringLiteral("对象打开时，不允许操作。");
    case vberr::ProviderNotFound:
        return QStringLiteral("未找到提供程序。该程序可能未正确安装。");
    case vberr::ConnectionClosed:
        return QStringLiteral("连接无法用于执行此操作。在此上下文中它可能已被关闭或无效。");
    case vberr::NotUpdatable:
        return QStringLiteral("对象或提供者不能执行所需的操作。");
    case vberr::RowNotLocated:
        return QStringLiteral("无法为更新定位行。一些值可能已在最后一次读取后已更改。");
    case vberr::MultipleStepErrors:
        return QStringLiteral(
            "多步 OLE DB 操作产生错误。请检查每个 OLE DB 状态值，如果有的话。没有工作被完成。");
    case vberr::ParameterCountMismatch:
        return QStringLiteral("至少一个参数没有被指定值。");
    // Unlisted numbers, GenericFailure among them, get an empty text.
    default:
        return {};
    }
}

void ErrObject::Clear()
{
    // Setting Number to 0 is what makes pending() false.
    Number = 0;
    Description.clear();
    Source.clear();
}

void ErrObject::set(const std::exception& e)
{
    // The checks go from most to least specific. A VbError keeps its own number, description and
    // source, bad_alloc maps to 7 with the standard text, and anything else becomes 51 carrying
    // its what() text.
    if (const auto* vb = dynamic_cast<const VbError*>(&e)) {
        Number = vb->number();
        Description = vb->description();
        Source = vb->source();
    } else if (dynamic_cast<const std::bad_alloc*>(&e)) {
        Number = vberr::OutOfMemory;
        Description = VbError::standardDescription(Number);
        // Source is cleared so that no source from an earlier failure stays attached to this one.
        Source.clear();
    } else {
        Number = vberr::InternalError;
        Description = QString::fromUtf8(e.what());
        Source.clear();
    }
}

void ErrObject::Raise(long number, const QString& source, const QString& description)
{
    // Raise never returns; it always throws, using the standard text when no description is
    // passed. Err's fields change only when a handler later calls set.
    throw VbError(
        number, description.isEmpty() ? VbError::standardDescription(number) : description, source);
}

ErrObject& Err()
{
    // A function-local static gives one shared ErrObject, created on the first call.
    static ErrObject err;
    return err;
}

}
