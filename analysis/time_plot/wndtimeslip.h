#pragma once
// The weather card of the current run: wind compass with its arrow, wind
// speed and corrected altitude, a picture of the weather condition, the air
// temperature, humidity and pressure. A double click opens the weather dialog.
#include <QWidget>

#include "analysis/core/qelutilityruninfo.h"

class QPainter;

class CWndTimeSlip : public QWidget, public CQELUtilityRunInfo {
    Q_OBJECT
public:
    explicit CWndTimeSlip(QWidget* parent = nullptr);

    // Our own drawing of a weather condition (0 sunny, 1 partly cloudy,
    // 2 cloudy, 3 night), used when the picture file cannot be read.
    static void DrawWeatherPicture(QPainter& p, const QRect& rect, int condition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
