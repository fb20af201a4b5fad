/*
 * Wraps native Qt menus and actions so that QML can declare them. The constructors set object
 * names, and when QML has finished building a MyMenu, componentComplete uses those names to fill
 * the native menu in child order. Setters ignore an unchanged value, so no needless change signal
 * goes out.
 */
#include "shell/MyMenu.h"

#include <QIcon>
#include <QMenu>

QString IconPathOfUrl(const QUrl& url)
{
    QString path = url.toLocalFile();
    if (path.isEmpty())
        path = url.toString();
    if (path.startsWith("qrc"))
        path.remove(0, 3);
    return path;
}

MyAction::MyAction(QObject* parent) : QAction(parent)
{
    setObjectName("MyAction");
}

void MyAction::setIcon(const QUrl& url)
{
    if (url == m_IconUrl)
        return;
    QAction::setIcon(QIcon(IconPathOfUrl(url)));
    // Stored before the signal, so a binding that reads the icon again gets the new URL.
    m_IconUrl = url;
    emit iconChanged();
}

MySeparator::MySeparator(QObject* parent) : QObject(parent)
{
    setObjectName("MySeparator");
}

MyMenu::MyMenu(QQuickItem* parent) : QQuickItem(parent), m_Menu(new QMenu())
{
    setObjectName("MyMenu");
}

MyMenu::~MyMenu()
{
    // The native menu was created without a parent, so nothing else deletes it.
    delete m_Menu;
}

int MyMenu::menuWidth() const
{
    return m_Menu->width();
}

int MyMenu::menuHeight() const
{
    return m_Menu->height();
}

void MyMenu::setWidth(int width)
{
    if (m_Menu->width() == width)
        return;
    m_Menu->setFixedWidth(width);
    emit widthChanged();
}

void MyMenu::setHeight(int height)
{
    if (m_Menu->height() == height)
        return;
    m_Menu->setFixedHeight(height);
    emit heightChanged();
}

void MyMenu::addSeparator()
{
    m_Menu->addSeparator();
}

void MyMenu::addAction(MyAction* action)
{
    if (action)
        m_Menu->addAction(action);
}

void MyMenu::addMenu(MyMenu* menu)
{
    if (menu)
        m_Menu->addMenu(menu->menu());
}

void MyMenu::componentComplete()
{
    QQuickItem::componentComplete();
    for (QObject* child : children()) {
        // The casts below rely on the name alone, so no other type may carry these names, and a
        // child renamed in QML is left out. A nested menu can be attached before it is filled,
        // since its QMenu exists from construction.
        const QString name = child->objectName();
        if (name == "MyAction")
            m_Menu->addAction(static_cast<MyAction*>(child));
        else if (name == "MySeparator")
            m_Menu->addSeparator();
        else if (name == "MyMenu")
            m_Menu->addMenu(static_cast<MyMenu*>(child)->menu());
    }
}
