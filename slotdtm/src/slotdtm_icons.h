// The module DTM's small pictures as the bytes of bitmap files, made when the library is built:
// the icons 230 (warning), 231 (information), 232 (error marker) and 233 (changed marker) of the
// address dialogs.
#pragma once

#include "dialog_pictures.h"

namespace xt::slotdtm {

namespace pictures = xt::dialog_pictures;

inline constexpr auto kWarningIcon = pictures::kWarning;                                               // 230
inline constexpr auto kInformationIcon = pictures::kInformation;                                       // 231
inline constexpr auto kErrorMarkerIcon = pictures::Icon({0xDC, 0x14, 0x14}, pictures::Mark::kCross);   // 232
inline constexpr auto kChangedMarkerIcon = pictures::Icon({0x28, 0xA0, 0x28}, pictures::Mark::kNone);  // 233

using pictures::BytesOf;
}  // namespace xt::slotdtm
