/*
 * Puts a desktop tray icon under the control of a QML item. The property setters ignore an
 * unchanged value, else pass it to the tray icon, remember it and emit the change signal; clicks
 * come back as trigger. The connections made in the constructor tie the icon's visibility to the
 * item's.
 */
#include "shell/SystemTrayIcon.h"

#include <QCoreApplication>
#include <QIcon>
#include <QMenu>

#include "shell/MyMenu.h"

SystemTrayIcon::SystemTrayIcon(QQuickItem* parent) : QQuickItem(parent), m_TrayIcon(new QSystemTrayIcon(this))
{
    connect(m_TrayIcon, &QSystemTrayIcon::activated, this, &SystemTrayIcon::onActivated);
    connect(this, &QQuickItem::visibleChanged, this, &SystemTrayIcon::onVisibleChanged);
    // An item starts out visible, so this is a real change and runs onVisibleChanged through the
    // connection above.
    setVisible(false);
}

int SystemTrayIcon::trayX() const
{
    return m_TrayIcon->geometry().x();
}

int SystemTrayIcon::trayY() const
{
    return m_TrayIcon->geometry().y();
}

QString SystemTrayIcon::toolTip() const
{
    return m_TrayIcon->toolTip();
}

void SystemTrayIcon::setIcon(const QUrl& url)
{
    if (url == m_IconUrl)
        return;
    m_TrayIcon->setIcon(QIcon(IconPathOfUrl(url)));
    // Stored before the signal, so a binding that rereads icon gets the new URL.
    m_IconUrl = url;
    emit iconChanged();
}

void SystemTrayIcon::setToolTip(const QString& text)
{
    if (text == m_ToolTip)
        return;
    m_TrayIcon->setToolTip(text);
    m_ToolTip = text;
    emit toolTipChanged();
}

void SystemTrayIcon::setMenu(MyMenu* menu)
{
    if (menu == m_Menu)
        return;
    m_Menu = menu;
    // No menu clears the context menu.
    m_TrayIcon->setContextMenu(menu ? menu->menu() : nullptr);
    emit menuChanged();
}

void SystemTrayIcon::onVisibleChanged()
{
    m_TrayIcon->setVisible(isVisible());
}

void SystemTrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    // Other reasons, such as a middle click or the request for the context menu, emit nothing.
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
        emit trigger();
}

void SystemTrayIcon::onExit()
{
    m_TrayIcon->hide();
    QCoreApplication::exit(0);
}
