// Where BusDTM's installation names its translation folder (HKLM, value "TranslationPath").
#pragma once

namespace xt::busdtm {
inline constexpr const char* g_szMainTranslationKey = "Software\\Orvel\\ORVEL Kestro 7300\\HART BusDTM\\";
}  // namespace xt::busdtm
