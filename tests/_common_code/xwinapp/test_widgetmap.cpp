// The widget map that tests driving the real program read: asked for through
// "<file>.want", it lists what is on the screen, each widget once.
#include "_common_code/xwinapp/widgetmap.h"
#include "tests/support/event_turns.h"

#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class WidgetMap : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("widgets.map"));
        qputenv("PELMORA_WIDGET_MAP", path_.toLocal8Bit());
        pelmora::StartWidgetMapOnRequest(&owner_);
        qunsetenv("PELMORA_WIDGET_MAP");
    }

    // The map's rows (kind, class, name, ...), as a test gets them.
    std::vector<QStringList> Rows()
    {
        QFile::remove(path_);
        QFile want(path_ + QStringLiteral(".want"));
        EXPECT_TRUE(want.open(QIODevice::WriteOnly));
        want.close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(path_) && !want.exists(); }, eventturns::kBoundMs));
        QFile map(path_);
        EXPECT_TRUE(map.open(QIODevice::ReadOnly | QIODevice::Text));
        std::vector<QStringList> rows;
        for (const QString& line : QString::fromUtf8(map.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (!line.startsWith(QStringLiteral("active\t")))
                rows.push_back(line.split(QLatin1Char('\t')));
        return rows;
    }

    static int Count(const std::vector<QStringList>& rows, const char* kind, const char* name)
    {
        int n = 0;
        for (const QStringList& r : rows)
            if (r.size() > 2 && r[0] == QLatin1String(kind) && r[2] == QLatin1String(name))
                ++n;
        return n;
    }

    QTemporaryDir dir_;
    QObject owner_;
    QString path_;
};

QWidget* Page(QMdiArea& area, const QString& name)
{
    auto* page = new QWidget;
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    auto* button = new QPushButton(name, page);
    button->setObjectName(name + QStringLiteral("Button"));
    auto* tabs = new QTabBar(page);
    tabs->setObjectName(name + QStringLiteral("Tabs"));
    tabs->addTab(QStringLiteral("One"));
    tabs->addTab(QStringLiteral("Two"));
    auto* grid = new QTableWidget(2, 2, page);
    grid->setObjectName(name + QStringLiteral("Grid"));
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column)
            grid->setItem(row, column, new QTableWidgetItem(QStringLiteral("%1,%2").arg(row).arg(column)));
    layout->addWidget(button);
    layout->addWidget(tabs);
    layout->addWidget(grid);
    QMdiSubWindow* frame = area.addSubWindow(page);
    frame->showMaximized();
    return page;
}

// Two workspace pages, maximised one over the other, and a dialog of the
// window: the page behind is not on the screen, and the dialog's widgets are
// listed once, as the window's own are.
TEST_F(WidgetMap, ListsWhatIsOnTheScreenOnce)
{
    QWidget window;
    window.setObjectName(QStringLiteral("Window"));
    window.resize(800, 600);
    auto* layout = new QVBoxLayout(&window);
    auto* area = new QMdiArea(&window);
    area->setObjectName(QStringLiteral("Workspace"));
    layout->addWidget(area);
    Page(*area, QStringLiteral("Behind"));
    QWidget* front = Page(*area, QStringLiteral("Front"));
    window.show();
    area->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(front->parentWidget()));
    QDialog dialog(&window);
    dialog.setObjectName(QStringLiteral("Dialog"));
    auto* edit = new QLineEdit(QStringLiteral("typed"), &dialog);
    edit->setObjectName(QStringLiteral("DialogEdit"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, eventturns::kBoundMs));

    const std::vector<QStringList> rows = Rows();
    for (const char* name : {"Window", "Workspace", "Front", "FrontButton", "FrontTabs", "FrontGrid", "Dialog",
                             "DialogEdit"})
        EXPECT_EQ(Count(rows, "widget", name), 1) << name;
    EXPECT_EQ(Count(rows, "tab", "FrontTabs"), 2);
    EXPECT_EQ(Count(rows, "cell", "FrontGrid"), 4);
    for (const char* kind : {"widget", "tab", "cell"})
        for (const char* name : {"Behind", "BehindButton", "BehindTabs", "BehindGrid"})
            EXPECT_EQ(Count(rows, kind, name), 0) << kind << " " << name;

    // The page behind comes to the front: now it is listed, and the other not.
    area->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(area->subWindowList().front()));
    const std::vector<QStringList> after = Rows();
    EXPECT_EQ(Count(after, "widget", "BehindButton"), 1);
    EXPECT_EQ(Count(after, "widget", "FrontButton"), 0);
}

}  // namespace
