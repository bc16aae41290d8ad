#pragma once
// "Weather condition": the sky, air temperature, humidity, barometer, wind,
// corrected air factor, density altitude, air density ratio, dew point and
// the weather comments of one run, with the sky pictures of the program
// folder above the sky buttons.
#include "analysis/core/pelmoradoc.h"
#include "analysis/run_info/rundialog.h"

class CWeatherPicture;
class QButtonGroup;

class CDlg_WeatherCondition : public CRunDialog {
    Q_OBJECT
public:
    // Focus codes: 400 wind direction, 401 wind speed, 402 sky, 403
    // temperature, 404 humidity, 405 barometer, 406 corrected air factor, 407
    // density altitude, 408 air density ratio, 409 dew point, 410 comments;
    // any other the temperature.
    CDlg_WeatherCondition(const RUNINFO* runInfo, int focus, QWidget* parent = nullptr);
    ~CDlg_WeatherCondition() override;

    // The texts after OK, Windows-1252, for the document.
    void GetInput(tagWEATHER_INPUT& input) const;

    // A click on a sky picture chooses that sky as its radio button does: the
    // sky index (0 sunny, 1 partially cloudy, 2 cloudy, 3 night) and the
    // button checked.
    void OnSunnyPicture() { ChooseSky(0); }
    void OnPartlyCloudyPicture() { ChooseSky(1); }
    void OnCloudyPicture() { ChooseSky(2); }
    void OnNightPicture() { ChooseSky(3); }

    int m_focus = 0;
    int m_sky = -1;
    QString m_temperature, m_humidity, m_barometer, m_windSpeed, m_windDirection;
    QString m_correctedAir, m_densityAltitude, m_airDensityRatio, m_dewPoint;
    QString m_comments;

private:
    void ChooseSky(int index);

    QButtonGroup* m_skyButtons = nullptr;
};
