// The platform's credential store through QtKeychain: the keychain on
// macOS, the Secret Service (for example GNOME Keyring or KWallet) on Linux.
// One entry per account name under the program's service name. Secrets
// never fall back to a plain file.
#pragma once

#include <QString>

#include "web/CredentialStore.h"

class KeychainCredentialStore : public CredentialStore {
public:
    // The service name the entries are filed under.
    explicit KeychainCredentialStore(QString service = QStringLiteral("Orv Vavira3"), int timeoutMs = 30000);

    // False when this build has no keychain support; a store that turns out
    // to be missing at run time makes write fail and read return "".
    bool isAvailable() const override;
    bool write(const QString& account, const QString& secret) override;
    QString read(const QString& account) const override;
    bool remove(const QString& account) override;

    // Whether the program was built with keychain support.
    static bool Compiled();

private:
    QString m_Service;
    int m_TimeoutMs;
};
