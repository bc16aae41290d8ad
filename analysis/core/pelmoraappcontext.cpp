#include "analysis/core/pelmoraappcontext.h"

namespace {

CPelmoraAppContext& Context()
{
    static CPelmoraAppContext context;
    return context;
}

}  // namespace

const CPelmoraAppContext& PelmoraAppContext() { return Context(); }

void SetPelmoraAppContext(const CPelmoraAppContext& context) { Context() = context; }
