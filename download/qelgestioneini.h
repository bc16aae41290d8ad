#pragma once
// The download settings file "QEL_scaricocentraline.ini": the last test file
// path, the driver and vehicle last chosen for each logger, the last saved
// selection and the last track. It lies in the user's settings folder, shared
// with the analysis program. A local object is made for each read or write;
// nothing is cached between them. Texts are UTF-8 here and the profile
// layer's texts in the file: a folder in any letters reads back whole.
#include <cstdint>
#include <filesystem>
#include <string>

#include "_common_code/gestione_drk/downloadedtests.h"
#include "download/logger/qelgestioneini_family.h"

namespace qeldownload {

// The family's settings (logger configuration files, colour block, family
// settings files) come with the base.
class CQELGestioneINI : public CQELGestioneINIFamily {
public:
    static constexpr const char* kFileName = pelmora::kDownloadSettingsName;

    CQELGestioneINI();
    virtual ~CQELGestioneINI();

    static std::filesystem::path DownloadSettingsPath();

    // 1 with the stored path; 0 with the default (with check set, a stored
    // path that names no existing file gives the default).
    int GetDrkNewFile(std::string& path, const std::string& defaultPath, int check);
    int SetDrkNewFile(const std::string& path);

    // "None" for a missing key; 0 when a stored value was empty.
    int GetLoggerDriverVehicle(std::int32_t logger, std::string& driver, std::string& vehicle);
    int SetLoggerDriver(std::int32_t logger, const std::string& driver);
    int SetLoggerVehicle(std::int32_t logger, const std::string& vehicle);

    // 1 only when all four values were stored and the championship value parsed.
    int GetLoggerSelection(std::int32_t logger, std::string& driver, std::string& vehicle, std::string& track,
                           std::int32_t& championship, const std::string& defaultDriver,
                           const std::string& defaultVehicle, const std::string& defaultTrack,
                           std::int32_t defaultChampionship);
    // Writes the four keys in order and stops at the first failed write.
    int SetLoggerSelection(std::int32_t logger, const std::string& driver, const std::string& vehicle,
                           const std::string& track, std::int32_t championship);

    int GetUltimoCircuito(std::string& track, const std::string& defaultTrack);
    int SetUltimoCircuito(const std::string& track);

    // A value renamed or deleted in its table: wherever the settings remember
    // it (the last track, the last selection and the loggers' own choices,
    // by name; the championship by its code), they follow: the new name, or
    // the default value "None" (code 0) for a deleted one, so that no start
    // brings the old value back. 0 when a write failed.
    enum class ValueKind { kChampionship, kDriver, kTrack, kVehicle };
    int FollowValueChange(ValueKind kind, std::int32_t code, const std::string& oldName, const std::string& newName);

private:
    std::string Read(const std::string& section, const char* key, const std::string& defaultValue) const;
    int Write(const std::string& section, const char* key, const std::string& value) const;
};

}  // namespace qeldownload
