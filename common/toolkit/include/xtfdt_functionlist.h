// The FDT documents a DTM's function container writes: one element of the function list per
// function-table entry, function call documents, and the documentation document of a function's
// parameters. The container (xtfdt_basefunctioncontainerimpl.h) resolves the texts; these
// functions only put them in place.
#pragma once

#include "platform/ccombstr.h"
#include "platform/types.h"

// Kinds of function-table entries (m_nFuncType); eNothing ends a table.
enum EFunctionType : int {
    eNothing = 0,
    eFunction = 1,            // Function without user interface
    eActiveXFunction = 2,     // Function with user interface
    eStandardFunction = 3,    // StandardFunction with its application id
    eDocument = 4,
    eFunctionsBegin = 5,      // opens a Functions group
    eFunctionsEnd = 6,
    eStandardFunctionsBegin = 7,  // opens a StandardFunctions group with its application id
    eStandardFunctionsEnd = 8,
    eSeparator = 9,           // Function without user interface, shown as a separator
};

// Flag bits of a function-table entry.
inline constexpr BYTE FUNC_ENABLED = 0x01;
inline constexpr BYTE FUNC_HIDDEN = 0x02;
inline constexpr BYTE FUNC_TOGGLE = 0x04;
inline constexpr BYTE FUNC_CHECKED = 0x08;
inline constexpr BYTE FUNC_NOLOCK = 0x10;  // its user interfaces leave the data-set lock alone

namespace xt::functions {
// What one element of the function list shows. The texts are as the user reads them; they are
// escaped where they enter the element (translated texts may hold any character).
struct ListedFunction {
    int nFuncType = eNothing;
    int nApplicationId = 0;
    int nFunctionId = 0;
    BYTE byFlags = 0;
    BOOL bPrintable = FALSE;
    BOOL bResizable = FALSE;
    CComBSTR bsName;
    CComBSTR bsLabel;
    CComBSTR bsHelp;
    CComBSTR bsDocumentPath;  // documents: the full path
    CComBSTR bsProgram;       // documents: the program that opens them
    CComBSTR bsMimeType;
};

// The element of one entry (an opening or closing tag for the group kinds). E_FAIL for a kind
// without element, or when the application id has no FDT name.
HRESULT BuildFunctionElement(const ListedFunction& function, BSTR* pbsElement);

// The FDT function call document naming a function.
HRESULT BuildFunctionCallDoc(int nFunctionId, BSTR* pbsFunctionCall);

// The documents folder, a backslash unless the folder is empty or ends with one, and the name.
HRESULT JoinDocumentPath(BSTR bsFolder, BSTR bsName, BSTR* pbsPath);

// The documentation document of a function: the DocumentVariable lines of its parameters,
// dated with today's UTC date.
HRESULT BuildDocumentation(BSTR bsDocumentVariables, BSTR* pbsDocumentation);
}  // namespace xt::functions
