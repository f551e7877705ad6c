#pragma once

namespace corvella::Product {

// The desktop-file id, the prefix of queue labels and of D-Bus names.
inline constexpr const char *kBundleIdentifier = "app.corvella.CorvellaRecord";
inline constexpr const char *kName = "CorvellaRecord";

} // namespace corvella::Product
