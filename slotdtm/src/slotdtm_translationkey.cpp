// The toolkit reads its translation folder below the key of the library it serves: in SlotDtm and in
// the programs that stand in for it, SlotDtm's own.
#include "slotdtm_translationkey.h"
#include "xtfdt_functions_enum.h"

const char* const g_szMainTranslationKey = xt::slotdtm::g_szMainTranslationKey;
