// A bridge that lets QML declare native pop-up menus: MyMenu holds a native
// menu built from its MyAction, MySeparator and nested MyMenu children, in
// declaration order.
#pragma once

#include <QAction>
#include <QQuickItem>
#include <QUrl>

class QMenu;

class MyAction : public QAction {
    Q_OBJECT
    Q_PROPERTY(QUrl icon READ iconUrl WRITE setIcon NOTIFY iconChanged)
public:
    explicit MyAction(QObject* parent = nullptr);
    QUrl iconUrl() const { return m_IconUrl; }

public slots:
    void setIcon(const QUrl& url);

signals:
    void iconChanged();

private:
    QUrl m_IconUrl;
};

// Marks a separator line inside a MyMenu.
class MySeparator : public QObject {
    Q_OBJECT
public:
    explicit MySeparator(QObject* parent = nullptr);
};

class MyMenu : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(int width READ menuWidth WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(int height READ menuHeight WRITE setHeight NOTIFY heightChanged)
public:
    explicit MyMenu(QQuickItem* parent = nullptr);
    ~MyMenu() override;

    QMenu* menu() const { return m_Menu; }
    int menuWidth() const;
    int menuHeight() const;

public slots:
    void setWidth(int width);
    void setHeight(int height);
    void addSeparator();
    void addAction(MyAction* action);
    void addMenu(MyMenu* menu);

signals:
    void widthChanged();
    void heightChanged();

protected:
    void componentComplete() override;

private:
    QMenu* m_Menu;
};

// The icon path of a URL: a local file path, else the URL's text with a
// leading "qrc" dropped (a resource URL becomes a ":/..." path).
QString IconPathOfUrl(const QUrl& url);
