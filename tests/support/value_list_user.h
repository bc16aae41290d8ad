#pragma once
// A user at the value-list dialog that an "Add / Modify" button opens
// modally: typing, clicking a value and a button, as with mouse and keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include "common/value_list/valuelistdialog.h"
#include "tests/support/event_turns.h"
#include "tests/support/key_typing.h"

namespace valuelistuser {

using keytyping::TypeText;

// Clicks an "Add / Modify" button and, once its value list is up, lets `act`
// use it as a user does; `act` closes it.
inline void WithValueList(QPushButton* button, const std::function<void(pelmora::ValueListDialog&)>& act)
{
    bool acted = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* list = qobject_cast<pelmora::ValueListDialog*>(window);
            if (list && list->isVisible() && !acted) {
                acted = true;
                poll.stop();
                act(*list);
                return;
            }
        }
    });
    poll.start(10);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(acted);
}

// Clicks the value of the value list, as the user picks it.
inline void ClickValue(pelmora::ValueListDialog& dialog, const QString& value)
{
    auto* list = dialog.findChild<QListWidget*>("1423");
    const QList<QListWidgetItem*> found = list->findItems(value, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << value.toStdString();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found[0]).center());
}

// Waits for the value list's timer to enable the button, then clicks it.
inline void ClickWhenEnabled(pelmora::ValueListDialog& dialog, const char* id)
{
    auto* button = dialog.findChild<QPushButton*>(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, eventturns::kBoundMs)) << id;
    QTest::mouseClick(button, Qt::LeftButton);
}

// Selects the value, types its new name over it and clicks Modify.
inline void RenameValue(pelmora::ValueListDialog& dialog, const QString& value, const QString& renamed)
{
    ClickValue(dialog, value);
    QLineEdit* edit = dialog.findChild<QLineEdit*>("1225");
    edit->setFocus();
    edit->selectAll();
    TypeText(edit, renamed);
    ClickWhenEnabled(dialog, "1251");
}

}  // namespace valuelistuser
