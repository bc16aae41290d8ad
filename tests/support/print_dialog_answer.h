#pragma once
// Answers the next print dialog as a user would: notes the pages it offers,
// picks "Pages from ... to ..." (or "All") and prints.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPrintDialog>
#include <QProgressDialog>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

namespace printdialog {

struct Answer {
    bool shown = false;
    bool rangeOffered = false;
    int minPage = -1;
    int maxPage = -1;
};

// Looks for the next modal dialog of one class each time the event loop
// turns (a dialog's exec turns it), for as long as the watch lives, however
// long a busy machine takes to show it. A watch that ends with its dialog
// never shown fails the test, naming the dialog. A modal dialog of another
// class fails the test too, naming it, and is closed, so that the test goes
// on to its end instead of hanging in that dialog.
class ModalWatch {
public:
    ModalWatch(const char* expected, std::function<bool(QWidget*)> tryAct)
        : expected_(expected), tryAct_(std::move(tryAct))
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Look(); });
        timer_.start();
    }
    ~ModalWatch()
    {
        if (!done_)
            ADD_FAILURE() << "No " << expected_ << " showed.";
    }
    ModalWatch(const ModalWatch&) = delete;
    ModalWatch& operator=(const ModalWatch&) = delete;

    bool Done() const { return done_; }
    // How many times it has looked: each look is a turn of its own timer.
    int Looks() const { return looks_; }

private:
    void Look()
    {
        ++looks_;
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr)
            return;
        if (tryAct_(modal)) {
            done_ = true;
            timer_.stop();
            return;
        }
        // A progress box comes and goes by itself.
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (dialog == nullptr || qobject_cast<QProgressDialog*>(dialog) != nullptr)
            return;
        ADD_FAILURE() << "A " << dialog->metaObject()->className() << " (\"" << dialog->windowTitle().toStdString()
                      << "\") showed where a " << expected_ << " was awaited; it was closed.";
        dialog->reject();
    }

    std::string expected_;
    std::function<bool(QWidget*)> tryAct_;
    QTimer timer_;
    bool done_ = false;
    int looks_ = 0;
};

// Runs `act` on the next modal dialog of class T once it shows, while the
// returned watch lives (see ModalWatch).
template <class T, class Act>
[[nodiscard]] std::unique_ptr<ModalWatch> OnNextModal(Act act)
{
    return std::make_unique<ModalWatch>(T::staticMetaObject.className(), [act](QWidget* modal) {
        auto* dialog = qobject_cast<T*>(modal);
        if (dialog == nullptr)
            return false;
        act(dialog);
        return true;
    });
}

// from = 0: "All".
[[nodiscard]] inline std::unique_ptr<ModalWatch> AnswerNext(Answer* answer, int from, int to)
{
    return OnNextModal<QPrintDialog>([=](QPrintDialog* dialog) {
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
