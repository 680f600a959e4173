#pragma once

#include "platform/com/HResult.h"

#include <QMap>
#include <QString>

#include <functional>
#include <optional>

// The registration store: keys and values in the shape of HKEY_CLASSES_ROOT (a key path such as
// "CLSID\{...}\InprocServer32", its default value under the empty name, named values beside it),
// kept in one file. Key paths and value names compare without regard to letter case.
namespace platform::com {

class RegistryTree {
public:
    struct Key {
        QString path; // as first written
        QMap<QString, QString> values; // value name (lower case) -> value; "" is the default value
        QMap<QString, QString> names; // value name (lower case) -> value name as written
    };

    void setValue(const QString& keyPath, const QString& name, const QString& value);
    void setDefault(const QString& keyPath, const QString& value)
    {
        setValue(keyPath, QString(), value);
    }
    std::optional<QString> value(const QString& keyPath, const QString& name = {}) const;
    bool hasKey(const QString& keyPath) const;
    // Removes the key with its subkeys; false when it did not exist.
    bool removeKey(const QString& keyPath);
    QStringList keyPaths() const;

    QByteArray toJson() const;
    static std::optional<RegistryTree> fromJson(const QByteArray& json);

private:
    static QString norm(const QString& keyPath);
    QMap<QString, Key> m_keys; // normalised path -> key
};

class Registry {
public:
    // The store file. The environment variable PELLORA_COM_REGISTRY names it; otherwise it is
    // "com-registry.json" in the "Pellora" folder of the user's configuration folder.
    static QString storePath();
    // Points the whole process at another store (tests use a temporary folder). It is kept in the
    // environment variable, so servers loaded into the process register in the same store.
    static void setStorePath(const QString& path);

    // The store as it is now, empty when the file does not exist. A store that cannot be read, is
    // no regular file (a FIFO, a device, a loop of links), is damaged, or that another user could
    // have written (judgePath) gives nullopt, with `code` REGDB_E_READREGDB or, for the last,
    // E_ACCESSDENIED, and `error` naming the file and what it is.
    static std::optional<RegistryTree> load(HRESULT* code = nullptr, QString* error = nullptr);
    // The store as load() gives it, anything refused read as empty: for looking only, never for
    // deciding what to load.
    static RegistryTree read();
    // Read, edit and write back under a lock, replacing the file in one step so a reader never
    // sees half a store. False with `error` set when the store cannot be locked, read, trusted or
    // written; a store refused is left as it is.
    static bool update(const std::function<void(RegistryTree&)>& edit, QString* error = nullptr);
};

}
