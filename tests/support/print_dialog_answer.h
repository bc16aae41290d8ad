#pragma once
// Answers the next print dialog as a user would: notes the pages it offers,
// picks "Pages from ... to ..." (or "All") and prints.
#include <QApplication>
#include <QPrintDialog>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

namespace printdialog {

struct Answer {
    bool shown = false;
    bool rangeOffered = false;
    int minPage = -1;
    int maxPage = -1;
};

// Runs `act` on the next modal dialog of class T once it shows; gives up
// after a few seconds.
template <class T, class Act>
void OnNextModal(Act act, int triesLeft = 500)
{
    QTimer::singleShot(10, [act, triesLeft] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget()))
            act(dialog);
        else if (triesLeft > 0)
            OnNextModal<T>(act, triesLeft - 1);
    });
}

// from = 0: "All".
inline void AnswerNext(Answer* answer, int from, int to)
{
    OnNextModal<QPrintDialog>([=](QPrintDialog* dialog) {
        answer->shown = true;
        answer->rangeOffered = dialog->testOption(QAbstractPrintDialog::PrintPageRange);
        answer->minPage = dialog->minPage();
        answer->maxPage = dialog->maxPage();
        auto* range = dialog->findChild<QRadioButton*>(QStringLiteral("printRange"));
        auto* all = dialog->findChild<QRadioButton*>(QStringLiteral("printAll"));
        auto* first = dialog->findChild<QSpinBox*>(QStringLiteral("from"));
        auto* last = dialog->findChild<QSpinBox*>(QStringLiteral("to"));
        if (from > 0 && range && first && last) {
            range->setChecked(true);
            first->setValue(from);
            last->setValue(to);
        } else if (all) {
            all->setChecked(true);
        }
        dialog->accept();
    });
}

}  // namespace printdialog
