#pragma once
// Drives the run dialogs the way a user does: the document asks its host for
// a dialog, the host runs the real modal dialog, and a script queued before
// the modal loop types into the fields, leaves them with Tab and presses OK
// or Cancel.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

#include "analysis/run_info/rundialoghost.h"
#include "tests/analysis/core/doc_fixture.h"

namespace runtest {

// Runs fn on the modal dialog once the modal loop is running; a dialog the
// script leaves open is cancelled so that no test can hang.
template <typename Dialog>
void Script(std::function<void(Dialog&)> fn)
{
    QTimer::singleShot(0, [fn] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return;
        dialog->activateWindow();
        QApplication::setActiveWindow(dialog);
        fn(*dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
}

inline QLineEdit* Edit(QWidget& dialog, int id)
{
    auto* edit = dialog.findChild<QLineEdit*>(QString::number(id));
    EXPECT_NE(edit, nullptr) << id;
    return edit;
}

// Types text into the field as a user does and leaves it with Tab.
inline QString TypeAndLeave(QWidget& dialog, int id, const QString& text)
{
    QLineEdit* edit = Edit(dialog, id);
    edit->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    edit->insert(text);
    QTest::keyClick(edit, Qt::Key_Tab);
    return edit->text();
}

inline void Press(QWidget& dialog, int id)
{
    auto* button = dialog.findChild<QPushButton*>(QString::number(id));
    EXPECT_NE(button, nullptr) << id;
    if (button)
        button->click();
}

// A host whose run dialogs are the real ones.
class DialogHost : public doctest::RecordingHost {
public:
    int RunPerformanceDialog(const RUNINFO& run, int focus, tagRUN_PERFORMANCE_INPUT& input) override
    {
        return ExecRunPerformanceDialog(run, focus, input);
    }
    int WeatherConditionDialog(const RUNINFO& run, int focus, tagWEATHER_INPUT& input) override
    {
        return ExecWeatherConditionDialog(run, focus, input);
    }
    int SettingsTachReadingsDialog(const RUNINFO& run, CQELGestioneDRKdragster::ReadingWindows windows, int focus,
                                   tagREADINGS_INPUT& input) override
    {
        return ExecSettingsTachReadingsDialog(run, windows, focus, input);
    }
    int GeneralInfoDialog(const RUNINFO& run, int focus, tagGENERAL_INFO_INPUT& input) override
    {
        return ExecGeneralInfoDialog(run, focus, input);
    }
};

// The document fixture with a document whose host shows the real dialogs.
class RunDialogTest : public doctest::DocumentWithDatabase {
protected:
    void TearDown() override
    {
        dialogDoc_.reset();
        doctest::DocumentWithDatabase::TearDown();
    }
    CPelmoraDoc& DialogDoc()
    {
        if (!dialogDoc_) {
            dialogDoc_ = std::make_unique<CPelmoraDoc>(&dialogHost_);
            dialogHints_.Attach(*dialogDoc_);
        }
        return *dialogDoc_;
    }
    void SetVehicleType(int type)
    {
        settings_.SetVehicleType(type);
        settings_.ReadVehicleType();
    }

    DialogHost dialogHost_;
    doctest::HintLog dialogHints_;
    std::unique_ptr<CPelmoraDoc> dialogDoc_;
};

}  // namespace runtest
