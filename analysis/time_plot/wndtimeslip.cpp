/*
 * Paints the weather card from the document's current run and hands a double click on to the
 * document for editing. The widget keeps no readings of its own: paintEvent fetches the document,
 * test and run again at each paint, so a changed run shows up with the next repaint. The layout
 * uses fixed pixel offsets, with the compass at the top left, the picture under it and the texts
 * to the right; only the right and bottom limits follow the widget's size.
 */
#include "analysis/time_plot/wndtimeslip.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

#include <cmath>

#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "_common_code/qel_picture_button/qelpicture.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/time_plot/time_plot_logic.h"
#include "platform/number_text.h"

namespace {

// The size is in pixels, not points, so the text keeps its fit with the card's fixed pixel offsets
// whatever the screen's resolution.
QFont CardFont(int pixelSize)
{
    QFont f("Liberation Sans");
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Normal);
    return f;
}

// The scale s is not the cloud's width: the shape reaches from 0.75 s left of c to 0.72 s right of
// it, so s = 40 gives about 59 pixels.
void DrawCloud(QPainter& p, QPointF c, double s, QColor fill)
{
    QPainterPath path;
    path.addEllipse(c + QPointF(-0.45 * s, 0.05 * s), 0.3 * s, 0.25 * s);
    path.addEllipse(c + QPointF(0.0, -0.12 * s), 0.38 * s, 0.34 * s);
    path.addEllipse(c + QPointF(0.42 * s, 0.05 * s), 0.3 * s, 0.25 * s);
    // Fills the space between the centres of the two outer puffs down to their lowest point, 0.3 s
    // below c, which gives the cloud a flat base.
    path.addRect(QRectF(c.x() - 0.45 * s, c.y() + 0.05 * s, 0.87 * s, 0.25 * s));
    p.setPen(QPen(QColor(110, 110, 120), 1));
    p.setBrush(fill);
    // Merges the overlapping shapes into one outline. Drawn unmerged, they would show inner lines
    // and, under the path's default odd-even fill, holes where two shapes overlap.
    p.drawPath(path.simplified());
}

void DrawSun(QPainter& p, QPointF c, double r)
{
    p.setPen(QPen(QColor(235, 160, 0), 2));
    for (int i = 0; i < 8; ++i) {
        const double a = i * 3.14159265359 / 4.0;
        p.drawLine(c + QPointF(std::cos(a) * r * 1.3, std::sin(a) * r * 1.3),
                   c + QPointF(std::cos(a) * r * 1.75, std::sin(a) * r * 1.75));
    }
    p.setBrush(QColor(255, 205, 40));
    p.drawEllipse(c, r, r);
}

}  // namespace

CWndTimeSlip::CWndTimeSlip(QWidget* parent) : QWidget(parent)
{
    setObjectName("1617");
    // Qt does not clear the background for a widget with this attribute, so paintEvent has to
    // cover the whole area itself; its first white fill does that, even when there is no run to
    // show.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Everything scales with s, the shorter side of the rectangle: 80 by 100 pixels gives s = 80 and a
// 76-pixel sky in the middle. A condition outside 0 to 3 gets the blue sky alone.
void CWndTimeSlip::DrawWeatherPicture(QPainter& p, const QRect& rect, int condition)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(rect.width(), rect.height());
    const QPointF c = QRectF(rect).center();
    const QRectF sky(c.x() - s / 2 + 2, c.y() - s / 2 + 2, s - 4, s - 4);
    QLinearGradient g(sky.topLeft(), sky.bottomLeft());
    if (condition == 3) {
        g.setColorAt(0, QColor(20, 30, 70));
        g.setColorAt(1, QColor(60, 70, 120));
    } else if (condition == 2) {
        g.setColorAt(0, QColor(170, 175, 185));
        g.setColorAt(1, QColor(215, 218, 222));
    } else {
        g.setColorAt(0, QColor(90, 160, 230));
        g.setColorAt(1, QColor(190, 225, 250));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(sky, 6, 6);
    switch (condition) {
    case 0: DrawSun(p, c, s * 0.16); break;
    case 1:
        DrawSun(p, c + QPointF(-s * 0.12, -s * 0.12), s * 0.13);
        DrawCloud(p, c + QPointF(s * 0.08, s * 0.1), s * 0.5, Qt::white);
        break;
    case 2:
        DrawCloud(p, c + QPointF(-s * 0.1, -s * 0.08), s * 0.45, QColor(235, 235, 240));
        DrawCloud(p, c + QPointF(s * 0.1, s * 0.12), s * 0.5, QColor(200, 202, 210));
        break;
    case 3: {
        QPainterPath moon;
        moon.addEllipse(c, s * 0.2, s * 0.2);
        QPainterPath bite;
        // Cutting this smaller circle, shifted right and up, out of the moon leaves a crescent at
        // the lower left. The pen is still off from the sky, so moon and stars get no outline.
        bite.addEllipse(c + QPointF(s * 0.1, -s * 0.07), s * 0.18, s * 0.18);
        p.setBrush(QColor(250, 240, 190));
        p.drawPath(moon.subtracted(bite));
        p.setBrush(Qt::white);
        for (QPointF star : {QPointF(-0.3, -0.3), QPointF(0.3, -0.32), QPointF(0.28, 0.25), QPointF(-0.32, 0.22)})
            p.drawEllipse(c + star * s, 1.5, 1.5);
        break;
    }
    default: break;
    }
    p.restore();
}

void CWndTimeSlip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int L = 0, T = 0, R = width(), B = height();
    p.fillRect(rect(), Qt::white);
    CPelmoraDoc* doc = GetDocument();
    if (doc == nullptr)
        return;
    const CQELGestioneDRKdragster* t = doc->GetTest(doc->GetCurrentSlot());
    const int runIndex = doc->GetCurrentRunIndex();
    if (t == nullptr || runIndex < 0 || runIndex >= static_cast<int>(t->m_runInfo.size()))
        return;
    const RUNINFO& run = t->m_runInfo[static_cast<std::size_t>(runIndex)];

    // Weather picture: the program's picture file, else our own drawing.
    const QRect pictureRect(QPoint(L, T + 81), QPoint(L + 79, B - 1));
    CQELPicture picture;
    const std::string file = CQELGestioneUtility::GetProgramFilePath(WeatherToPicture(run.WEATHER_CONDITION));
    if (!picture.LoadFromFile(QString::fromStdString(file)) || !picture.RenderFitted(p, pictureRect))
        DrawWeatherPicture(p, pictureRect, run.WEATHER_CONDITION);

    // Wind compass.
    const int h = 80, cx = L + h / 2, cy = T + h / 2, r = h / 2;
    constexpr double kPi = 3.14159265359;
    p.fillRect(QRect(L, T, R - L, 80), Qt::white);
    p.setPen(QPen(Qt::black, 1));
    for (int deg = 0; deg < 360; deg += 45) {
        const double a = deg * kPi / 180.0;
        // With r = 40 the 45-degree tick runs from offset 25 (25.45) to 28 (28.28). Truncating
        // towards zero keeps opposite ticks mirror images; rounding down would move the negative
        // ones a pixel outwards.
        p.drawLine(cx + static_cast<int>(std::trunc(std::cos(a) * (r - 4))),
                   cy + static_cast<int>(std::trunc(std::sin(a) * (r - 4))),
                   cx + static_cast<int>(std::trunc(std::cos(a) * r)), cy + static_cast<int>(std::trunc(std::sin(a) * r)));
    }
    const auto arrow = pelmora::timeplot::WindArrow(cx, cy, r, run.WIND_DIRECTION);
    QPolygon polygon;
    for (const auto& pt : arrow)
        polygon << QPoint(pt.x, pt.y);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 0, 0));
    p.drawPolygon(polygon, Qt::WindingFill);
    p.setBrush(Qt::NoBrush);
    p.setPen(Qt::black);
    p.setFont(CardFont(13));
    const QString wind = QString::fromStdString(pelmora::FormatC("Speed\t\t%.2f\nCorr.Alt.\t\t%.1f",
                                                                 static_cast<double>(run.WIND_SPEED),
                                                                 static_cast<double>(run.CORRECTED_ALTITUDE)));
    QTextOption tabs(Qt::AlignLeft | Qt::AlignTop);
    // Both lines use two tabs, so their values line up only while both labels end before the same
    // 32-pixel stop.
    tabs.setTabStopDistance(32);
    p.drawText(QRectF(QPointF(L + h + 3, T), QPointF(R, T + 80)), wind, tabs);

    // Temperature, its unit, humidity and pressure.
    p.setFont(CardFont(44));
    // Right-aligned to end just before the unit, which starts at R - 19, so the number grows to
    // the left and never pushes the unit away.
    p.drawText(QRect(QPoint(L + 81, T + 31), QPoint(R - 21, B - 1)), Qt::AlignRight | Qt::AlignTop,
               QString::fromStdString(pelmora::FormatC("%.1f", static_cast<double>(run.TEMP_AIR))));
    p.setFont(CardFont(13));
    p.drawText(QRect(QPoint(R - 19, T + 41), QPoint(R - 1, B - 1)), Qt::AlignLeft | Qt::AlignTop,
               QString::fromStdString(pelmora::timeplot::TemperatureUnitText(PelmoraDrkOpenOptions()[1])));
    p.drawText(QRectF(QPointF(L + 81, T + 91), QPointF(R, B)),
               QString::fromStdString(pelmora::timeplot::WeatherCardReadings(run.HUMIDITY, run.PRESSURE)),
               tabs);
}

void CWndTimeSlip::mouseDoubleClickEvent(QMouseEvent*)
{
    CPelmoraDoc* doc = GetDocument();
    // Both indexes must point at one run; with a negative slot or run there is nothing to edit and
    // the double click is ignored.
    if (doc != nullptr && doc->GetCurrentSlot() >= 0 && doc->GetCurrentRunIndex() >= 0)
        doc->EditWeatherCondition(doc->GetCurrentSlot(), doc->GetCurrentRunIndex(), -1);
}
