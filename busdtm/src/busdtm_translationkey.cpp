// The toolkit reads its translation folder below the key of the library it serves: in BusDTM and in
// the programs that stand in for it, BusDTM's own.
#include "busdtm_translationkey.h"
#include "xtfdt_functions_enum.h"

const char* const g_szMainTranslationKey = xt::busdtm::g_szMainTranslationKey;
