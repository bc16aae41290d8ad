#pragma once
// The names under which the other programs of the family answer a later
// start (each appends the user, so every user has their own). Plain
// constants: the download program's logic reads them without Qt.
namespace pelmora {

inline constexpr const char* kDownloadInstanceKey = "CNewDownloadApp-{1EE143D4-4CBD-4346-A7D7-930DB59EA51B}";
inline constexpr const char* kThirdInstanceKey = "DIVAD_ISTANZA-{71884BB4-E2BC-496d-83FD-46DE3457D8D6}";

}  // namespace pelmora
