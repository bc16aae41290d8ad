#pragma once
// Typing as a user does, key by key, letters beyond ASCII included.
#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QTest>
#include <QWidget>

namespace keytyping {

// Types the text key by key; a letter beyond ASCII comes as the key event a
// keyboard layout gives it (QTest::keyClicks would send it as Latin-1). A
// control character comes as a key of that character does on X11: the
// character's code as the key, the character as its text (QTest would send
// DEL as the Delete key, which edits). Return, Tab, Backspace and Escape,
// the keys that edit, are for QTest::keyClick.
inline void TypeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control) {
            QKeyEvent press(QEvent::KeyPress, c.unicode(), Qt::NoModifier, QString(c));
            QApplication::sendEvent(widget, &press);
            QKeyEvent release(QEvent::KeyRelease, c.unicode(), Qt::NoModifier, QString(c));
            QApplication::sendEvent(widget, &release);
            continue;
        }
        if (c.unicode() < 0x80) {
            QTest::keyClicks(widget, QString(c));
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

}  // namespace keytyping
