// Drives the widget file dialog that the QML's FileDialog opens in a widget
// application: finds it, waits until it can take typed names and accepts it
// through its own button.
//
// Qt's dialog is racy to drive blindly in three ways, each waited for here:
// - it may be shown without becoming the active window (see Choose); in an
//   inactive window the name box has no focus, and the dialog then copies
//   every selection its list makes from the typed text back into the name
//   box, overwriting what is being typed;
// - its folder listing arrives from a worker thread; the Open button's state
//   is worked out when the text changes, so a name typed before its file is
//   listed can leave the button disabled;
// - the completer's popup may be open over the name box and take Return;
//   the Open button is clicked instead.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "QmlHarness.h"

namespace filedialog {

using qmlharness::Spin;
using qmlharness::WaitFor;

// The file dialog the window opened, once it is shown.
inline QFileDialog* Opened()
{
    QFileDialog* found = nullptr;
    WaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                found = d;
        return found != nullptr;
    });
    return found;
}

// The file names in a name box text: `"a" "b"` is two names, anything
// without quotes one.
inline QStringList NamesOf(const QString& text)
{
    if (!text.contains('"'))
        return {text};
    QStringList names;
    const QStringList parts = text.split('"');
    for (int i = 1; i < parts.size(); i += 2)
        names.append(parts[i]);
    return names;
}

// The names the dialog's list shows in its current folder.
inline QStringList Listed(QFileDialog* d)
{
    QStringList names;
    auto* list = d->findChild<QAbstractItemView*>("listView");
    if (!list || !list->model())
        return names;
    const QModelIndex root = list->rootIndex();
    for (int r = 0; r < list->model()->rowCount(root); ++r)
        names.append(list->model()->index(r, 0, root).data().toString());
    return names;
}

inline QString State(QFileDialog* d, QLineEdit* edit, QAbstractButton* ok)
{
    return QString("active %1, focus %2, text [%3], open button %4, listed [%5]")
        .arg(d->isActiveWindow())
        .arg(edit->hasFocus())
        .arg(edit->text())
        .arg(ok ? ok->isEnabled() : -1)
        .arg(Listed(d).join(", "));
}

// Types `text` into the dialog's name box and accepts the dialog with its
// Open or Save button. Names of files that already exist in the dialog's
// folder are waited for in its list first.
inline void Choose(QFileDialog* d, const QString& text)
{
    ASSERT_TRUE(d);
    QLineEdit* edit = d->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(edit);
    auto* box = d->findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_TRUE(box);
    QAbstractButton* ok = box->button(d->acceptMode() == QFileDialog::AcceptOpen ? QDialogButtonBox::Open
                                                                                 : QDialogButtonBox::Save);
    ASSERT_TRUE(ok);

    // A modal dialog asks the X server for the keyboard when it is shown,
    // stamped with the time of the last X event the program saw. With no
    // window manager, nothing newer than that may have come since an earlier
    // dialog closed, and the server then ignores the request: the dialog
    // stays inactive. The test makes it the active window, as a window
    // manager would.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d)) << State(d, edit, ok).toStdString();
    if (!d->isActiveWindow())
        QApplication::setActiveWindow(d);
    ASSERT_TRUE(d->isActiveWindow()) << State(d, edit, ok).toStdString();
    edit->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == edit; })) << State(d, edit, ok).toStdString();

    const QDir folder = d->directory();
    QStringList existing;
    for (const QString& n : NamesOf(text))
        if (folder.exists(n))
            existing.append(n);
    ASSERT_TRUE(WaitFor([&] {
        const QStringList listed = Listed(d);
        for (const QString& n : existing)
            if (!listed.contains(n))
                return false;
        return true;
    })) << State(d, edit, ok).toStdString();

    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    ASSERT_EQ(edit->text(), text) << State(d, edit, ok).toStdString();
    ASSERT_TRUE(WaitFor([&] { return ok->isEnabled(); })) << State(d, edit, ok).toStdString();
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !d->isVisible(); })) << State(d, edit, ok).toStdString();
    // The QML's accepted handler runs from the dialog's queued signal.
    Spin(100);
}

}  // namespace filedialog
