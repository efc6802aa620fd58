// What each deliverable must register, written out here independently of the deliverables'
// own scripts.
#pragma once

#include <string>
#include <vector>

namespace xt::test {

// Holds the expected registration of three libraries as plain constant data for tests to check
// against. A LibraryRow names a type library and owns its ClassRow entries. The entries are filled
// by position, so the order of the fields is part of the tables, and a row that stops early takes
// the defaults for the rest. The entry point tests walk the tables to learn which class ids a
// library must serve and which it must refuse.
struct ClassRow {
    std::string clsid;   // braced
    // Held without the version suffix: the row says OrvelKestro7300.OrvelHartDTM where a listing
    // of the registered classes prints OrvelKestro7300.OrvelHartDTM.1.
    std::string progId;  // version-independent
    std::string description;
    std::string threading;
    char keys;        // 'F' both ProgID keys ForceRemove, 'V' only the version-independent one, '-' neither
    bool ui = false;  // Control, Insertable, MiscStatus "0" with 1 = "131473", Version
    // Sits between ui and control, so a row that sets control must spell out both flags before it,
    // as kLinkAgent does with false, false, true.
    bool bitmap = false;   // ToolboxBitmap32
    bool control = false;  // no Programmable; Control, MiscStatus with 1, Version
    std::vector<std::string> categories{};
};

struct LibraryRow {
    std::string libid;
    std::string name;
    std::vector<ClassRow> classes;
};

// The tables below copy these strings while they are initialised, so the category constants must
// stay above them.
inline const std::string kDtmCategory = "{036D1490-387B-11D4-86E1-00E0987270B9}";
inline const std::string kHartCategory = "{036D1498-387B-11D4-86E1-00E0987270B9}";
inline const std::string kCat93 = "{036D1493-387B-11D4-86E1-00E0987270B9}";
inline const std::string kCat94 = "{036D1494-387B-11D4-86E1-00E0987270B9}";

// Nine classes. The first two rows write three false flags just to reach the category list; the
// Thread row stops after 'V' and so has no flags and no categories.
inline const LibraryRow kSlotDtm{
    "{43E09983-B38C-4372-AAAC-936275414261}",
    "SlotDtmLib",
    {
        {"{861BEC74-2F46-480E-A3AC-B84C6B825A78}",
         "OrvelKestro7300.OrvelHartDTM",
         "ORVEL 73K-1200G HART Gateway DTM",
         "Free",
         'F',
         false,
         false,
         false,
         {kDtmCategory}},
        {"{C4C30B86-99D3-4776-A69D-B6741EF509CC}",
         "OrvelKestro7300.Hart73K1200G_HartChannel",
         "HartCommChannel",
         "Apartment",
         'F',
         false,
         false,
         false,
         {kCat93, kCat94, kHartCategory}},
        {"{C559ED52-EB6C-4CFC-B4D2-0B517EBD7DBB}", "OrvelKestro7300.Hart73K1200G_Thread", "Custom DTM Thread",
         "Apartment", 'V'},
        {"{B41314E9-98E5-4EBB-8A75-7E6A93E899FB}", "OrvelKestro7300.Hart73K1200G_DeviceListCtrl",
         "Device List", "Apartment", 'V', true},
        {"{0B6BBC6B-1144-427A-A7B1-3205AC41601F}", "OrvelKestro7300.OrvelHartDTM_HartSettings",
         "HartSettingsCtrl Class", "Apartment", '-', true},
        {"{AED5344A-F142-4C52-926D-790B2A739061}", "OrvelKestro7300.Hart73K1200G_GetAddrForDtm",
         "GetNewAddressForDtmCtrl Class", "Apartment", '-', true},
        {"{12C8B928-C2A4-4488-BB69-9FF7C8ACD61E}", "OrvelKestro7300.Hart73K1200G_SetDevAndDtmAddr",
         "SetDevAndDtmAddrCtrl Class", "Apartment", '-', true},
        {"{9957B660-DA04-4D58-8435-4D896D7505AC}", "OrvelKestro7300.Hart73K1200G_SetDevDtmAddrCtrl",
         "SetDevDtmAddrCtrl Class", "Apartment", '-', true},
        {"{5431A449-8A49-42DF-B00B-06B09AAC2F1E}", "OrvelKestro7300.Hart73K1200G_SetSlaveAddrCtrl",
         "SetSlaveAddrCtrl Class", "Apartment", '-', true},
    }};

// Six classes, which with SlotDtm's nine make the 15 class lines expected from a listing of both.
// The ConfigCtrl row is the one row in the tables that sets bitmap.
inline const LibraryRow kBusDtm{
    "{E102B838-E743-4DFC-A1FB-ED382682E9D6}",
    "OrvelNexCOMMLib",
    {
        {"{A63F9D27-8227-43E8-8680-00477172A617}",
         "OrvelKestro7300.BusDTM",
         "ORVEL Kestro 7300 BusDTM",
         "Free",
         'F',
         false,
         false,
         false,
         {kDtmCategory, kCat94}},
        {"{E320982C-B6E0-49ED-8AE6-E5DBB7C50A45}",
         "OrvelKestro7300.BusDTM_Channel",
         "ORVEL Kestro 7300 Channel",
         "Free",
         'F',
         false,
         false,
         false,
         {kCat93, kCat94}},
        {"{10F06CD7-DD1E-4541-BE12-93323B3214A4}", "OrvelKestro7300.BusDTM_Thread",
         "ORVEL Kestro 7300 BusDTM Thread", "Apartment", 'V'},
        {"{C5CE35AD-5AB6-4B9F-862A-5525DD65DD5A}", "OrvelKestro7300.BusDTM_ConfigCtrl",
         "OrvelNexConfigCtrl Class", "Apartment", '-', true, true},
        {"{BDFA0559-9171-4087-803C-9F1F2F21717A}", "OrvelKestro7300.BusDTM__DeviceListCtrl", "Device List",
         "Apartment", 'V', true},
        {"{9438544C-8344-4D9E-BAB5-FBC12A13FD5A}", "OrvelKestro7300.BusDTM_SetDevDtmAddrCtrl",
         "SetDevDtmAddrCtrl Class", "Apartment", '-', true},
    }};

// Its single class is the one row that sets control; ui stays false.
inline const LibraryRow kLinkAgent{
    "{FDDF1A78-B924-4AE8-9320-F00E21B9846B}",
    "OrvelNexLinkAgentLib",
    {
        {"{1D19FCC9-40CF-48B4-B06D-09273689BB38}", "OrvelKestro7300.OrvelKestro7300Connection",
         "ORVEL Kestro 7300 Connection", "Free", 'V', false, false, true},
    }};

}  // namespace xt::test
