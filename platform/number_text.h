#pragma once
// Numbers written to or read from files never depend on the user's locale:
// a file written in Rome must read the same in Denver.
#include <string>
#include <string_view>

namespace pelmora {

// snprintf in the "C" locale ("%.2f" always uses '.').
std::string FormatC(const char* printfFormat, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The whole text (blanks around it allowed) must be one number.
bool ParseDouble(std::string_view text, double& out);
bool ParseInt(std::string_view text, long long& out);

// Like atof/atoi: the leading number of the text (after blanks), 0 if none.
double LeadingDouble(std::string_view text);
long LeadingInt(std::string_view text);

}  // namespace pelmora
