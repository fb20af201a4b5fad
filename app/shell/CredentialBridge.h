// The platform's credential store as the QML sees it (context property
// "credentialStore"): the password of a remembered account login, kept
// under the user name and never in the settings store.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "web/CredentialStore.h"

// A platform without a credential store: nothing is remembered.
class NoCredentialStore : public CredentialStore {
public:
    bool isAvailable() const override { return false; }
    bool write(const QString&, const QString&) override { return false; }
    QString read(const QString&) const override { return QString(); }
    bool remove(const QString&) override { return false; }
};

class CredentialBridge : public QObject {
    Q_OBJECT
public:
    // The platform's store (keychain, Secret Service), when the program was
    // built with one; otherwise none.
    explicit CredentialBridge(QObject* parent = nullptr);
    // Takes the store; a null store means none: nothing is remembered.
    explicit CredentialBridge(std::unique_ptr<CredentialStore> store, QObject* parent = nullptr);

    Q_INVOKABLE bool isAvailable() const;
    Q_INVOKABLE bool write(const QString& account, const QString& secret);
    Q_INVOKABLE QString read(const QString& account) const;
    Q_INVOKABLE bool remove(const QString& account);

private:
    std::unique_ptr<CredentialStore> m_Store;
};
