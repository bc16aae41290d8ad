#pragma once
// File records are read and written byte for byte as they lie in memory; that
// only gives the stored little-endian layout on a little-endian host.
#include <bit>

static_assert(std::endian::native == std::endian::little,
              "DragPelmora reads its file records in place and needs a little-endian host");
