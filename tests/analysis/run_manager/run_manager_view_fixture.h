/*
 * Fills the run manager's test database with a few tests and runs, shows the run manager view on
 * it and drives that view with input events. The view is built by the first call to View(), so a
 * test that needs other rows at the opening must add them before it uses a helper that acts on the
 * view. Those helpers find a row by its text and turn its cell into a point of the viewport. A
 * drag spans several calls in a fixed order: StartDrag, DragOver, then ReleaseOver.
 */
#pragma once
// The run manager view on the run manager's test database, with helpers that
// click, right-click and drag the way the window system delivers it.
#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "analysis/run_manager/viewformprincipale.h"
#include "analysis/run_manager/xsupergridctrlcampcirc.h"
#include "analysis/run_manager/xsupergridctrlproverun.h"
#include "tests/analysis/core/run_manager_fixture.h"
#include "tests/support/event_turns.h"

namespace doctest {

class RunManagerViewFixture : public RunManagerDatabase {
protected:
    void SetUp() override
    {
        RunManagerDatabase::SetUp();
        Sql("INSERT INTO TAB_CAMPIONATI (CODICE_CAMPIONATO, NOME_CAMPIONATO) VALUES (1, 'Alpha'), (2, 'Beta')");
        Sql("INSERT INTO TAB_PISTE (CODICE_PISTA, NOME_PISTA) VALUES (1, 'North'), (2, 'South'), (3, 'East')");
        // Test 7 is not inserted here: the row must exist once the base has been set up, since an
        // UPDATE that matches no row changes nothing and reports no error.
        Sql("UPDATE TAB_PROVE SET CODICE_CAMPIONATO = 1, CODICE_PISTA = 1 WHERE CODICE_PROVA = 7");
        AddTestRow(8, "b.drk", 1, 2);
        AddRunRow(200, 8, 1);
        AddTestRow(9, "c.drk", 0, 0);
        AddRunRow(201, 9, 1);
        AddRunRow(202, 9, 2);
    }
    void TearDown() override
    {
        // The view was given the document and the address of testDb_, so it goes before the base
        // is torn down.
        view_.reset();
        RunManagerDatabase::TearDown();
    }

    // Later calls return the same view, until TearDown destroys it.
    CViewFormPrincipale& View()
    {
        if (!view_) {
            view_ = std::make_unique<CViewFormPrincipale>(Doc(), nullptr, &testDb_);
            view_->resize(900, 420);
            view_->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(view_.get(), eventturns::kBoundMs));
        }
        return *view_;
    }

    // Texts of the shown rows of a grid, children indented by their level.
    static std::vector<std::string> Rows(CXSuperGridCtrl& grid)
    {
        std::vector<std::string> out;
        for (int row = 0; row < grid.GetItemCount(); ++row) {
            CTreeItem* node = grid.GetTreeItem(row);
            // Level 1 gets no spaces, level 2 gets two and level 3 four; a level below 1 would
            // turn into a huge unsigned count.
            out.push_back(std::string(2 * static_cast<std::size_t>(node->GetIndent() - 1), ' ') +
                          node->GetItemInfo()->GetText());
        }
        return out;
    }
    // Walks the roots and not the shown rows, so expanded children add no ids.
    static std::vector<int> TestIds(CXSuperGridCtrlProveRun& grid)
    {
        std::vector<int> out;
        for (const auto& root : grid.GetRoots())
            out.push_back(root->GetItemInfo()->GetId());
        return out;
    }
    // Compares the text without the indentation Rows adds; of equal texts the topmost row wins,
    // and -1 means none is shown.
    static int RowOf(CXSuperGridCtrl& grid, const std::string& text)
    {
        for (int row = 0; row < grid.GetItemCount(); ++row)
            if (grid.GetTreeItem(row)->GetItemInfo()->GetText() == text)
                return row;
        return -1;
    }
    void ClickTree(const std::string& text)
    {
        CXSuperGridCtrlCampCirc& tree = View().Tree();
        int row = RowOf(tree, text);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_GE(row, 0) << text;
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.CellRect(row, 0).center() + QPoint(30, 0));
    }
    void ExpandTree(const std::string& text)
    {
        CXSuperGridCtrlCampCirc& tree = View().Tree();
        const int row = RowOf(tree, text);
        ASSERT_GE(row, 0) << text;
        tree.Expand(tree.GetTreeItem(row), row);
    }
    void SelectGridRow(int row)
    {
        View().Grid().SelectRow(row);
    }
    void Key(int key)
    {
        QTest::keyClick(&View().Grid(), static_cast<Qt::Key>(key));
    }

    // A function that returns a value cannot use ASSERT_GE, so a missing text is reported and a
    // point is still computed from row -1.
    QPoint TreePoint(const std::string& text)
    {
        CXSuperGridCtrlCampCirc& tree = View().Tree();
        const int row = RowOf(tree, text);
        EXPECT_GE(row, 0) << text;
        return tree.CellRect(row, 0).center() + QPoint(30, 0);
    }
    // A right click as the window system delivers it: press, then the
    // context menu event.
    void RightClickTree(const QPoint& point)
    {
        QWidget* viewport = View().Tree().viewport();
        QTest::mousePress(viewport, Qt::RightButton, {}, point);
        QTest::mouseRelease(viewport, Qt::RightButton, {}, point);
        // The QTest mouse calls do not produce this event themselves, so it is sent by hand, after
        // the press and release.
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, viewport->mapToGlobal(point));
        QApplication::sendEvent(viewport, &event);
    }

    // The button is the one that caused the event, buttons are those still held after it: a drag
    // move passes NoButton and LeftButton, the release LeftButton and NoButton.
    static void Mouse(QWidget* widget, QEvent::Type type, const QPoint& point, Qt::MouseButton button,
                      Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(point), QPointF(widget->mapToGlobal(point)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
    // Presses on a grid row and moves far enough to start a drag.
    void StartDrag(const std::string& rowText)
    {
        CXSuperGridCtrlProveRun& grid = View().Grid();
        const int row = RowOf(grid, rowText);
        ASSERT_GE(row, 0) << rowText;
        const QPoint start = grid.CellRect(row, 1).center();
        Mouse(grid.viewport(), QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        // 20 pixels is beyond Qt's default drag distance of 10. The button stays down until
        // ReleaseOver.
        Mouse(grid.viewport(), QEvent::MouseMove, start + QPoint(20, 0), Qt::NoButton, Qt::LeftButton);
    }
    // The grid holds the mouse during the drag: points over the tree reach
    // it in its own coordinates.
    QPoint GridPointOver(const QPoint& treePoint)
    {
        // Goes through the view, the common ancestor that mapTo and mapFrom need. With the tree's
        // viewport at x 0 and the grid's at x 300, tree x 50 becomes grid x -250.
        return View().Grid().viewport()->mapFrom(&View(), View().Tree().viewport()->mapTo(&View(), treePoint));
    }
    void DragOver(const QPoint& treePoint)
    {
        Mouse(View().Grid().viewport(), QEvent::MouseMove, GridPointOver(treePoint), Qt::NoButton, Qt::LeftButton);
    }
    void ReleaseOver(const QPoint& treePoint)
    {
        Mouse(View().Grid().viewport(), QEvent::MouseButtonRelease, GridPointOver(treePoint), Qt::LeftButton,
              Qt::NoButton);
    }
    // A negative row means there is no drop row, and the text is then emptied.
    int DropRowText(std::string& text)
    {
        CXSuperGridCtrlCampCirc& tree = View().Tree();
        const int row = tree.GetDropRow();
        text = row >= 0 ? tree.GetTreeItem(row)->GetItemInfo()->GetText() : "";
        return row;
    }

    // Null until View() is first called.
    std::unique_ptr<CViewFormPrincipale> view_;
};

}  // namespace doctest
