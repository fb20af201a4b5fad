// The platform's credential store as the account views see it: one secret
// per account name. KeychainCredentialStore is the platform's (keychain,
// Secret Service); MemoryCredentialStore keeps secrets for the process's
// lifetime only (tests).
#pragma once

#include <QHash>
#include <QString>

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // False when the platform offers no store; the other calls then fail.
    virtual bool isAvailable() const = 0;
    // Stores or replaces the secret of the account.
    virtual bool write(const QString& account, const QString& secret) = 0;
    // The account's secret, empty when there is none.
    virtual QString read(const QString& account) const = 0;
    // Removes the account's secret; true also when there was none.
    virtual bool remove(const QString& account) = 0;
};

class MemoryCredentialStore : public CredentialStore {
public:
    bool isAvailable() const override { return true; }
    bool write(const QString& account, const QString& secret) override
    {
        m_Secrets.insert(account, secret);
        return true;
    }
    QString read(const QString& account) const override { return m_Secrets.value(account); }
    bool remove(const QString& account) override
    {
        m_Secrets.remove(account);
        return true;
    }

private:
    QHash<QString, QString> m_Secrets;
};
