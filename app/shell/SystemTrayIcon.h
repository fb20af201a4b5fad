// A system-tray icon with a context menu, declared from QML. The tray icon
// follows the item's visibility, so it stays hidden until the QML shows
// the item.
#pragma once

#include <QQuickItem>
#include <QSystemTrayIcon>
#include <QUrl>

class MyMenu;

class SystemTrayIcon : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(int x READ trayX)
    Q_PROPERTY(int y READ trayY)
    Q_PROPERTY(QUrl icon READ icon WRITE setIcon NOTIFY iconChanged)
    Q_PROPERTY(QString toolTip READ toolTip WRITE setToolTip NOTIFY toolTipChanged)
    Q_PROPERTY(MyMenu* menu READ menu WRITE setMenu NOTIFY menuChanged)
public:
    explicit SystemTrayIcon(QQuickItem* parent = nullptr);

    int trayX() const;
    int trayY() const;
    QUrl icon() const { return m_IconUrl; }
    QString toolTip() const;
    MyMenu* menu() const { return m_Menu; }
    QSystemTrayIcon* trayIcon() const { return m_TrayIcon; }

public slots:
    void setIcon(const QUrl& url);
    void setToolTip(const QString& text);
    void setMenu(MyMenu* menu);
    void onVisibleChanged();
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void onExit();

signals:
    void trigger();
    void iconChanged();
    void toolTipChanged();
    void menuChanged();

private:
    QSystemTrayIcon* m_TrayIcon;
    QUrl m_IconUrl;
    QString m_ToolTip;
    MyMenu* m_Menu = nullptr;
};
