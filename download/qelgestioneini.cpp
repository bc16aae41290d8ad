#include "download/qelgestioneini.h"

#include <system_error>
#include <utility>

#include "download/logger/profile_scan.h"
#include "platform/number_text.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "platform/text_codec.h"

namespace qeldownload {

namespace {

std::string SectionOf(const char* word, std::int32_t logger) {
    return pelmora::FormatC("%s_%u", word, static_cast<unsigned>(logger));
}

// Whether the section is one of a logger's: the word, '_' and its number.
bool IsLoggerSection(const std::string& section, const char* word) {
    const std::string prefix = pelmora::AsciiLowered(std::string(word) + "_");
    const std::string lowered = pelmora::AsciiLowered(section);
    return lowered.size() > prefix.size() && lowered.compare(0, prefix.size(), prefix) == 0 &&
           lowered.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

}  // namespace

CQELGestioneINI::CQELGestioneINI() = default;
CQELGestioneINI::~CQELGestioneINI() = default;

std::filesystem::path CQELGestioneINI::DownloadSettingsPath() { return pelmora::UserConfigFolder() / kFileName; }

std::string CQELGestioneINI::Read(const std::string& section, const char* key, const std::string& defaultValue) const {
    // Read whole: a folder or a name cut short would be another one.
    return pelmora::profile::GetText(DownloadSettingsPath(), section, key, defaultValue);
}

int CQELGestioneINI::Write(const std::string& section, const char* key, const std::string& value) const {
    return pelmora::profile::WriteText(DownloadSettingsPath(), section, key, value) ? 1 : 0;
}

int CQELGestioneINI::GetDrkNewFile(std::string& path, const std::string& defaultPath, int check) {
    const std::string stored = Read(pelmora::kLastSaveSection, pelmora::kLastSaveKey, "");
    if (check) {
        std::error_code ec;
        if (stored.empty() || !std::filesystem::exists(stored, ec)) {
            path = defaultPath;
            return 0;
        }
    }
    path = stored;
    return 1;
}

int CQELGestioneINI::SetDrkNewFile(const std::string& path) {
    return Write(pelmora::kLastSaveSection, pelmora::kLastSaveKey, path);
}

int CQELGestioneINI::GetLoggerDriverVehicle(std::int32_t logger, std::string& driver, std::string& vehicle) {
    int result = 1;
    driver = Read(SectionOf("driver", logger), "Pilota", "None");
    if (driver.empty()) {
        driver = "None";
        result = 0;
    }
    vehicle = Read(SectionOf("vehicle", logger), "Veicolo", "None");
    if (vehicle.empty()) {
        vehicle = "None";
        result = 0;
    }
    return result;
}

int CQELGestioneINI::SetLoggerDriver(std::int32_t logger, const std::string& driver) {
    return Write(SectionOf("driver", logger), "Pilota", driver);
}

int CQELGestioneINI::SetLoggerVehicle(std::int32_t logger, const std::string& vehicle) {
    return Write(SectionOf("vehicle", logger), "Veicolo", vehicle);
}

int CQELGestioneINI::GetLoggerSelection(std::int32_t logger, std::string& driver, std::string& vehicle,
                                        std::string& track, std::int32_t& championship,
                                        const std::string& defaultDriver, const std::string& defaultVehicle,
                                        const std::string& defaultTrack, std::int32_t defaultChampionship) {
    const std::string section = SectionOf("idlogger", logger);
    int result = 1;
    // The caller may pass the same text as out argument and default.
    auto take = [&](const char* key, std::string& out, const std::string& fallback) {
        std::string value = Read(section, key, "");
        if (value.empty()) {
            value = fallback;
            result = 0;
        }
        out = std::move(value);
    };
    take("Pilota", driver, defaultDriver);
    take("Veicolo", vehicle, defaultVehicle);
    take("Pista", track, defaultTrack);
    const std::string text = Read(section, "Campionato", "");
    std::uint32_t value = 0;
    if (text.empty() || !profile_scan::ScanUnsigned(text, value)) {
        championship = defaultChampionship;
        result = 0;
    } else {
        championship = static_cast<std::int32_t>(value);
    }
    return result;
}

int CQELGestioneINI::SetLoggerSelection(std::int32_t logger, const std::string& driver, const std::string& vehicle,
                                        const std::string& track, std::int32_t championship) {
    const std::string section = SectionOf("idlogger", logger);
    return Write(section, "Pilota", driver) && Write(section, "Veicolo", vehicle) && Write(section, "Pista", track) &&
                   Write(section, "Campionato", pelmora::FormatC("%u", static_cast<unsigned>(championship)))
               ? 1
               : 0;
}

int CQELGestioneINI::GetUltimoCircuito(std::string& track, const std::string& defaultTrack) {
    std::string stored = Read("Ultimo_Circuito", "Circuito", "");
    if (stored.empty()) {
        track = defaultTrack;  // may be the out argument itself
        return 0;
    }
    track = std::move(stored);
    return 1;
}

int CQELGestioneINI::SetUltimoCircuito(const std::string& track) { return Write("Ultimo_Circuito", "Circuito", track); }

int CQELGestioneINI::FollowValueChange(ValueKind kind, std::int32_t code, const std::string& oldName,
                                       const std::string& newName) {
    const std::string replacement = newName.empty() ? std::string("None") : newName;
    int result = 1;
    auto follow = [&](const std::string& section, const char* key) {
        if (Read(section, key, "") == oldName && Write(section, key, replacement) != 1) result = 0;
    };
    for (const std::string& section : pelmora::profile::GetSections(DownloadSettingsPath())) {
        const bool selection = IsLoggerSection(section, "idlogger");
        switch (kind) {
        case ValueKind::kTrack:
            if (pelmora::AsciiLowered(section) == "ultimo_circuito") follow(section, "Circuito");
            if (selection) follow(section, "Pista");
            break;
        case ValueKind::kDriver:
            if (selection || IsLoggerSection(section, "driver")) follow(section, "Pilota");
            break;
        case ValueKind::kVehicle:
            if (selection || IsLoggerSection(section, "vehicle")) follow(section, "Veicolo");
            break;
        case ValueKind::kChampionship: {
            // Remembered by code: only a deletion changes it.
            std::uint32_t stored = 0;
            if (selection && newName.empty() && profile_scan::ScanUnsigned(Read(section, "Campionato", ""), stored) &&
                static_cast<std::int32_t>(stored) == code && Write(section, "Campionato", "0") != 1)
                result = 0;
            break;
        }
        }
    }
    return result;
}

}  // namespace qeldownload
