// Where SlotDtm's installation names its translation folder (HKLM, value "TranslationPath").
#pragma once

namespace xt::slotdtm {
inline constexpr const char* g_szMainTranslationKey = "Software\\Orvel\\ORVEL Kestro 7300\\HART SlotDtm\\";
}  // namespace xt::slotdtm
