#pragma once

#include "platform/com/Unknown.h"

#include <QString>

#include <stdexcept>

namespace platform::com {

// The thread's pending error information, as SetErrorInfo/GetErrorInfo keep it. Getting it hands
// it over and clears it.
void SetErrorInfo(IErrorInfo* info);
HRESULT GetErrorInfo(IErrorInfo** info); // S_FALSE when there is none

// Makes an error-information object and makes it the thread's pending one.
void setErrorInfo(const IID& iid, const QString& source, const QString& description,
    std::uint32_t helpContext = 0, const QString& helpFile = {});

// Takes the thread's pending error information into `excep` for a failed call with result `hr`;
// without any, the description is the system's text for `hr`.
void fillExcepInfo(HRESULT hr, ExcepInfo& excep);

// An error raised inside a server method; the failure styles turn it into a message box or into a
// returned HRESULT with error information. A code of 0 means "not a COM error".
class ComError : public std::runtime_error {
public:
    explicit ComError(const QString& message, HRESULT code = 0, std::uint32_t helpContext = 0);
    const QString& message() const { return m_message; }
    HRESULT code() const { return m_code; }
    std::uint32_t helpContext() const { return m_helpContext; }

private:
    QString m_message;
    HRESULT m_code;
    std::uint32_t m_helpContext;
};

}
