/*
 * Shows the weather of one run as texts and a sky index, and hands the edited values on in record
 * form. The constructor fills the members from the run, binds the radio buttons and fields to them
 * by address, and calls WriteControls before it sets the focus. The sky can be chosen by radio
 * button or by picture; a picture click runs a callback that ends in ChooseSky, which keeps m_sky
 * and the checked button in step. GetInput then reads the members. Without a run the texts are
 * empty and the sky index is -1, meaning none chosen.
 */
#include "analysis/run_info/dlg_weathercondition.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>

#include <functional>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "_common_code/qel_picture_button/qelpicture.h"
#include "platform/text_codec.h"

// One sky picture, read from the program folder at every paint; a missing
// file leaves the place blank. A click on it (press and release over it)
// reaches its handler.
class CWeatherPicture : public QWidget {
public:
    // The file name is kept as a bare pointer, so the string must outlive the widget; the string
    // literals passed in this dialog do. The click is reported through a callback, which is
    // skipped when empty.
    CWeatherPicture(const char* file, int id, std::function<void()> clicked, QWidget* parent)
        : QWidget(parent), file_(file), clicked_(std::move(clicked))
    {
        setObjectName(QString::number(id));
        setFixedSize(64, 50);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Pressing another button while the left one is held clears the flag, so that click is
        // dropped. The event is accepted to keep it from going on to the dialog.
        pressed_ = event->button() == Qt::LeftButton;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The widget still gets the release when the mouse has been dragged off it, so the
        // position must be tested: leaving the picture before letting go cancels the click.
        const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
        // The flag is cleared before the callback runs, so the press is used up whatever the
        // handler does.
        pressed_ = false;
        event->accept();
        if (click && clicked_)
            clicked_();
    }
    void paintEvent(QPaintEvent*) override
    {
        CQELPicture picture;
        // Leaving before the painter is made means nothing at all is drawn for a picture that does
        // not load.
        if (!picture.LoadFromFile(QString::fromStdString(CQELGestioneUtility::GetProgramFilePath(file_))))
            return;
        QPainter p(this);
        picture.RenderFitted(p, rect());
        picture.FreePicture();
    }

private:
    const char* file_;
    std::function<void()> clicked_;
    bool pressed_ = false;
};

CDlg_WeatherCondition::CDlg_WeatherCondition(const RUNINFO* runInfo, int focus, QWidget* parent)
    : CRunDialog(parent), m_focus(focus)
{
    setObjectName(QStringLiteral("169"));
    setWindowTitle(QStringLiteral("Weather condition"));
    using U = CQELUtilityRunInfo;
    if (runInfo) {
        // Values 0 to 3 are the sky indexes; a stored value above 3, such as 255, becomes -1, for
        // which there is no button.
        m_sky = runInfo->WEATHER_CONDITION <= 3 ? runInfo->WEATHER_CONDITION : -1;
        m_temperature = FromRecord(U::FormatTempAir(runInfo->TEMP_AIR));
        m_humidity = FromRecord(U::FormatHumidity(runInfo->HUMIDITY));
        m_barometer = FromRecord(U::FormatPressure(runInfo->PRESSURE));
        m_windSpeed = FromRecord(U::FormatWindSpeed(runInfo->WIND_SPEED));
        m_windDirection = FromRecord(U::FormatWindDirection(runInfo->WIND_DIRECTION));
        m_correctedAir = FromRecord(U::FormatCorrectedAir(runInfo->CORRECTED_AIR));
        m_densityAltitude = FromRecord(U::FormatCorrectedAltitude(runInfo->CORRECTED_ALTITUDE));
        m_airDensityRatio = FromRecord(U::FormatRatioAirDensity(runInfo->RATIO_AIR_DENSITY));
        m_dewPoint = FromRecord(U::FormatDewPoint(runInfo->DEW_POINT));
        m_comments = FromRecord(pelmora::FieldToString(runInfo->NOTE_WEATHER));
    }

    // The order of the entries sets the sky index: 1621 stands for 0 and 1624 for 3. The pictures
    // below, their handlers and the stored value rely on the same order.
    QButtonGroup* sky = AddRadioGroup({{1621, QStringLiteral("Sunny")},
                                       {1622, QStringLiteral("Partially Cloudy")},
                                       {1623, QStringLiteral("Cloudy")},
                                       {1624, QStringLiteral("Night")}},
                                      &m_sky);
    m_skyButtons = sky;
    auto* skies = new QGridLayout();
    const struct {
        const char* file;
        int id;
        void (CDlg_WeatherCondition::*handler)();
    } pictures[] = {{"Sunny.jpg", 1632, &CDlg_WeatherCondition::OnSunnyPicture},
                    {"PartlyCloudy.jpg", 1631, &CDlg_WeatherCondition::OnPartlyCloudyPicture},
                    {"Cloudy.jpg", 1630, &CDlg_WeatherCondition::OnCloudyPicture},
                    {"Night.jpg", 1629, &CDlg_WeatherCondition::OnNightPicture}};
    for (int i = 0; i < 4; ++i) {
        // The handler is copied into the lambda by value, because the pictures table is gone once
        // the constructor ends while clicks come later.
        const auto handler = pictures[i].handler;
        skies->addWidget(new CWeatherPicture(pictures[i].file, pictures[i].id, [this, handler] { (this->*handler)(); },
                                             this),
                         0, i, Qt::AlignHCenter);
        // The group's button ids are the indexes 0 to 3, not the control ids, so column i gets the
        // button that belongs to picture i.
        skies->addWidget(sky->button(i), 1, i, Qt::AlignHCenter);
    }

    auto* grid = new QGridLayout();
    int row = 0;
    auto addRow = [&](int labelId, const char* label, QLineEdit* edit) {
        grid->addWidget(AddLabel(labelId, QString::fromLatin1(label)), row, 0);
        grid->addWidget(edit, row, 1);
        edit->setFixedWidth(100);
        ++row;
    };
    grid->setColumnStretch(0, 1);
    addRow(1633, "Temperature",
           AddCheckedEdit(1638, &m_temperature, 8, "temperature", FloatCheck(U::ParseTempAir, U::FormatTempAir)));
    addRow(1634, "Humidity",
           AddCheckedEdit(1625, &m_humidity, 8, "humidity", FloatCheck(U::ParseHumidity, U::FormatHumidity)));
    addRow(1635, "Barometer",
           AddCheckedEdit(1626, &m_barometer, 8, "barometer", FloatCheck(U::ParsePressure, U::FormatPressure)));
    // The gap takes up a grid row of its own. The first three fields fill rows 0 to 2, the gap is
    // row 3, and the wind speed goes on in row 4.
    grid->setRowMinimumHeight(row++, 10);
    addRow(1636, "Wind speed",
           AddCheckedEdit(1627, &m_windSpeed, 8, "wind speed", FloatCheck(U::ParseWindSpeed, U::FormatWindSpeed)));
    addRow(1637, "Wind direction",
           AddCheckedEdit(1628, &m_windDirection, 8, "wind direction",
                          [](const std::string& text) -> std::optional<std::string> {
               // The wind direction is a 16-bit integer, so it has its own check in place of
               // FloatCheck. Text that does not parse gives no value; text that does comes back in
               // the form the record formatter writes.
               std::int16_t v = 0;
               if (!CQELUtilityRunInfo::ParseWindDirection(text, v))
                   return std::nullopt;
               return CQELUtilityRunInfo::FormatWindDirection(v);
           }));
    grid->setRowMinimumHeight(row++, 10);
    addRow(0, "Corrected Air Factor",
           AddCheckedEdit(1649, &m_correctedAir, 8, "corrected air factor",
                          FloatCheck(U::ParseCorrectedAir, U::FormatCorrectedAir)));
    // Ids 1003 to 1005 also occur in the tach readings dialog for other values. They need to be
    // distinct within one dialog only.
    addRow(0, "Density Altitude",
           AddCheckedEdit(1003, &m_densityAltitude, 8, "density altitude",
                          FloatCheck(U::ParseCorrectedAltitude, U::FormatCorrectedAltitude)));
    addRow(0, "Air Density Ratio",
           AddCheckedEdit(1004, &m_airDensityRatio, 8, "air density ratio",
                          FloatCheck(U::ParseRatioAirDensity, U::FormatRatioAirDensity)));
    addRow(0, "Dew Point",
           AddCheckedEdit(1005, &m_dewPoint, 8, "dew point", FloatCheck(U::ParseDewPoint, U::FormatDewPoint)));

    auto* main = new QVBoxLayout(this);
    main->addLayout(skies);
    main->addSpacing(10);
    main->addLayout(grid);
    main->addWidget(AddLabel(0, QStringLiteral("Comments")));
    main->addWidget(AddPlainEdit(1659, &m_comments, 149, "weather comments"));
    main->addStretch();
    main->addWidget(MakeButtons());

    WriteControls();
    static const std::pair<int, int> kFocus[] = {{400, 1628}, {401, 1627}, {402, 1621}, {403, 1638},
                                                 {404, 1625}, {405, 1626}, {406, 1649}, {407, 1003},
                                                 {408, 1004}, {409, 1005}, {410, 1659}};
    // Codes outside the table leave the focus on the temperature. Code 402 leads to the first sky
    // button, 1621, and 407 to the density altitude, 1003.
    int target = 1638;
    for (const auto& [code, id] : kFocus)
        if (code == m_focus)
            target = id;
    FocusControl(target);
}

CDlg_WeatherCondition::~CDlg_WeatherCondition() = default;

void CDlg_WeatherCondition::ChooseSky(int index)
{
    m_sky = index;
    // Only the buttons change, not the fields. The button takes the focus as
    // a click on it would, so a field being typed in is left and checked as
    // on any other click.
    QAbstractButton* button = m_skyButtons ? m_skyButtons->button(index) : nullptr;
    // The index is already stored at this point, so without a matching button the choice still
    // reaches GetInput.
    if (!button)
        return;
    button->setChecked(true);
    button->setFocus(Qt::MouseFocusReason);
}

void CDlg_WeatherCondition::GetInput(tagWEATHER_INPUT& input) const
{
    input.tempAir = ToRecord(m_temperature);
    input.humidity = ToRecord(m_humidity);
    input.pressure = ToRecord(m_barometer);
    input.windSpeed = ToRecord(m_windSpeed);
    input.windDirection = ToRecord(m_windDirection);
    input.correctedAir = ToRecord(m_correctedAir);
    input.correctedAltitude = ToRecord(m_densityAltitude);
    input.ratioAirDensity = ToRecord(m_airDensityRatio);
    input.dewPoint = ToRecord(m_dewPoint);
    // With no sky chosen, -1 & 0xFF gives 255, which lies outside the sky indexes 0 to 3; a chosen
    // sky such as 2 passes unchanged.
    input.weather = static_cast<std::uint8_t>(m_sky & 0xFF);
    input.noteWeather = ToRecord(m_comments);
}
