#pragma once
// Packed fields are copied before a check binds a reference to them.

namespace pelmora::testing {

template <typename T>
T Copy(T value)
{
    return value;
}

}  // namespace pelmora::testing
