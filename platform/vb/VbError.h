#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace platform {

// The run-time error numbers the program and its data layer raise, as Visual Basic and ADO
// number them, so that the failure reports show the numbers a user of the original would see.
namespace vberr {
    constexpr long InvalidProcedureCall = 5;
    constexpr long Overflow = 6;
    constexpr long OutOfMemory = 7;
    constexpr long SubscriptOutOfRange = 9;
    constexpr long DivisionByZero = 11;
    constexpr long TypeMismatch = 13;
    constexpr long InternalError = 51;
    constexpr long FileNotFound = 53;
    constexpr long FileAlreadyExists = 58;
    constexpr long PathNotFound = 76;
    constexpr long ObjectNotSet = 91;
    constexpr long InvalidUseOfNull = 94;
    constexpr long InvalidPropertyValue = 380;
    // ADO record set and field errors (ADODB ErrorValueEnum).
    constexpr long NoCurrentRecord = 3021;
    constexpr long DatabaseExists = 3204;
    constexpr long ItemNotFound = 3265;
    constexpr long OperationNotAllowed = 3219;
    constexpr long ObjectClosed = 3704;
    constexpr long ObjectOpen = 3705;
    constexpr long ProviderNotFound = 3706;
    constexpr long ConnectionClosed = 3709;
    constexpr long NotUpdatable = 3251;
    // HRESULT-valued ADO failures, as Err.Number shows them (signed 32-bit).
    constexpr long GenericFailure = -2147467259; // 0x80004005
    constexpr long RowNotLocated = -2147217864; // 0x80040E38
    constexpr long MultipleStepErrors = -2147217887; // 0x80040E21
    constexpr long ParameterCountMismatch = -2147217904; // 0x80040E10
}

// A Visual Basic run-time error: the number and description that `Err` reports.
class VbError : public std::exception {
public:
    VbError(long number, QString description, QString source = {});
    // The standard description of a known number.
    explicit VbError(long number);

    long number() const noexcept { return m_number; }
    const QString& description() const noexcept { return m_description; }
    const QString& source() const noexcept { return m_source; }
    const char* what() const noexcept override { return m_what.constData(); }

    // The run-time library's own text for the numbers in `vberr`; empty for others.
    static QString standardDescription(long number);

private:
    long m_number;
    QString m_description;
    QString m_source;
    QByteArray m_what;
};

// The pending failure of the program, VB's `Err` object. A routine that catches a failure puts it
// here with `set`; `ShowErr` reports it and clears it.
class ErrObject {
public:
    long Number = 0;
    QString Description;
    QString Source;

    void Clear();
    // A VbError keeps its number and texts; std::bad_alloc becomes 7, any other exception 51 with
    // its what() text.
    void set(const std::exception& e);
    void Raise(long number, const QString& source = {}, const QString& description = {});
    bool pending() const noexcept { return Number != 0; }
};

ErrObject& Err();

}
