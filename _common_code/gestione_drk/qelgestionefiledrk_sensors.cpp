// The loaded test's sensor conversion: its sensor manager on the application's
// configuration database, and the conversion of each logged channel's raw
// samples into physical values through it.
#include <algorithm>
#include <cstring>
#include <string>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "_common_code/gestione_sensorinew/qelgestionesensorinew.h"
#include "platform/text_codec.h"

void SensorManagerDeleter::operator()(CQELGestioneSensori* manager) const { delete manager; }

int CQELGestioneTestDRK::CreateSensorManager(CQELFWGestioneDBConf* database)
{
    m_configDatabase = database;
    if (!m_sensorManager)
        m_sensorManager = std::unique_ptr<CQELGestioneSensori, SensorManagerDeleter>(new CQELGestioneSensori(database));
    else
        m_sensorManager->ForgetLoadedTables();  // the test is bound before each open
    return 0;
}

int CQELGestioneTestDRK::ConvertWithSensorManager(int channel, unsigned first, unsigned count)
{
    if (!m_sensorManager || channel < 0)
        return 0;
    const auto c = static_cast<std::size_t>(channel);
    if (c >= m_descMisure.size() || c >= m_rawSamples.size() || c >= m_floatSamples.size())
        return 0;
    const std::vector<std::uint16_t>& raw = m_rawSamples[c];
    std::vector<float>& out = m_floatSamples[c];
    const std::size_t available = std::min(raw.size(), out.size());
    if (first > available)
        return 0;
    const auto n = static_cast<unsigned>(std::min<std::size_t>(count, available - first));
    // The first logged channel starts the conversion of an open: from there on
    // the sensor tables are read afresh, once for all channels.
    if (channel == 0)
        m_sensorManager->ForgetLoadedTables();

    const DESCMISURE& d = m_descMisure[c];
    tagCALIBRAZIONE_SENSORE calibration{};
    static_assert(sizeof(calibration) == sizeof(d.sensorData));
    std::memcpy(&calibration, d.sensorData, sizeof(calibration));
    // A unit text may fill its whole field with no terminator.
    const std::string unit = pelmora::FieldToString(d.unit);
    const unsigned char speed = m_unitFlags ? m_unitFlags[0] : 0;
    const unsigned char temperature = m_unitFlags ? m_unitFlags[1] : 0;
    const unsigned char pressure = m_unitFlags ? m_unitFlags[2] : 0;
    if (n == 0)
        return 1;
    return m_sensorManager->ConvertChannel(d.sensorType, &calibration, unit, speed, temperature, pressure,
                                           raw.data() + first, n, out.data() + first);
}

int CQELGestioneTestDRK::ConvertsThroughConfiguration(int channel)
{
    if (!m_sensorManager || channel < 0 || static_cast<std::size_t>(channel) >= m_descMisure.size())
        return 0;
    const DESCMISURE& d = m_descMisure[static_cast<std::size_t>(channel)];
    return m_sensorManager->ConvertsThroughConfiguration(d.sensorType, pelmora::FieldToString(d.unit));
}

void CQELGestioneTestDRK::GetChannelUnitText(std::string& out, int channel, int* noCode, int* imperial) const
{
    out.clear();
    if (m_loaded == 0 || channel < 0 || channel >= m_descProva.channelCount ||
        static_cast<std::size_t>(channel) >= m_descMisure.size())
        return;
    const DESCMISURE& d = m_descMisure[static_cast<std::size_t>(channel)];
    const unsigned char speed = m_unitFlags ? m_unitFlags[0] : 0;
    const unsigned char temperature = m_unitFlags ? m_unitFlags[1] : 0;
    const unsigned char pressure = m_unitFlags ? m_unitFlags[2] : 0;
    out = pelmora::FieldToString(d.unit);
    // The unit query takes its options as temperature, speed, pressure.
    GetUnitText(d.sensorType, out, temperature, speed, pressure);
    if (noCode)
        *noCode = out.find('\t') == std::string::npos ? 1 : 0;
    if (imperial)
        *imperial = speed == 1 ? 1 : 0;
}
