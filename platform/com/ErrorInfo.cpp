/*
 * Keeps one pending error-information object per thread, which a failing server method leaves for
 * its caller to collect. setErrorInfo builds a reference-counted object that holds the interface
 * id, source, description and help fields, and stores it in the thread-local slot. GetErrorInfo
 * passes the stored reference to the caller and empties the slot, so a second call returns
 * S_FALSE. fillExcepInfo uses up the slot to fill an ExcepInfo, and falls back to systemMessage
 * when there is no description.
 */
#include "platform/com/ErrorInfo.h"

#include <atomic>

namespace platform::com {

namespace {

    class ErrorInfoObject final : public IErrorInfo {
    public:
        ErrorInfoObject(const IID& iid, QString source, QString description,
            std::uint32_t helpContext, QString helpFile)
            : m_iid(iid)
            , m_source(std::move(source))
            , m_description(std::move(description))
            , m_helpFile(std::move(helpFile))
            , m_helpContext(helpContext)
        {
        }

        HRESULT QueryInterface(const IID& riid, void** ppv) override
        {
            return queryInterface(
                riid, ppv, { { IUnknown::iid, this }, { IErrorInfo::iid, this } });
        }
        ULONG AddRef() override { return ++m_refs; }
        ULONG Release() override { return releaseReference(m_refs, this); }
        HRESULT GetGUID(IID* p) override { return p ? (*p = m_iid, S_OK) : E_POINTER; }
        HRESULT GetSource(QString* p) override { return p ? (*p = m_source, S_OK) : E_POINTER; }
        HRESULT GetDescription(QString* p) override
        {
            return p ? (*p = m_description, S_OK) : E_POINTER;
        }
        HRESULT GetHelpFile(QString* p) override { return p ? (*p = m_helpFile, S_OK) : E_POINTER; }
        HRESULT GetHelpContext(std::uint32_t* p) override
        {
            return p ? (*p = m_helpContext, S_OK) : E_POINTER;
        }

    private:
        // Starts at 1 for the creator's reference, which setErrorInfo adopts instead of adding
        // one.
        std::atomic<ULONG> m_refs { 1 };
        IID m_iid;
        QString m_source;
        QString m_description;
        QString m_helpFile;
        std::uint32_t m_helpContext;
    };

    // One slot per thread, so error information set on one thread is never returned by
    // GetErrorInfo on another.
    thread_local ComPtr<IErrorInfo> t_pending;

}

void SetErrorInfo(IErrorInfo* info) { t_pending = ComPtr<IErrorInfo>(info); }

HRESULT GetErrorInfo(IErrorInfo** info)
{
    if (!info)
        return E_POINTER;
    *info = t_pending.detach();
    return *info ? S_OK : S_FALSE;
}

void setErrorInfo(const IID& iid, const QString& source, const QString& description,
    std::uint32_t helpContext, const QString& helpFile)
{
    // adopt takes the new object's initial reference, so the pending slot holds it with a count of
    // 1.
    t_pending = ComPtr<IErrorInfo>::adopt(
        new ErrorInfoObject(iid, source, description, helpContext, helpFile));
}

void fillExcepInfo(HRESULT hr, ExcepInfo& excep)
{
    // Reset first, so fields from an earlier exception cannot carry over into this one.
    excep = ExcepInfo {};
    excep.scode = hr;
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(info.put()) == S_OK) {
        info->GetSource(&excep.bstrSource);
        info->GetDescription(&excep.bstrDescription);
        info->GetHelpFile(&excep.bstrHelpFile);
        info->GetHelpContext(&excep.dwHelpContext);
    }
    // This also covers error information whose description was empty, not only the case where none
    // was pending.
    if (excep.bstrDescription.isEmpty())
        excep.bstrDescription = systemMessage(hr);
}

ComError::ComError(const QString& message, HRESULT code, std::uint32_t helpContext)
    : std::runtime_error(message.toStdString())
    , m_message(message)
    , m_code(code)
    , m_helpContext(helpContext)
{
}

}
