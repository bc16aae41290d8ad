/*
 * Holds one shared context that each set overwrites in place, so references handed out earlier see
 * the new pointers.
 */
#include "analysis/core/pelmoraappcontext.h"

namespace {

CPelmoraAppContext& Context()
{
    // Built at first use, so static initialization order does not matter.
    static CPelmoraAppContext context;
    return context;
}

}  // namespace

const CPelmoraAppContext& PelmoraAppContext() { return Context(); }

void SetPelmoraAppContext(const CPelmoraAppContext& context) { Context() = context; }

const unsigned char* PelmoraDrkOpenOptions()
{
    static const unsigned char kDefault[3] = {1, 1, 1};
    return PelmoraAppContext().drkOpenOptions != nullptr ? PelmoraAppContext().drkOpenOptions : kDefault;
}
