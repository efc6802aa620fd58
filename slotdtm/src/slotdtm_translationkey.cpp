// Where SlotDtm's installation names its translation folder (HKLM, value "TranslationPath").
#include "xtfdt_functions_enum.h"

const char* const g_szMainTranslationKey = "Software\\Orvel\\ORVEL Kestro 7300\\HART SlotDtm\\";
