/*
 * Forwards credential calls from QML to one store picked at construction: the keychain store when
 * it is compiled in, otherwise one that remembers nothing. Both constructors leave m_Store
 * non-null, so the methods use it unchecked. Reading, writing and removing ask for availability
 * first and give an empty string or false without it.
 */
#include "shell/CredentialBridge.h"

#include "web/KeychainCredentialStore.h"

namespace {

std::unique_ptr<CredentialStore> PlatformStore()
{
    if (KeychainCredentialStore::Compiled())
        return std::make_unique<KeychainCredentialStore>();
    return std::make_unique<NoCredentialStore>();
}

}  // namespace

CredentialBridge::CredentialBridge(QObject* parent) : QObject(parent), m_Store(PlatformStore())
{
}

CredentialBridge::CredentialBridge(std::unique_ptr<CredentialStore> store, QObject* parent)
    : QObject(parent), m_Store(store ? std::move(store) : std::make_unique<NoCredentialStore>())
{
}

bool CredentialBridge::isAvailable() const
{
    return m_Store->isAvailable();
}

bool CredentialBridge::write(const QString& account, const QString& secret)
{
    return !account.isEmpty() && m_Store->isAvailable() && m_Store->write(account, secret);
}

QString CredentialBridge::read(const QString& account) const
{
    return m_Store->isAvailable() ? m_Store->read(account) : QString();
}

bool CredentialBridge::remove(const QString& account)
{
    return m_Store->isAvailable() && m_Store->remove(account);
}
