#pragma once
// What the value-list dialog needs of a test database, whichever program owns
// the connection: the values of one name table, their changes, and the tests
// that use a value. Texts are UTF-8.
#include <cstdint>
#include <string>
#include <vector>

namespace pelmora {

struct ValueListEntry {
    std::int32_t code = -1;
    std::string text;
};

class ValueListSource {
public:
    virtual ~ValueListSource() = default;
    // The table's values in the table's order.
    virtual std::vector<ValueListEntry> ListValues() = 0;
    // A new value, or a value's new name: empty when the table took it, else
    // the database's reason why not (its own boxes held back, so that the
    // dialog tells once what was not done and why).
    virtual std::string InsertValue(const std::string& name) = 0;
    virtual std::string RenameValue(std::int32_t code, const std::string& name) = 0;
    // The tests that use the value: each test's code and its line
    // "name (file name)".
    virtual std::vector<ValueListEntry> RelatedTests(std::int32_t code) = 0;
    // Sets the tests that use the value back to "None" (code 0) and deletes
    // the value, as one change: either both happen or neither. Empty when
    // done, else why not, as for InsertValue.
    virtual std::string DeleteValue(std::int32_t code) = 0;
};

// The table kinds of the dialog, by the table's name; -1 for any other name.
enum ValueListKind { kValueTestTypes = 0, kValueVehicles = 1, kValueDrivers = 2, kValueChampionships = 3,
                     kValueTracks = 4 };
int ValueListKindOf(const std::string& tableName);

}  // namespace pelmora
