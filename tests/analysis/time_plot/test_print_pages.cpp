#include "analysis/time_plot/print_pages.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTest>

#include <memory>
#include <vector>

#include "tests/platform/temp_folder.h"
#include "tests/support/event_turns.h"
#include "tests/support/print_dialog_answer.h"

namespace {

constexpr int kPages = 4;

// The pages of a four-page document that a print puts on paper.
std::vector<int> PrintedPages(QPrinter& printer, int offered, bool preview, printdialog::Answer* answer, int from,
                              int to)
{
    std::vector<int> printed;
    std::unique_ptr<printdialog::ModalWatch> watch;
    if (!preview)
        watch = printdialog::AnswerNext(answer, from, to);
    AskAndPrint(nullptr, preview, printer, offered, [&printed](QPrinter& target) {
        for (int page = 1; page <= kPages; ++page)
            if (IsPageChosen(target, page))
                printed.push_back(page);
    });
    return printed;
}

}  // namespace

// The dialog offers pages 1 to the count and only the chosen ones print;
// "All" afterwards prints every page again, and so does a print whose count
// is not known, which offers no range.
TEST(PrintPages, TheDialogOffersThePagesAndOnlyTheChosenOnesPrint)
{
    pelmora::testing::TempFolder folder;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString((folder.Path() / "pages.pdf").string()));

    printdialog::Answer answer;
    EXPECT_EQ(PrintedPages(printer, kPages, false, &answer, 2, 3), (std::vector<int>{2, 3}));
    ASSERT_TRUE(answer.shown);
    EXPECT_TRUE(answer.rangeOffered);
    EXPECT_EQ(answer.minPage, 1);
    EXPECT_EQ(answer.maxPage, kPages);

    answer = {};
    EXPECT_EQ(PrintedPages(printer, kPages, false, &answer, 0, 0), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(answer.shown);

    printer.setFromTo(2, 2);
    answer = {};
    EXPECT_EQ(PrintedPages(printer, 0, false, &answer, 0, 0), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(answer.shown);
    EXPECT_FALSE(answer.rangeOffered);
}

// The preview shows every page, whatever range the last print chose.
TEST(PrintPages, ThePreviewShowsEveryPage)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setFromTo(2, 2);
    const auto watch =
        printdialog::OnNextModal<QPrintPreviewDialog>([](QPrintPreviewDialog* preview) { preview->reject(); });
    std::vector<int> printed;
    AskAndPrint(nullptr, true, printer, kPages, [&printed](QPrinter& target) {
        printed.clear();
        for (int page = 1; page <= kPages; ++page)
            if (IsPageChosen(target, page))
                printed.push_back(page);
    });
    EXPECT_EQ(printed, (std::vector<int>{1, 2, 3, 4}));
}

// The preview opens with one page or two side by side as asked, and hands
// back what the user left it at; its overview of all pages keeps the count.
TEST(PrintPages, ThePreviewOpensWithThePagesAskedAndTellsThoseLeft)
{
    struct Case {
        int asked;
        QPrintPreviewWidget::ViewMode opened;
        const char* chosen;  // the dialog's button the user presses, or none
        int left;
    };
    const Case cases[] = {
        {2, QPrintPreviewWidget::FacingPagesView, "singleModeAction", 1},
        {1, QPrintPreviewWidget::SinglePageView, "facingModeAction", 2},
        {2, QPrintPreviewWidget::FacingPagesView, nullptr, 2},
        {2, QPrintPreviewWidget::FacingPagesView, "overviewModeAction", 2},
        {0, QPrintPreviewWidget::SinglePageView, nullptr, 1},
    };
    for (const Case& c : cases) {
        QPrinter printer(QPrinter::HighResolution);
        QPrintPreviewWidget::ViewMode opened = QPrintPreviewWidget::AllPagesView;
        const auto watch = printdialog::OnNextModal<QPrintPreviewDialog>([&opened, c](QPrintPreviewDialog* preview) {
            if (auto* view = preview->findChild<QPrintPreviewWidget*>())
                opened = view->viewMode();
            if (c.chosen)
                if (auto* button = preview->findChild<QAction*>(QString::fromLatin1(c.chosen)))
                    button->trigger();
            preview->reject();
        });
        int pages = c.asked;
        AskAndPrint(nullptr, true, printer, kPages, [](QPrinter&) {}, &pages);
        EXPECT_EQ(opened, c.opened) << c.asked << " " << (c.chosen ? c.chosen : "-");
        EXPECT_EQ(pages, c.left) << c.asked << " " << (c.chosen ? c.chosen : "-");
    }
}

// A preview that a busy machine shows late, after the event loop has turned
// for longer than any fixed count of looks, is still answered.
TEST(PrintPages, APreviewThatShowsLateIsStillAnswered)
{
    QPrinter printer(QPrinter::HighResolution);
    bool answered = false;
    const auto watch = printdialog::OnNextModal<QPrintPreviewDialog>([&answered](QPrintPreviewDialog* preview) {
        answered = true;
        preview->reject();
    });
    ASSERT_TRUE(QTest::qWaitFor([&watch] { return watch->Looks() >= 600; }, eventturns::kBoundMs));
    AskAndPrint(nullptr, true, printer, kPages, [](QPrinter&) {});
    EXPECT_TRUE(answered);
}

// An awaited dialog that never shows fails the test with its name, and a
// dialog of another class that shows instead fails it naming that one, and
// is closed, so that the test ends instead of hanging in it.
TEST(PrintPages, AnAwaitedDialogThatNeverShowsOrAnotherOneFailsTheTestSayingWhich)
{
    ::testing::TestPartResultArray failures;
    {
        const ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        const auto watch = printdialog::OnNextModal<QPrintPreviewDialog>([](QPrintPreviewDialog* preview) {
            preview->reject();
        });
        QDialog other;
        other.setWindowTitle(QStringLiteral("Other"));
        EXPECT_EQ(other.exec(), QDialog::Rejected);
    }
    ASSERT_EQ(failures.size(), 2);
    EXPECT_THAT(failures.GetTestPartResult(0).message(),
                ::testing::HasSubstr("A QDialog (\"Other\") showed where a QPrintPreviewDialog was awaited"));
    EXPECT_THAT(failures.GetTestPartResult(1).message(), ::testing::HasSubstr("No QPrintPreviewDialog showed."));
}
